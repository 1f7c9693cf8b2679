// velkor/util/export.h - symbol export macro of the utility base library.
#pragma once

#if defined(_WIN32)
#if defined(VKR_UTIL_BUILD)
#define VKR_UTIL_API __declspec(dllexport)
#else
#define VKR_UTIL_API __declspec(dllimport)
#endif
#else
#define VKR_UTIL_API __attribute__((visibility("default")))
#endif
