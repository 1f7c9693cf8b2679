// Running independent jobs over one unchanging space on several threads.
#include "eng_jobs_parallel.h"
#include "velkor/eng_jobs/batch.h"

void vkr_EngJobsRunBatch(const vkr_CEngSpace& Space, vkr_CEngSpaceJob* const* Jobs,
                         std::size_t JobCount, unsigned ThreadCount) {
  vkr_EngJobsParallelFor(JobCount, ThreadCount, [&](unsigned, std::size_t Begin, std::size_t End) {
    for (std::size_t i = Begin; i < End; ++i) Space.Enum(Jobs[i]);
  });
}
