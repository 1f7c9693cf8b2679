// velkor/fcl/export.h - symbol export macro of the FCL collision manager.
#pragma once

#if defined(_WIN32)
#if defined(VKR_FCL_BUILD)
#define VKR_FCL_API __declspec(dllexport)
#else
#define VKR_FCL_API __declspec(dllimport)
#endif
#else
#define VKR_FCL_API __attribute__((visibility("default")))
#endif
