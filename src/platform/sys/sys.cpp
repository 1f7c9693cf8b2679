// The default allocation hooks and the default assertion handler.
//
// The default hooks serve blocks of up to kMaxPooled bytes from size-class
// pools and larger ones from blocks of their own. Both kinds live in memory
// aligned to kChunkSize with a header at the aligned start, so a release
// finds the header of any block by masking its address: that is what lets
// every release hook take memory from either allocation hook.
//
// A pool is a list of 64 KiB chunks of one block size, each with its own free
// list and count of blocks handed out. A chunk whose blocks have all come back
// is kept as a spare, up to kSpareMax (4 MiB) per class, and goes back to the
// C heap beyond that: a scene that is torn down and built again reuses its
// chunks instead of making the heap map and fault in fresh pages. Every chunk and
// large block stays linked from the pools' lists while it is in use, so leak
// checkers see all of it as reachable. Each class has its own lock: several
// threads may create and drop spaces at once.
//
// Builds with the address sanitizer keep the pools and poison by hand every
// byte of a chunk that is not handed out: a block's bytes beyond its requested
// size, released blocks, blocks never carved, and the tail of a large block.
// A use after free is then reported until the block is handed out again, and
// releasing a block that is not in use stops the program with a report (a
// large block released twice is the heap's own report). The leak checker sees
// pooled blocks as reachable there too; the tests count outstanding blocks
// through the hooks instead. Builds with the memory sanitizer keep the plain
// C heap, because a reused block would look initialised to that tool.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "sys_internal.h"
#include "velkor/sys/alloc.h"
#include "velkor/sys/assert.h"

#if defined(_WIN32)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VKR_SYS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VKR_SYS_POISONED 1
#elif __has_feature(memory_sanitizer)
#define VKR_SYS_POOLED 0
#endif
#endif
#if !defined(VKR_SYS_POOLED)
#define VKR_SYS_POOLED 1
#endif
#if !defined(VKR_SYS_POISONED)
#define VKR_SYS_POISONED 0
#endif

#if VKR_SYS_POISONED
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if VKR_SYS_POOLED
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;  // also the alignment of every chunk
constexpr std::size_t kHeaderSize = 64;        // keeps blocks 64-byte aligned within the chunk
constexpr std::size_t kGrain = 16;             // size-class step; blocks keep max_align_t
constexpr std::size_t kMaxPooled = 512;
constexpr std::size_t kClassCnt = kMaxPooled / kGrain;
constexpr std::uint32_t kLargeClass = 0xFFFFFFFFu;
constexpr int kSpareMax = 64;

// A test-and-set lock. The pools hold it for a few dozen instructions, a small
// part of what taking and giving back a mutex costs; a waiter that finds it
// held for long lets other threads run.
class vkr_CSysSpinLock {
 public:
  void lock() {
    while (m_Held.exchange(true, std::memory_order_acquire)) {
      for (int Spin = 0; m_Held.load(std::memory_order_relaxed); ++Spin) {
        if (Spin >= kSpinsBeforeYield) std::this_thread::yield();
      }
    }
  }
  void unlock() { m_Held.store(false, std::memory_order_release); }

 private:
  static constexpr int kSpinsBeforeYield = 64;
  std::atomic<bool> m_Held{false};
};

struct vkr_CSysFreeBlock {
  vkr_CSysFreeBlock* m_Next;
};

// The header at the start of every chunk and large block.
struct vkr_CSysChunk {
  std::uint32_t m_Class;      ///< size class, or kLargeClass; fixed for the chunk's life
  std::uint32_t m_BlockCnt;   ///< blocks the chunk holds
  std::uint32_t m_UsedCnt;    ///< blocks handed out
  std::uint32_t m_CarvedCnt;  ///< blocks ever handed out; the rest were never touched
  vkr_CSysFreeBlock* m_Free;  ///< released blocks, last in first out
  vkr_CSysChunk* m_Prev;      ///< neighbours in the list the chunk is on
  vkr_CSysChunk* m_Next;
};
static_assert(sizeof(vkr_CSysChunk) <= kHeaderSize, "the header must fit before the blocks");

