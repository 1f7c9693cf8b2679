// The parallel helpers give the answers of a sequential run, and a throwing
// job surfaces on the calling thread. Written to be run under
// ThreadSanitizer as well: the threads share the space and nothing else.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

// Gives each test one space of 2000 random boxes drawn from a fixed seed, with m_Entries holding a
// pointer to every entry while the test runs. The tests run the same queries one at a time and
// through the parallel helpers, and want equal results in equal order; the last one checks that an
// exception comes out of the batch call. No test alters the entries after the constructor, so all
// runs query the same scene.
class JobsBatchTest : public ::testing::Test {
 protected:
  JobsBatchTest() : m_Space(vkr_EngMiscSpaceCreate()), m_Rng(7) {
    for (int i = 0; i < 2000; ++i) {
      m_Entries.push_back(m_Space->CreateEntry());
      const Quat Rot(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
      m_Entries.back()->Appoint(RandomPoint(), Rot,
                                Vec(Uniform(0, 2), Uniform(0, 2), Uniform(0, 2)));
    }
  }

  float Uniform(float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(m_Rng); }
  Vec RandomPoint() { return Vec(Uniform(-100, 100), Uniform(-20, 20), Uniform(-100, 100)); }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
  std::mt19937 m_Rng;
};

TEST_F(JobsBatchTest, ParallelBatchMatchesSequentialRuns) {
  std::vector<vkr_CEngJobsSphereJob> Spheres;
  std::vector<vkr_CEngJobsRayClosestJob> Rays;
  for (int i = 0; i < 300; ++i) {
    Spheres.emplace_back(RandomPoint(), Uniform(0, 15));
    Rays.emplace_back(vkr_CEngJobsRay::FromSegment(RandomPoint(), RandomPoint()));
  }
  // Jobs carry their own results, so the copies are taken while both sets are still unrun; the
  // copies then run one by one as the reference.
  std::vector<vkr_CEngJobsSphereJob> SpheresSeq = Spheres;
  std::vector<vkr_CEngJobsRayClosestJob> RaysSeq = Rays;
  for (auto& Job : SpheresSeq) m_Space->Enum(&Job);
  for (auto& Job : RaysSeq) m_Space->Enum(&Job);

  // Mixed job types through the pointer form, and more threads than jobs.
  std::vector<vkr_CEngSpaceJob*> Mixed;
  for (std::size_t i = 0; i < Spheres.size(); ++i) {
    Mixed.push_back(&Spheres[i]);
    Mixed.push_back(&Rays[i]);
  }
  vkr_EngJobsRunBatch(*m_Space, Mixed.data(), Mixed.size(), 4);
  for (std::size_t i = 0; i < Spheres.size(); ++i) {
    EXPECT_EQ(Spheres[i].GetFound(), SpheresSeq[i].GetFound());
    EXPECT_EQ(Rays[i].GetHit().m_Entry, RaysSeq[i].GetHit().m_Entry);
    EXPECT_EQ(Rays[i].GetHit().m_Dist, RaysSeq[i].GetHit().m_Dist);
  }

  // These copies bring along the answers of the sequential run. They are cleared first, or a batch
  // that did nothing would still compare equal.
  std::vector<vkr_CEngJobsSphereJob> Few(SpheresSeq.begin(), SpheresSeq.begin() + 3);
  for (auto& Job : Few) Job.ClearFound();
  vkr_EngJobsRunBatch(*m_Space, Few, 16);
  for (std::size_t i = 0; i < Few.size(); ++i)
    EXPECT_EQ(Few[i].GetFound(), SpheresSeq[i].GetFound());
  // An empty batch may come with a null array; the call only has to return.
  vkr_EngJobsRunBatch(*m_Space, nullptr, 0, 4);
}

TEST_F(JobsBatchTest, PairsDoNotDependOnThreadCount) {
  std::vector<vkr_CEngJobsPair> One, Many;
  vkr_EngJobsFindPairs(One, *m_Space, 1);
  vkr_EngJobsFindPairs(Many, *m_Space, 6);
  ASSERT_FALSE(One.empty());
  // Fatal on purpose: the loop below indexes Many by the size of One.
  ASSERT_EQ(One.size(), Many.size());
  for (std::size_t i = 0; i < One.size(); ++i) {
    EXPECT_EQ(One[i].m_First, Many[i].m_First);
    EXPECT_EQ(One[i].m_Second, Many[i].m_Second);
  }
}

class ThrowingJob : public vkr_CEngJobsSphereJob {
 public:
  using vkr_CEngJobsSphereJob::vkr_CEngJobsSphereJob;
  void TakeEntry(vkr_CEngSpaceEntry*) override { throw std::runtime_error("job failed"); }
};

TEST_F(JobsBatchTest, ExceptionReachesTheCaller) {
  std::vector<std::unique_ptr<vkr_CEngSpaceJob>> Jobs;
  for (int i = 0; i < 200; ++i) {
    // The throwing job sits amid ordinary ones. Positions reach at most about 143 from the origin
    // (100, 20, 100), so its radius of 1000 takes in entries and TakeEntry is sure to be called.
    if (i == 97) {
      Jobs.push_back(std::make_unique<ThrowingJob>(Vec(0.0f), 1000.0f));
    } else {
      Jobs.push_back(std::make_unique<vkr_CEngJobsSphereJob>(RandomPoint(), 5.0f));
    }
  }
  std::vector<vkr_CEngSpaceJob*> Ptrs;
  for (auto& Job : Jobs) Ptrs.push_back(Job.get());
  EXPECT_THROW(vkr_EngJobsRunBatch(*m_Space, Ptrs.data(), Ptrs.size(), 4), std::runtime_error);
}

}  // namespace
