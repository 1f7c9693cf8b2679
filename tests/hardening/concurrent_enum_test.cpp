// Several threads querying one unchanging space at once.
//
// Enum writes nothing, so jobs on different threads may walk one space
// together while nobody changes it. Four threads run the same box queries,
// each in its own order and with its own branch preference, many times over
// while reading the delivered entries through their interface, and must get
// exactly the single-threaded results. tools/tsan.sh runs this test under
// ThreadSanitizer, where any reported race fails it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <random>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

constexpr int kThreads = 4;
constexpr int kRounds = 32;

class vkr_CTestUser : public vkr_CUtilRecogEyeBase {};

// A box query that prefers branches by a fixed rule and touches every
// delivered entry the way a game's query callback reads it.
class vkr_CReadingJob : public vkr_CTestBoxJob {
 public:
  vkr_CReadingJob(const Vec& Min, const Vec& Max, bool PreferLow)
      : vkr_CTestBoxJob(Min, Max), m_PreferLow(PreferLow) {}

  bool PreferFirst(const Vec&, const Vec&, const Vec&, const Vec&) override { return m_PreferLow; }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    Vec Pos, Ext;
    Quat Rot;
    Entry->GetBox(Pos, Rot, Ext);
    m_Inconsistent += !Entry->IsInserted() || (Entry->GetUser() != nullptr) != (Ext.x > 1.0f);
    vkr_CTestBoxJob::TakeEntry(Entry);
  }

  int m_Inconsistent = 0;

 private:
  bool m_PreferLow;
};

std::vector<vkr_CEngSpaceEntry*> RunQuery(const vkr_CEngSpace* Space, const Vec& Min,
                                          const Vec& Max, bool PreferLow, int& Inconsistent) {
  vkr_CReadingJob Job(Min, Max, PreferLow);
  Space->Enum(&Job);
  Inconsistent += Job.m_Inconsistent;
  std::sort(Job.m_Taken.begin(), Job.m_Taken.end());
  return Job.m_Taken;
}

TEST(ConcurrentEnumTest, ThreadsQueryingOneSpaceGetTheSingleThreadedResults) {
  std::mt19937 Rng(2024);
  std::uniform_real_distribution<float> Coord(-100.0f, 100.0f);
  std::uniform_real_distribution<float> Size(0.05f, 2.0f);
  std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);

  vkr_CTestUser User;
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  for (int i = 0; i < 4000; ++i) {
    vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = Space->CreateEntry();
    Quat Rot(Unit(Rng), Unit(Rng), Unit(Rng), Unit(Rng));
    const float Norm = std::sqrt(Rot.x * Rot.x + Rot.y * Rot.y + Rot.z * Rot.z + Rot.w * Rot.w);
    Rot = Quat(Rot.x / Norm, Rot.y / Norm, Rot.z / Norm, Rot.w / Norm);
    // Entries wider than 1 carry a user, which the reading job checks.
    const Vec Ext(i % 50 ? Size(Rng) : 30.0f, Size(Rng), Size(Rng));
    Entry->Appoint(Vec(Coord(Rng), Coord(Rng), Coord(Rng)), Rot, Ext);
    if (Ext.x > 1.0f) Entry->SetUser(&User);
    Entries.push_back(Entry);
  }

  struct Box {
    Vec m_Min, m_Max;
  };
  std::vector<Box> Queries;
  for (int i = 0; i < 64; ++i) {
    const Vec Centre(Coord(Rng), Coord(Rng), Coord(Rng));
    const Vec Half(Size(Rng) * static_cast<float>(1 + i % 8) * 4.0f);
    Queries.push_back({Centre - Half, Centre + Half});
  }
  int Inconsistent = 0;
  std::vector<std::vector<vkr_CEngSpaceEntry*>> Expected;
  for (const Box& Q : Queries)
    Expected.push_back(RunQuery(Space, Q.m_Min, Q.m_Max, true, Inconsistent));
  ASSERT_EQ(Inconsistent, 0);

  std::atomic<bool> Go{false};
  std::vector<int> Mismatches(kThreads, 0), InconsistentPerThread(kThreads, 0);
  std::vector<std::thread> Threads;
  for (int t = 0; t < kThreads; ++t) {
    Threads.emplace_back([&, t] {
      while (!Go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        for (std::size_t q = 0; q < Queries.size(); ++q) {
          const std::size_t i = (q + static_cast<std::size_t>(t) * 16) % Queries.size();
          const bool PreferLow = (t + r) % 2 == 0;
          if (RunQuery(Space, Queries[i].m_Min, Queries[i].m_Max, PreferLow,
                       InconsistentPerThread[t]) != Expected[i]) {
            ++Mismatches[t];
          }
        }
      }
    });
  }
  Go.store(true, std::memory_order_release);
  for (std::thread& T : Threads) T.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(Mismatches[t], 0) << "thread " << t;
    EXPECT_EQ(InconsistentPerThread[t], 0) << "thread " << t;
  }
}

}  // namespace