// A doubly linked list of chunks; its head is reachable from a global.
struct vkr_CSysChunkList {
  vkr_CSysChunk* m_Head = nullptr;

  void Link(vkr_CSysChunk* Chunk) {
    Chunk->m_Prev = nullptr;
    Chunk->m_Next = m_Head;
    if (m_Head) m_Head->m_Prev = Chunk;
    m_Head = Chunk;
  }
  void Unlink(vkr_CSysChunk* Chunk) {
    (Chunk->m_Prev ? Chunk->m_Prev->m_Next : m_Head) = Chunk->m_Next;
    if (Chunk->m_Next) Chunk->m_Next->m_Prev = Chunk->m_Prev;
  }
};

struct vkr_CSysSizeClass {
  vkr_CSysSpinLock m_Lock;
  vkr_CSysChunkList m_Room;          ///< chunks with a block to hand out
  vkr_CSysChunkList m_Full;          ///< chunks whose blocks are all handed out
  vkr_CSysChunk* m_Spare = nullptr;  ///< chunks with no block handed out, linked by m_Next
  int m_SpareCnt = 0;
};

vkr_CSysSizeClass g_Classes[kClassCnt];
vkr_CSysSpinLock g_LargeLock;
vkr_CSysChunkList g_Large;

void* AllocAligned(std::size_t Bytes) {
#if defined(_WIN32)
  return _aligned_malloc(Bytes, kChunkSize);
#else
  return std::aligned_alloc(kChunkSize, Bytes);
#endif
}

void FreeAligned(void* Mem) {
#if defined(_WIN32)
  _aligned_free(Mem);
#else
  std::free(Mem);
#endif
}

vkr_CSysChunk* ChunkOf(void* Mem) {
  return reinterpret_cast<vkr_CSysChunk*>(reinterpret_cast<std::uintptr_t>(Mem) &
                                          ~std::uintptr_t{kChunkSize - 1});
}

std::uint32_t ClassOf(std::size_t Size) {
  return static_cast<std::uint32_t>((Size ? Size - 1 : 0) / kGrain);
}

std::size_t BlockSizeOf(std::uint32_t Class) { return (Class + 1) * kGrain; }

char* BlocksOf(vkr_CSysChunk* Chunk) { return reinterpret_cast<char*>(Chunk) + kHeaderSize; }

void Poison(void* Mem, std::size_t Bytes) {
#if VKR_SYS_POISONED
  ASAN_POISON_MEMORY_REGION(Mem, Bytes);
#else
  (void)Mem;
  (void)Bytes;
#endif
}

void Unpoison(void* Mem, std::size_t Bytes) {
#if VKR_SYS_POISONED
  ASAN_UNPOISON_MEMORY_REGION(Mem, Bytes);
#else
  (void)Mem;
  (void)Bytes;
#endif
}

// A request for no bytes gets one, so that every block in use has its first
// byte unpoisoned and a release can tell it from a free one.
void HandOut(void* Block, std::uint32_t Class, std::size_t Size) {
  Poison(Block, BlockSizeOf(Class));
  Unpoison(Block, Size ? Size : 1);
}

// Only a poisoned build can tell; elsewhere a second release corrupts the
// free list, as it would corrupt the C heap's.
void CheckInUse(vkr_CSysChunk* Chunk, void* Mem) {
#if VKR_SYS_POISONED
  const std::ptrdiff_t Offset = static_cast<char*>(Mem) - BlocksOf(Chunk);
  const auto BlockSize = static_cast<std::ptrdiff_t>(BlockSizeOf(Chunk->m_Class));
  if (Offset >= 0 && Offset % BlockSize == 0 && !__asan_address_is_poisoned(Mem)) return;
  std::fprintf(stderr, "velkor_sys: release of %p, which is not a block in use (released twice?)\n",
               Mem);
  __sanitizer_print_stack_trace();
  std::abort();
#else
  (void)Chunk;
  (void)Mem;
#endif
}

