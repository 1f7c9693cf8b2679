/*
 * Counts the bytes that live allocations asked for, their peak and the number of calls. Blocks
 * from the global operator new and from Bullet go through Tag, which writes the size in front of
 * the memory, and through Untag, which reads it back on release. Blocks from the space's hooks go
 * through Record and Forget, which keep the sizes in a table keyed by address. Both routes update
 * the same counters, which are plain integers without locks, so counted code must allocate on one
 * thread. The counting object's constructor installs the hooks and its destructor puts the
 * defaults back.
 */
#include "alloc_count.h"

#include <LinearMath/btAlignedAllocator.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <unordered_map>
#include <utility>

#include "velkor/sys/alloc.h"

namespace {

// Wider than the size it stores, so that memory keeps malloc's alignment up to 16 bytes. A request
// for 100 bytes takes 116 from malloc and returns the address 16 bytes in.
constexpr std::size_t kHeader = 16;

std::int64_t g_Live = 0;
std::int64_t g_Peak = 0;
std::int64_t g_AllocCalls = 0;
std::int64_t g_HookAllocCalls = 0;
std::int64_t g_BulletAllocCalls = 0;

void* Tag(void* Block, std::size_t Size) {
  // A failed malloc passes through as null and leaves the counters untouched.
  if (!Block) return nullptr;
  *static_cast<std::size_t*>(Block) = Size;
  ++g_AllocCalls;
  g_Live += static_cast<std::int64_t>(Size);
  if (g_Live > g_Peak) g_Peak = g_Live;
  return static_cast<char*>(Block) + kHeader;
}

// The block under Mem, its size taken off the count; null for null.
void* Untag(void* Mem) {
  if (!Mem) return nullptr;
  void* Block = static_cast<char*>(Mem) - kHeader;
  g_Live -= static_cast<std::int64_t>(*static_cast<std::size_t*>(Block));
  return Block;
}

void* HeapNew(std::size_t Size) { return Tag(std::malloc(Size + kHeader), Size); }
void HeapDelete(void* Mem) { std::free(Untag(Mem)); }
void* BulletNew(std::size_t Size) {
  ++g_BulletAllocCalls;
  return HeapNew(Size);
}

// The sizes of the space's live blocks, kept on the C heap so that the table
// itself is not counted.
template <class T>
struct vkr_CBenchHeapAllocator {
  using value_type = T;
  vkr_CBenchHeapAllocator() = default;
  // The map rebinds its allocator to its own node and bucket types, which needs this conversion.
  template <class U>
  vkr_CBenchHeapAllocator(const vkr_CBenchHeapAllocator<U>&) {}
  T* allocate(std::size_t Cnt) {
    if (void* Mem = std::malloc(Cnt * sizeof(T))) return static_cast<T*>(Mem);
    throw std::bad_alloc();
  }
  void deallocate(T* Mem, std::size_t) { std::free(Mem); }
  // The allocator has no state, so memory from one instance may be freed by another.
  bool operator==(const vkr_CBenchHeapAllocator&) const { return true; }
  bool operator!=(const vkr_CBenchHeapAllocator&) const { return false; }
};

using vkr_CBenchSizeTable =
    std::unordered_map<void*, std::size_t, std::hash<void*>, std::equal_to<void*>,
                       vkr_CBenchHeapAllocator<std::pair<void* const, std::size_t>>>;

// The table is built in malloc's memory, since a plain new would be counted, and is never
// destroyed, so hooks can still use it during program exit.
vkr_CBenchSizeTable& HookSizes() {
  static vkr_CBenchSizeTable* Table =
      new (std::malloc(sizeof(vkr_CBenchSizeTable))) vkr_CBenchSizeTable();
  return *Table;
}

void* Record(void* Mem, std::size_t Size) {
  if (!Mem) return nullptr;
  HookSizes()[Mem] = Size;
  ++g_AllocCalls;
  ++g_HookAllocCalls;
  g_Live += static_cast<std::int64_t>(Size);
  if (g_Live > g_Peak) g_Peak = g_Live;
  return Mem;
}

// Mem must have been recorded and not yet forgotten, as the result of find is used unchecked.
void Forget(void* Mem) {
  const auto It = HookSizes().find(Mem);
  g_Live -= static_cast<std::int64_t>(It->second);
  HookSizes().erase(It);
}

void* HookNew(std::size_t Size) { return Record(vkr_SysNewDefault(Size), Size); }
void* HookNewInfo(std::size_t Size, const char* File, int Line) {
  return Record(vkr_SysNewInfoDefault(Size, File, Line), Size);
}
void HookDelete(void* Mem) {
  if (!Mem) return;
  Forget(Mem);
  vkr_SysDeleteDefault(Mem);
}
void HookDeleteInfo(void* Mem, const char* File, int Line) {
  if (!Mem) return;
  Forget(Mem);
  vkr_SysDeleteInfoDefault(Mem, File, Line);
}

}  // namespace

std::int64_t vkr_BenchLiveBytes() { return g_Live; }
std::int64_t vkr_BenchPeakBytes() { return g_Peak; }
void vkr_BenchResetPeak() { g_Peak = g_Live; }
std::int64_t vkr_BenchAllocCalls() { return g_AllocCalls; }
std::int64_t vkr_BenchHookAllocCalls() { return g_HookAllocCalls; }
std::int64_t vkr_BenchBulletAllocCalls() { return g_BulletAllocCalls; }

vkr_CBenchAllocCounting::vkr_CBenchAllocCounting() {
  vkr_SysNewFunc = HookNew;
  vkr_SysNewInfoFunc = HookNewInfo;
  vkr_SysDeleteFunc = HookDelete;
  vkr_SysDeleteInfoFunc = HookDeleteInfo;
  // Array deletes can share HookDelete because the table is keyed by address alone.
  vkr_SysDeleteArrayFunc = HookDelete;
  btAlignedAllocSetCustom(BulletNew, HeapDelete);
}

vkr_CBenchAllocCounting::~vkr_CBenchAllocCounting() {
  vkr_SysNewFunc = vkr_SysNewDefault;
  vkr_SysNewInfoFunc = vkr_SysNewInfoDefault;
  vkr_SysDeleteFunc = vkr_SysDeleteDefault;
  vkr_SysDeleteInfoFunc = vkr_SysDeleteInfoDefault;
  vkr_SysDeleteArrayFunc = vkr_SysDeleteDefault;
  // Null makes Bullet return to its default allocation functions.
  btAlignedAllocSetCustom(nullptr, nullptr);
}

// The counting global allocation functions. Over-aligned requests keep the
// library's own functions, which pair among themselves.
void* operator new(std::size_t Size) {
  if (void* Mem = HeapNew(Size)) return Mem;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return HeapNew(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return HeapNew(Size); }
void operator delete(void* Mem) noexcept { HeapDelete(Mem); }
void operator delete[](void* Mem) noexcept { HeapDelete(Mem); }
// The size argument is ignored, since the header already holds the requested size.
void operator delete(void* Mem, std::size_t) noexcept { HeapDelete(Mem); }
void operator delete[](void* Mem, std::size_t) noexcept { HeapDelete(Mem); }
void operator delete(void* Mem, const std::nothrow_t&) noexcept { HeapDelete(Mem); }
void operator delete[](void* Mem, const std::nothrow_t&) noexcept { HeapDelete(Mem); }
