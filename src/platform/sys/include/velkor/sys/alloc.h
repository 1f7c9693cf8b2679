// velkor/sys/alloc.h - the replaceable allocation hooks of the engine.
//
// Each hook is a global variable holding a function pointer. Libraries that
// allocate through the hooks read the variable at every call, so a host that
// stores a new function takes effect from the next allocation on. The
// defaults serve small blocks from pooled size classes and larger ones from
// the C heap; every release hook accepts memory from either allocation hook.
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
