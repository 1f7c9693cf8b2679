// The default allocation hooks and the default assertion handler.
#include <cstdio>
#include <cstdlib>

#include "velkor/sys/alloc.h"
#include "velkor/sys/assert.h"

void* vkr_SysNewDefault(std::size_t Size) { return std::malloc(Size ? Size : 1); }

void* vkr_SysNewInfoDefault(std::size_t Size, const char*, int) { return vkr_SysNewDefault(Size); }

void vkr_SysDeleteDefault(void* Mem) { std::free(Mem); }

void vkr_SysDeleteInfoDefault(void* Mem, const char*, int) { std::free(Mem); }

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
