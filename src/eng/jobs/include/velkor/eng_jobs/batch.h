// velkor/eng_jobs/batch.h - running many independent jobs over one space on
// several threads.
//
// Enum changes nothing, so jobs may run over one space at once as long as
// nothing changes the space or its entries until the batch returns. Each job
// runs on one thread, from start to end; jobs must not share mutable state
// with each other (the ready-made jobs do not).
//
// Each thread hands its share of the jobs to the space at once (EnumBatch,
// or for query jobs EnumReach), so that the space can walk several of them
// in turn where that hides the misses of a large tree; each job still sees
// the calls of its own walk, the pruning walk's.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/query_job.h"
#include "velkor/eng_jobs/thread_count.h"

/// Runs every job Jobs[i], i < JobCount, with the pruning walk (as
/// Space.EnumPruned(Jobs[i]) would) on up to ThreadCount threads (see
/// thread_count.h: 0 is one per hardware thread, the default 1 the calling
/// thread alone), the calling thread among them, and returns when all are
/// done. Null jobs are skipped. When a job throws, the jobs of its thread's
/// share that had not finished are left as they are, jobs not yet started
/// are skipped and the first exception is rethrown on the calling thread.
VKR_ENG_JOBS_API void vkr_EngJobsRunBatch(const vkr_CEngSpace& Space, vkr_CEngSpaceJob* const* Jobs,
                                          std::size_t JobCount,
                                          unsigned ThreadCount = vkr_EngJobsDefaultThreadCount);

/// The same for query jobs, each run as its Run would: what it finds, and
/// the order, are those of Space.Enum on it.
VKR_ENG_JOBS_API void vkr_EngJobsRunQueryBatch(
    const vkr_CEngSpace& Space, vkr_CEngJobsQueryJob* const* Jobs, std::size_t JobCount,
    unsigned ThreadCount = vkr_EngJobsDefaultThreadCount);

/// The same for a vector of jobs of one type; query jobs take the way of
/// vkr_EngJobsRunQueryBatch.
template <class TJob>
void vkr_EngJobsRunBatch(const vkr_CEngSpace& Space, std::vector<TJob>& Jobs,
                         unsigned ThreadCount = vkr_EngJobsDefaultThreadCount) {
  using Base = std::conditional_t<std::is_base_of_v<vkr_CEngJobsQueryJob, TJob>,
                                  vkr_CEngJobsQueryJob, vkr_CEngSpaceJob>;
  std::vector<Base*> Ptrs;
  Ptrs.reserve(Jobs.size());
  for (TJob& Job : Jobs) Ptrs.push_back(&Job);
  if constexpr (std::is_same_v<Base, vkr_CEngJobsQueryJob>) {
    vkr_EngJobsRunQueryBatch(Space, Ptrs.data(), Ptrs.size(), ThreadCount);
  } else {
    vkr_EngJobsRunBatch(Space, Ptrs.data(), Ptrs.size(), ThreadCount);
  }
}
