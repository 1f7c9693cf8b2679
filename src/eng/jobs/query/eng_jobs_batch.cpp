// Running independent jobs over one unchanging space on several threads.
#include <vector>

#include "pool/eng_jobs_parallel.h"
#include "velkor/eng_jobs/batch.h"

void vkr_EngJobsRunBatch(const vkr_CEngSpace& Space, vkr_CEngSpaceJob* const* Jobs,
                         std::size_t JobCount, unsigned ThreadCount) {
  vkr_EngJobsParallelFor(JobCount, ThreadCount, [&](unsigned, std::size_t Begin, std::size_t End) {
    Space.EnumBatch(Jobs + Begin, End - Begin, true);
  });
}

void vkr_EngJobsRunQueryBatch(const vkr_CEngSpace& Space, vkr_CEngJobsQueryJob* const* Jobs,
                              std::size_t JobCount, unsigned ThreadCount) {
  vkr_EngJobsParallelFor(JobCount, ThreadCount, [&](unsigned, std::size_t Begin, std::size_t End) {
    // The jobs with a reach go to the space's walk of their reach, the rest
    // to the pruning walk; a job that wants nothing goes nowhere.
    std::vector<vkr_CEngSpaceJob*> WithReach, Others;
    std::vector<vkr_CEngSpaceReach> Reaches;
    for (std::size_t i = Begin; i < End; ++i) {
      vkr_CEngJobsQueryJob* Job = Jobs[i];
      vkr_CEngSpaceReach Reach;
      if (!Job || Job->WantsNothing()) continue;
      if (Job->GetReach(Reach)) {
        WithReach.push_back(Job);
        Reaches.push_back(Reach);
      } else {
        Others.push_back(Job);
      }
    }
    Space.EnumReach(WithReach.data(), Reaches.data(), WithReach.size());
    Space.EnumBatch(Others.data(), Others.size(), true);
  });
}
