// velkor/bullet/export.h - symbol export macro of the Bullet broad phase.
#pragma once

#if defined(_WIN32)
#if defined(VKR_BULLET_BUILD)
#define VKR_BULLET_API __declspec(dllexport)
#else
#define VKR_BULLET_API __declspec(dllimport)
#endif
#else
#define VKR_BULLET_API __attribute__((visibility("default")))
#endif
