// velkor/eng_misc/export.h - symbol export macro and allocation operators of the module.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#if defined(VKR_ENG_MISC_BUILD)
#define VKR_ENG_MISC_API __declspec(dllexport)
#else
#define VKR_ENG_MISC_API __declspec(dllimport)
#endif
#else
#define VKR_ENG_MISC_API __attribute__((visibility("default")))
#endif

// Class allocation operators of the module's objects. Every allocation of the
// module names its source file and line and goes to vkr_SysNewInfoFunc; the
// operators are noexcept, so a hook that returns null makes the new-expression
// yield null without running the constructor. A constructor that throws
// releases through vkr_SysDeleteInfoFunc with the allocation's file and line.
// The array form is not offered: the module never allocates arrays of these.
#define VKR_ENG_MISC_ALLOC_OPERATORS                                                \
  static void* operator new(std::size_t Size) noexcept;                             \
  static void* operator new(std::size_t Size, const char* File, int Line) noexcept; \
  static void* operator new[](std::size_t Size) = delete;                           \
  static void operator delete(void* Mem) noexcept;                                  \
  static void operator delete(void* Mem, const char* File, int Line) noexcept;      \
  static void operator delete[](void* Mem) noexcept

/// Allocates with the calling statement's source position.
#define VKR_ENG_MISC_NEW new (__FILE__, __LINE__)
