// The parallel helpers give the answers of a sequential run, and a throwing
// job surfaces on the calling thread. Written to be run under
// ThreadSanitizer as well: the threads share the space and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

// Gives each test a space of 2000 random boxes from a fixed seed, queried through the batch and
// pair helpers. Expected answers come from running the same jobs alone through Enum, and must
// match in content and order. Further tests start batches from several threads at once and from
// inside a job, count the process's threads around calls, and check which thread the jobs run on.
// Jobs store their results in themselves, so a job is reset before it runs again.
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
  // Copied before anything runs, so that the reference set and the batch set both start without
  // results.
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

  std::vector<vkr_CEngJobsSphereJob> Few(SpheresSeq.begin(), SpheresSeq.begin() + 3);
  // Copies of finished jobs still hold their answers; without the reset, a batch that ran nothing
  // would pass.
  for (auto& Job : Few) Job.Reset();
  vkr_EngJobsRunBatch(*m_Space, Few, 16);
  for (std::size_t i = 0; i < Few.size(); ++i)
    EXPECT_EQ(Few[i].GetFound(), SpheresSeq[i].GetFound());
  vkr_EngJobsRunBatch(*m_Space, nullptr, 0, 4);
}

TEST_F(JobsBatchTest, PairsDoNotDependOnThreadCount) {
  std::vector<vkr_CEngJobsPair> One, Many;
  vkr_EngJobsFindPairs(One, *m_Space, 1);
  vkr_EngJobsFindPairs(Many, *m_Space, 6);
  ASSERT_FALSE(One.empty());
  // A fatal check, since the loop reads Many at every index of One. The pairs must also come in
  // the same order, whatever the thread count.
  ASSERT_EQ(One.size(), Many.size());
  for (std::size_t i = 0; i < One.size(); ++i) {
    EXPECT_EQ(One[i].m_First, Many[i].m_First);
    EXPECT_EQ(One[i].m_Second, Many[i].m_Second);
  }
}

// Spheres around random points with their answers from a sequential run.
struct SphereSet {
  std::vector<vkr_CEngJobsSphereJob> m_Jobs;
  // Entry i holds the answer for m_Jobs[i].
  std::vector<std::vector<vkr_CEngSpaceEntry*>> m_Expected;
};

SphereSet MakeSpheres(const vkr_CEngSpace& Space, unsigned Seed, int Count) {
  std::mt19937 Rng(Seed);
  auto U = [&](float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(Rng); };
  SphereSet Set;
  for (int i = 0; i < Count; ++i) {
    Set.m_Jobs.emplace_back(Vec(U(-100, 100), U(-20, 20), U(-100, 100)), U(0, 15));
    // Only the copy runs, so m_Jobs is handed back fresh and ready for the batch under test.
    vkr_CEngJobsSphereJob Alone = Set.m_Jobs.back();
    Space.Enum(&Alone);
    Set.m_Expected.push_back(Alone.GetFound());
  }
  return Set;
}

void ExpectAnswers(const SphereSet& Set) {
  for (std::size_t i = 0; i < Set.m_Jobs.size(); ++i) {
    EXPECT_EQ(Set.m_Jobs[i].GetFound(), Set.m_Expected[i]);
  }
}

TEST_F(JobsBatchTest, HostThreadsMayRunBatchesAtOnce) {
  std::vector<SphereSet> Sets;
  // All sets are built before the first thread starts, so Sets no longer grows and the references
  // the threads hold stay valid. Each thread writes to the jobs of its own set only.
  for (unsigned t = 0; t < 4; ++t) Sets.push_back(MakeSpheres(*m_Space, 100 + t, 200));
  std::vector<std::thread> Hosts;
  for (SphereSet& Set : Sets) {
    Hosts.emplace_back([&] { vkr_EngJobsRunBatch(*m_Space, Set.m_Jobs, 4); });
  }
  // Every host must have finished before the answers are read, as the batches write them into the
  // sets.
  for (std::thread& Host : Hosts) Host.join();
  for (const SphereSet& Set : Sets) ExpectAnswers(Set);
}

// Runs a whole batch of its own from inside the walk, on a pool thread.
class NestingJob : public vkr_CEngJobsSphereJob {
 public:
  NestingJob(const vkr_CEngSpace& Space, SphereSet& Inner)
      : vkr_CEngJobsSphereJob(Vec(0.0f), 1000.0f), m_Space(Space), m_Inner(Inner) {}
  void TakeEntry(vkr_CEngSpaceEntry*) override {
    // The walk delivers many entries, but the inner batch must run once only: its jobs are not
    // reset in between. The flag is set before the batch starts.
    if (m_Ran) return;
    m_Ran = true;
    vkr_EngJobsRunBatch(m_Space, m_Inner.m_Jobs, 4);
  }

