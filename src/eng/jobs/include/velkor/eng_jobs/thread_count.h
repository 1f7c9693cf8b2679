// velkor/eng_jobs/thread_count.h - the thread count of the parallel helpers.
//
// Every helper that spreads its work over threads (vkr_EngJobsRunBatch,
// vkr_EngJobsFindPairs, vkr_EngJobsFindMovedPairs,
// vkr_EngJobsFindPairsBetween) takes a ThreadCount that counts the calling
// thread: 1 runs everything on the calling thread, N > 1 adds N - 1 threads
// of the library's pool, and 0 asks for one thread per hardware thread.
// Given none, a helper runs on the calling thread alone and starts no thread.
#pragma once

/// The ThreadCount of a helper called without one: the calling thread alone.
constexpr unsigned vkr_EngJobsDefaultThreadCount = 1;
