// velkor/eng_jobs/export.h - symbol export macro of the ready-made jobs library.
#pragma once

#if defined(_WIN32)
#if defined(VKR_ENG_JOBS_BUILD)
#define VKR_ENG_JOBS_API __declspec(dllexport)
#else
#define VKR_ENG_JOBS_API __declspec(dllimport)
#endif
#else
#define VKR_ENG_JOBS_API __attribute__((visibility("default")))
#endif