void* PopFree(vkr_CSysChunk* Chunk) {
  vkr_CSysFreeBlock* Block = Chunk->m_Free;
  Unpoison(Block, sizeof *Block);
  Chunk->m_Free = Block->m_Next;
  return Block;
}

void PushFree(vkr_CSysChunk* Chunk, void* Mem) {
  auto* Block = static_cast<vkr_CSysFreeBlock*>(Mem);
  Unpoison(Block, sizeof *Block);  // a block smaller than the link has fewer bytes in use
  Block->m_Next = Chunk->m_Free;
  Chunk->m_Free = Block;
  Poison(Block, BlockSizeOf(Chunk->m_Class));
}

vkr_CSysChunk* NewChunk(std::uint32_t Class) {
  auto* Chunk = static_cast<vkr_CSysChunk*>(AllocAligned(kChunkSize));
  if (!Chunk) return nullptr;
  Chunk->m_Class = Class;
  Chunk->m_BlockCnt = static_cast<std::uint32_t>((kChunkSize - kHeaderSize) / BlockSizeOf(Class));
  Chunk->m_UsedCnt = 0;
  Chunk->m_CarvedCnt = 0;
  Chunk->m_Free = nullptr;
  Poison(BlocksOf(Chunk), kChunkSize - kHeaderSize);
  return Chunk;
}

void* AllocLarge(std::size_t Size) {
  if (Size > SIZE_MAX - kHeaderSize - kChunkSize) return nullptr;
  const std::size_t Bytes = (Size + kHeaderSize + kChunkSize - 1) & ~(kChunkSize - 1);
  auto* Chunk = static_cast<vkr_CSysChunk*>(AllocAligned(Bytes));
  if (!Chunk) return nullptr;
  Chunk->m_Class = kLargeClass;
  Poison(BlocksOf(Chunk) + Size, Bytes - kHeaderSize - Size);
  std::lock_guard<vkr_CSysSpinLock> Lock(g_LargeLock);
  g_Large.Link(Chunk);
  return BlocksOf(Chunk);
}

void* AllocPooled(std::size_t Size) {
  const std::uint32_t Class = ClassOf(Size);
  vkr_CSysSizeClass& Pool = g_Classes[Class];
  std::lock_guard<vkr_CSysSpinLock> Lock(Pool.m_Lock);
  vkr_CSysChunk* Chunk = Pool.m_Room.m_Head;
  if (!Chunk) {
    if ((Chunk = Pool.m_Spare)) {
      Pool.m_Spare = Chunk->m_Next;
      --Pool.m_SpareCnt;
    } else if (!(Chunk = NewChunk(Class))) {
      return nullptr;
    }
    Pool.m_Room.Link(Chunk);
  }
  void* Block =
      Chunk->m_Free ? PopFree(Chunk) : BlocksOf(Chunk) + Chunk->m_CarvedCnt++ * BlockSizeOf(Class);
  HandOut(Block, Class, Size);
  if (++Chunk->m_UsedCnt == Chunk->m_BlockCnt) {
    Pool.m_Room.Unlink(Chunk);
    Pool.m_Full.Link(Chunk);
  }
  return Block;
}

void Release(void* Mem) {
  if (!Mem) return;
  vkr_CSysChunk* Chunk = ChunkOf(Mem);
  // The class is written once before the chunk hands out its first block.
  if (Chunk->m_Class == kLargeClass) {
    {
      std::lock_guard<vkr_CSysSpinLock> Lock(g_LargeLock);
      g_Large.Unlink(Chunk);
    }
    FreeAligned(Chunk);
    return;
  }
  vkr_CSysSizeClass& Pool = g_Classes[Chunk->m_Class];
  vkr_CSysChunk* Surplus = nullptr;
  {
    std::lock_guard<vkr_CSysSpinLock> Lock(Pool.m_Lock);
    CheckInUse(Chunk, Mem);
    PushFree(Chunk, Mem);
    if (Chunk->m_UsedCnt-- == Chunk->m_BlockCnt) {
      Pool.m_Full.Unlink(Chunk);
      Pool.m_Room.Link(Chunk);
    }
    if (Chunk->m_UsedCnt == 0) {
      Pool.m_Room.Unlink(Chunk);
      if (Pool.m_SpareCnt == kSpareMax) {
        Surplus = Chunk;
      } else {
        Chunk->m_Free = nullptr;
        Chunk->m_CarvedCnt = 0;
        Chunk->m_Next = Pool.m_Spare;
        Pool.m_Spare = Chunk;
        ++Pool.m_SpareCnt;
      }
    }
  }
  FreeAligned(Surplus);
}

