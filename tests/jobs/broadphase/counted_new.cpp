// Every allocation of the program, counted, so that a step that allocates
// through the standard library shows as well as one through the hooks; and
// operator new made to fail on demand.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tracker_harness.h"

std::atomic<std::size_t> g_NewCount{0};
std::atomic<bool> g_NewFails{false};

namespace {

// Out of line, so that the compiler does not pair malloc with a delete.
[[gnu::noinline]] void* CountedAlloc(std::size_t Size) {
  g_NewCount.fetch_add(1, std::memory_order_relaxed);
  if (g_NewFails.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(Size ? Size : 1);
}
[[gnu::noinline]] void CountedFree(void* Mem) { std::free(Mem); }
}  // namespace

void* operator new(std::size_t Size) {
  if (void* Mem = CountedAlloc(Size)) return Mem;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return CountedAlloc(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
  return CountedAlloc(Size);
}
void operator delete(void* Mem) noexcept { CountedFree(Mem); }
void operator delete[](void* Mem) noexcept { CountedFree(Mem); }
void operator delete(void* Mem, std::size_t) noexcept { CountedFree(Mem); }
void operator delete[](void* Mem, std::size_t) noexcept { CountedFree(Mem); }
