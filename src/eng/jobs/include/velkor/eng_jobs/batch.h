// velkor/eng_jobs/batch.h - running many independent jobs over one space on
// several threads.
//
// Enum changes nothing, so jobs may run over one space at once as long as
// nothing changes the space or its entries until the batch returns. Each job
// runs on one thread, from start to end; jobs must not share mutable state
// with each other (the ready-made jobs do not).
#pragma once

#include <cstddef>
#include <vector>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/thread_count.h"

/// Runs Space.Enum(Jobs[i]) for every i < JobCount on up to ThreadCount
/// threads (see thread_count.h: 0 is one per hardware thread, the default 1
/// the calling thread alone), the calling thread among them, and returns
/// when all are done. When a job throws, jobs not yet started are
/// skipped and the first exception is rethrown on the calling thread.
VKR_ENG_JOBS_API void vkr_EngJobsRunBatch(const vkr_CEngSpace& Space, vkr_CEngSpaceJob* const* Jobs,
                                          std::size_t JobCount,
                                          unsigned ThreadCount = vkr_EngJobsDefaultThreadCount);

/// The same for a vector of jobs of one type.
template <class TJob>
void vkr_EngJobsRunBatch(const vkr_CEngSpace& Space, std::vector<TJob>& Jobs,
                         unsigned ThreadCount = vkr_EngJobsDefaultThreadCount) {
  std::vector<vkr_CEngSpaceJob*> Ptrs;
  Ptrs.reserve(Jobs.size());
  for (TJob& Job : Jobs) Ptrs.push_back(&Job);
  vkr_EngJobsRunBatch(Space, Ptrs.data(), Ptrs.size(), ThreadCount);
}