 private:
  const vkr_CEngSpace& m_Space;
  SphereSet& m_Inner;
  bool m_Ran = false;
};

TEST_F(JobsBatchTest, BatchesNestedInAJobRunInline) {
  std::vector<SphereSet> Inner;
  for (unsigned i = 0; i < 8; ++i) Inner.push_back(MakeSpheres(*m_Space, 200 + i, 50));
  // Growing this vector may move the jobs, which is harmless because they refer to sets in Inner,
  // and that is already complete.
  std::vector<NestingJob> Outer;
  for (SphereSet& Set : Inner) Outer.emplace_back(*m_Space, Set);
  vkr_EngJobsRunBatch(*m_Space, Outer, 4);
  // The outer jobs override TakeEntry without calling the base, so the inner sets are what shows
  // that the nested batches ran and gave the right answers.
  for (const SphereSet& Set : Inner) ExpectAnswers(Set);
}

std::size_t CountThreads() {
  std::size_t Count = 0;
  // Linux lists one directory here for each thread of the process, the calling one included.
  for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)Task;
    ++Count;
  }
  return Count;
}

TEST_F(JobsBatchTest, PoolThreadsStayBetweenCalls) {
  SphereSet Set = MakeSpheres(*m_Space, 300, 200);
  vkr_EngJobsRunBatch(*m_Space, Set.m_Jobs, 4);
  const std::size_t AfterFirst = CountThreads();
  for (auto& Job : Set.m_Jobs) Job.Reset();
  vkr_EngJobsRunBatch(*m_Space, Set.m_Jobs, 4);
  // Four threads count the caller, so at least three others must still exist after the batch has
  // returned.
  EXPECT_GE(AfterFirst, 4u);
  // Equality catches both a pool that ends its threads and one that starts new ones on each call.
  EXPECT_EQ(CountThreads(), AfterFirst);
  ExpectAnswers(Set);
}

class ThrowingJob : public vkr_CEngJobsSphereJob {
 public:
  using vkr_CEngJobsSphereJob::vkr_CEngJobsSphereJob;
  void TakeEntry(vkr_CEngSpaceEntry*) override { throw std::runtime_error("job failed"); }
};

TEST_F(JobsBatchTest, ExceptionReachesTheCaller) {
  std::vector<std::unique_ptr<vkr_CEngSpaceJob>> Jobs;
  for (int i = 0; i < 200; ++i) {
    // Placed in the middle of the batch, with a sphere that covers the whole scene, so at least
    // one entry is delivered and the throw does happen.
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

// Given no thread count, every helper runs on the calling thread alone: the
// jobs of a batch run there, and the process starts no thread.
TEST_F(JobsBatchTest, HelpersGivenNoThreadCountStayOnTheCallingThread) {
  struct ThreadJob : vkr_CEngJobsSphereJob {
    ThreadJob() : vkr_CEngJobsSphereJob(Vec(0.0f), 50.0f) {}
    // Notes the running thread, then leaves the decision to the base class. A job whose test is
    // never called keeps the default id, which matches no running thread, so the check below also
    // needs every job to test at least one box.
    bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override {
      m_Thread = std::this_thread::get_id();
      return vkr_CEngJobsSphereJob::OverlapsBox(Entry, Box);
    }
    std::thread::id m_Thread;
  };
  const auto CountThreads = [] {
    std::size_t Count = 0;
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
      static_cast<void>(Task);
      ++Count;
    }
    return Count;
  };
  // Pool threads left by earlier tests in the same process are part of this baseline, so only
  // threads started from here on would change the count.
  const std::size_t Before = CountThreads();
  std::vector<ThreadJob> Jobs(64);
  vkr_EngJobsRunBatch(*m_Space, Jobs);
  for (const ThreadJob& Job : Jobs) EXPECT_EQ(Job.m_Thread, std::this_thread::get_id());

  std::vector<vkr_CEngJobsPair> Pairs;
  vkr_EngJobsFindPairs(Pairs, *m_Space);
  std::vector<vkr_CEngSpaceEntry*> Moved = {m_Entries[0], m_Entries[1]};
  // Pairs is reused by all three helpers and its content is not looked at; only the thread count
  // afterwards matters.
  vkr_EngJobsFindMovedPairs(Pairs, *m_Space, Moved.data(), Moved.size());
  vkr_EngJobsFindPairsBetween(Pairs, *m_Space, *m_Space);
  EXPECT_EQ(CountThreads(), Before);
  EXPECT_EQ(vkr_EngJobsDefaultThreadCount, 1u);
}

}  // namespace
