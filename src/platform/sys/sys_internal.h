// sys_internal.h - what the tests of the default allocation hooks see of the pools.
//
// Not part of the library's interface and not installed: the counts let a
// test tell which class serves a request and that chunks beyond the spare cap
// go back to the C heap. Builds without the pools report zeros.
#pragma once

#include <cstddef>

#include "velkor/sys/export.h"

struct vkr_CSysInternalPoolCounts {
  std::size_t m_BlockSize;  ///< block size of the class serving the request; 0 for a large block
  std::size_t m_UsedCnt;    ///< blocks of that class handed out, or large blocks alive
  std::size_t m_ChunkCnt;   ///< chunks the class holds from the heap, spares included
  std::size_t m_SpareCnt;   ///< chunks of the class with no block handed out
};

/// The counts of the pool that serves requests of Size bytes, taken under its lock.
VKR_SYS_API vkr_CSysInternalPoolCounts vkr_SysInternalGetPoolCounts(std::size_t Size);
