// velkor/sys/assert.h - assertions for programming errors.
//
// VKR_ASSERT reports a violated condition with its source file and line
// through one replaceable handler. The default handler prints the report and
// aborts; a test installs its own to watch an assertion fire. When a handler
// returns, execution goes on after the assertion, so code that asserts must
// stay safe when the condition is false.
//
// Bad input from callers is never asserted: it gets its documented result.
// Defining VKR_DISABLE_ASSERT (the project's Release builds do) compiles the
// checks out; the conditions must therefore have no effects of their own.
#pragma once

#include "velkor/sys/export.h"

using vkr_SysAssertFuncType = void (*)(const char* Expr, const char* File, int Line);

/// The current handler; never null.
extern VKR_SYS_API vkr_SysAssertFuncType vkr_SysAssertFunc;

/// Prints "File:Line: assertion failed: Expr" to stderr and aborts.
VKR_SYS_API void vkr_SysAssertDefault(const char* Expr, const char* File, int Line);

#if defined(VKR_DISABLE_ASSERT)
#define VKR_ASSERT(Cond) ((void)0)
#else
#define VKR_ASSERT(Cond) ((Cond) ? (void)0 : vkr_SysAssertFunc(#Cond, __FILE__, __LINE__))
#endif
