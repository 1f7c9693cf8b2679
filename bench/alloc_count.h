// bench/alloc_count.h - bytes held by the structure under measurement.
//
// Three sources feed one live count and its peak: the program's global
// operator new and delete (always counted; Boost and the linear scan allocate
// there), and, while a vkr_CBenchAllocCounting is alive, the space's
// allocation hooks and Bullet's aligned allocator. The figures are requested
// bytes, without the heap's own rounding and bookkeeping. Blocks from operator
// new and Bullet carry a 16-byte header with their size; the space's blocks
// are recorded in a side table instead, so that the hooks see the same sizes
// as without counting and a counted build leaves the pools as an uncounted
// one would.
//
// Memory obtained through the hooks or Bullet's allocator while counting must
// be released before counting stops, and memory obtained before must not be
// released while it runs: the headers would not match.
#pragma once

#include <cstdint>

/// Bytes currently held by counted allocations.
std::int64_t vkr_BenchLiveBytes();
/// The highest live count since the last reset.
std::int64_t vkr_BenchPeakBytes();
/// Sets the peak to the current live count.
void vkr_BenchResetPeak();
/// Counted allocations made so far, of every source.
std::int64_t vkr_BenchAllocCalls();
/// Of those, the ones through the space's allocation hooks.
std::int64_t vkr_BenchHookAllocCalls();
/// Of those, the ones through Bullet's aligned allocator.
std::int64_t vkr_BenchBulletAllocCalls();

/// While alive, routes the space's hooks and Bullet's allocator through the counters.
class vkr_CBenchAllocCounting {
 public:
  vkr_CBenchAllocCounting();
  ~vkr_CBenchAllocCounting();
  vkr_CBenchAllocCounting(const vkr_CBenchAllocCounting&) = delete;
  vkr_CBenchAllocCounting& operator=(const vkr_CBenchAllocCounting&) = delete;
};
