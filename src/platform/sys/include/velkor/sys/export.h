// velkor/sys/export.h - symbol export macro of the system library.
#pragma once

#if defined(_WIN32)
#if defined(VKR_SYS_BUILD)
#define VKR_SYS_API __declspec(dllexport)
#else
#define VKR_SYS_API __declspec(dllimport)
#endif
#else
#define VKR_SYS_API __attribute__((visibility("default")))
#endif
