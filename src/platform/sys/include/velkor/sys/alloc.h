// velkor/sys/alloc.h - the replaceable allocation hooks of the engine.
//
// Each hook is a global variable holding a function pointer. Libraries that
// allocate through the hooks read the variable at every call, so a host that
// stores a new function takes effect from the next allocation on. The
// defaults serve small blocks from pooled size classes and larger ones from
// the C heap; every release hook accepts memory from either allocation hook.
//
// What a host that replaces the hooks must know:
// - The variables are plain globals. Store to them only while no other thread
//   can allocate or release through them, for instance before the engine's
//   threads start; a store during another thread's call is a data race.
// - A block is released through the release hook in force when it is
//   released, not through the one in force when it was allocated. Replace
//   the hooks only while no block of the old ones is alive, or make the new
//   release hooks pass blocks they did not hand out on to the old release
//   function (a wrapper around the defaults calls vkr_SysDeleteDefault).
// - The default release functions accept only blocks from the default
//   allocation functions, and null, which they ignore.
//
// The defaults may be called from any thread, and a block may be released on
// a thread other than the one that allocated it. Every block is aligned for
// any scalar type (std::max_align_t), and a request for zero bytes gets a
// block of its own. Requests of up to 512 bytes come from 64 KiB chunks of
// blocks in 16-byte size steps, each class under its own short lock; a class
// keeps up to 4 MiB of chunks whose blocks have all come back, and gives
// further ones back to the C heap. A larger request costs one allocation from
// the C heap aligned to 64 KiB, of the size plus 64 bytes rounded up to a
// multiple of 64 KiB (a block of 513 bytes takes 64 KiB of address space,
// one of 100 KiB takes 128 KiB), and one global lock when it is allocated
// and released; the memory goes back to the heap at once. Large blocks suit
// a few big arrays, not many middle-sized objects.
//
// Address-sanitizer builds keep the pools and poison every byte that is not
// in use, so that the tool reports a use after free until the block is handed
// out again; releasing a block that is not in use stops the program with a
// report. Memory-sanitizer builds use the C heap's malloc and free instead.
#pragma once

#include <cstddef>

#include "velkor/sys/export.h"

using vkr_SysNewFuncType = void* (*)(std::size_t Size);
using vkr_SysNewInfoFuncType = void* (*)(std::size_t Size, const char* File, int Line);
using vkr_SysDeleteFuncType = void (*)(void* Mem);
using vkr_SysDeleteInfoFuncType = void (*)(void* Mem, const char* File, int Line);

/// Allocation without source position; returns null when no memory is left.
extern VKR_SYS_API vkr_SysNewFuncType vkr_SysNewFunc;
/// Allocation that records the allocating source file and line; null when out of memory.
extern VKR_SYS_API vkr_SysNewInfoFuncType vkr_SysNewInfoFunc;
/// Release of memory from either allocation hook.
extern VKR_SYS_API vkr_SysDeleteFuncType vkr_SysDeleteFunc;
/// Release after a failed construction, with the file and line of the allocation.
extern VKR_SYS_API vkr_SysDeleteInfoFuncType vkr_SysDeleteInfoFunc;
/// Release by the array form of a destructor.
extern VKR_SYS_API vkr_SysDeleteFuncType vkr_SysDeleteArrayFunc;

/// The defaults, so that a host that wraps a hook can still reach the heap.
VKR_SYS_API void* vkr_SysNewDefault(std::size_t Size);
VKR_SYS_API void* vkr_SysNewInfoDefault(std::size_t Size, const char* File, int Line);
VKR_SYS_API void vkr_SysDeleteDefault(void* Mem);
VKR_SYS_API void vkr_SysDeleteInfoDefault(void* Mem, const char* File, int Line);

// Class allocation operators, inline, for the adapters' own records: each
// allocation names its source file and line and goes to vkr_SysNewInfoFunc;
// the operators are noexcept, so a hook that returns null makes the
// new-expression yield null without running the constructor, and a
// constructor that throws releases through vkr_SysDeleteInfoFunc.
#define VKR_SYS_INLINE_ALLOC_OPERATORS                                               \
  static void* operator new(std::size_t Size, const char* File, int Line) noexcept { \
    return vkr_SysNewInfoFunc(Size, File, Line);                                     \
  }                                                                                  \
  static void operator delete(void* Mem) noexcept { vkr_SysDeleteFunc(Mem); }        \
  static void operator delete(void* Mem, const char* File, int Line) noexcept {      \
    vkr_SysDeleteInfoFunc(Mem, File, Line);                                          \
  }

/// Allocates with the calling statement's source position.
#define VKR_SYS_NEW new (__FILE__, __LINE__)