// At exit the spare chunks go back to the heap, so that leak checkers find
// nothing of the pools' own; a chunk that empties later is kept as a spare
// again, still reachable.
struct vkr_CSysSpareRelease {
  ~vkr_CSysSpareRelease() {
    for (vkr_CSysSizeClass& Pool : g_Classes) {
      std::lock_guard<vkr_CSysSpinLock> Lock(Pool.m_Lock);
      while (vkr_CSysChunk* Chunk = Pool.m_Spare) {
        Pool.m_Spare = Chunk->m_Next;
        FreeAligned(Chunk);
      }
      Pool.m_SpareCnt = 0;
    }
  }
} g_SpareRelease;

}  // namespace

void* vkr_SysNewDefault(std::size_t Size) {
  return Size <= kMaxPooled ? AllocPooled(Size) : AllocLarge(Size);
}

void vkr_SysDeleteDefault(void* Mem) { Release(Mem); }

vkr_CSysInternalPoolCounts vkr_SysInternalGetPoolCounts(std::size_t Size) {
  vkr_CSysInternalPoolCounts Counts{};
  if (Size > kMaxPooled) {
    std::lock_guard<vkr_CSysSpinLock> Lock(g_LargeLock);
    for (vkr_CSysChunk* Chunk = g_Large.m_Head; Chunk; Chunk = Chunk->m_Next) ++Counts.m_UsedCnt;
    return Counts;
  }
  const std::uint32_t Class = ClassOf(Size);
  vkr_CSysSizeClass& Pool = g_Classes[Class];
  std::lock_guard<vkr_CSysSpinLock> Lock(Pool.m_Lock);
  Counts.m_BlockSize = BlockSizeOf(Class);
  for (const vkr_CSysChunkList* List : {&Pool.m_Room, &Pool.m_Full}) {
    for (vkr_CSysChunk* Chunk = List->m_Head; Chunk; Chunk = Chunk->m_Next) {
      ++Counts.m_ChunkCnt;
      Counts.m_UsedCnt += Chunk->m_UsedCnt;
    }
  }
  Counts.m_SpareCnt = static_cast<std::size_t>(Pool.m_SpareCnt);
  Counts.m_ChunkCnt += Counts.m_SpareCnt;
  return Counts;
}
#else
void* vkr_SysNewDefault(std::size_t Size) { return std::malloc(Size ? Size : 1); }

void vkr_SysDeleteDefault(void* Mem) { std::free(Mem); }

vkr_CSysInternalPoolCounts vkr_SysInternalGetPoolCounts(std::size_t) { return {}; }
#endif

void* vkr_SysNewInfoDefault(std::size_t Size, const char*, int) { return vkr_SysNewDefault(Size); }

void vkr_SysDeleteInfoDefault(void* Mem, const char*, int) { vkr_SysDeleteDefault(Mem); }

vkr_SysNewFuncType vkr_SysNewFunc = vkr_SysNewDefault;
vkr_SysNewInfoFuncType vkr_SysNewInfoFunc = vkr_SysNewInfoDefault;
vkr_SysDeleteFuncType vkr_SysDeleteFunc = vkr_SysDeleteDefault;
vkr_SysDeleteInfoFuncType vkr_SysDeleteInfoFunc = vkr_SysDeleteInfoDefault;
vkr_SysDeleteFuncType vkr_SysDeleteArrayFunc = vkr_SysDeleteDefault;

void vkr_SysAssertDefault(const char* Expr, const char* File, int Line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", File, Line, Expr);
  std::fflush(stderr);
  std::abort();
}

vkr_SysAssertFuncType vkr_SysAssertFunc = vkr_SysAssertDefault;
