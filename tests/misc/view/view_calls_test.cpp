// The read-only view against the space it copies: on random trees, near the
// origin and far from it, a job answering at random must see the same calls
// with the same arguments from the view as from the space, in each walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "space_probe.h"
#include "velkor/eng_misc/space_view.h"
#include "view_fixture.h"

namespace {

using Vec = vkr_CUtilVec3<float>;

TEST_F(ViewTest, WalksMakeTheSpacesCallsOnRandomTrees) {
  struct Case {
    const char* m_Name;
    std::size_t m_Cnt;
    float m_Offset;
  };
  const Case kCases[] = {
      {"one entry", 1, 0.0f},          {"a few", 7, 0.0f},
      {"near the origin", 600, 0.0f},  {"far from the origin", 600, 3.0e6f},
      {"far, negative", 300, -7.5e5f},
  };
  for (const Case& C : kCases) {
    SCOPED_TRACE(C.m_Name);
    m_Entries.clear();
    std::mt19937 Rng(static_cast<unsigned>(C.m_Cnt));
    PlaceRandom(Rng, C.m_Cnt, C.m_Offset);
    vkr_CEngMiscSpaceView View;
    ASSERT_TRUE(View.Build(*Space()));
    EXPECT_TRUE(View.IsCurrent());
    EXPECT_EQ(View.GetEntryCnt(), vkr_TestStats(Space()).m_EntryCount);
    EXPECT_EQ(View.GetNodeCnt(), vkr_TestStats(Space()).m_NodeCount);
    for (std::uint64_t Seed = 1; Seed <= 4; ++Seed) ExpectSameWalks(View, Seed);
  }
}

// Reaches of boxes of every size around random points: accepting inside all
// of the box, part of it or nothing, with a sphere or without, asked for
// their bound tests or not. The jobs answer at random, so the walks must
// agree on every call whatever the answers.
TEST_F(ViewTest, ReachWalksMakeTheSpacesCalls) {
  for (float Offset : {0.0f, 3.0e6f}) {
    SCOPED_TRACE(Offset);
    m_Entries.clear();
    std::mt19937 Rng(21);
    PlaceRandom(Rng, 500, Offset);
    vkr_CEngMiscSpaceView View;
    ASSERT_TRUE(View.Build(*Space()));
    std::uniform_int_distribution<int> SizeExp(-4, 5);
    std::vector<vkr_CEngSpaceReach> Reaches;
    std::vector<vkr_CTestTraceJob> FromSpace, FromView;
    for (int q = 0; q < 30; ++q) {
      const Vec Cen = RandomPos(Rng, Offset);
      const Vec Half(std::ldexp(1.0f, SizeExp(Rng)));
      const Vec Accept = q % 3 == 0 ? Half : (q % 3 == 1 ? Half * 0.5f : Vec(-1.0f));
      const float Radius = q % 4 == 3 ? Half.x : -1.0f;
      Reaches.push_back({Cen - Half, Cen + Half, Cen - Accept, Cen + Accept, Cen, Radius,
                         q % 2 == 0, q % 5 < 2, Cen - Half * 0.5f, Cen + Half * 0.5f});
      FromSpace.emplace_back(q, 0.8);
      FromView.emplace_back(q, 0.8);
    }
    std::vector<vkr_CEngSpaceJob*> SpaceJobs, ViewJobs;
    for (std::size_t q = 0; q < Reaches.size(); ++q) {
      SpaceJobs.push_back(&FromSpace[q]);
      ViewJobs.push_back(&FromView[q]);
    }
    SpaceJobs[4] = ViewJobs[4] = nullptr;
    m_Space->EnumReach(SpaceJobs.data(), Reaches.data(), Reaches.size());
    EXPECT_TRUE(View.EnumReach(ViewJobs.data(), Reaches.data(), Reaches.size()));
    std::size_t Taken = 0;
    for (std::size_t q = 0; q < Reaches.size(); ++q) {
      EXPECT_EQ(FromView[q].m_Calls, FromSpace[q].m_Calls) << q;
      EXPECT_EQ(FromView[q].m_Hash, FromSpace[q].m_Hash) << q;
      EXPECT_EQ(FromView[q].m_Taken, FromSpace[q].m_Taken) << q;
      Taken += FromView[q].m_Taken.size();
    }
    EXPECT_GT(Taken, 100u);
    EXPECT_TRUE(FromView[4].m_Taken.empty());
  }
}

// Reaches the packed walk takes (no bound tests; accepted bounds within the
// reach and its sphere, or none; axis-aligned boxes taken by their bounds or
// not), on trees of every size near the origin and far from it, with AVX2
// and with SSE2: each job must see the space's calls.
TEST_F(ViewTest, PackedWalksMakeTheSpacesCallsWithEitherComparison) {
  struct Case {
    std::size_t m_Cnt;
    float m_Offset;
  };
  const Case kCases[] = {{1, 0.0f},    {3, 0.0f},     {40, 0.0f},     {700, 0.0f},
                         {3000, 0.0f}, {700, 3.0e6f}, {1500, -7.5e5f}};
  std::vector<bool> Paths{false};
  if (__builtin_cpu_supports("avx2")) Paths.push_back(true);
  for (const Case& C : kCases) {
    SCOPED_TRACE(testing::Message() << C.m_Cnt << " entries at " << C.m_Offset);
    m_Entries.clear();
    std::mt19937 Rng(static_cast<unsigned>(C.m_Cnt) + 77);
    PlaceRandom(Rng, C.m_Cnt, C.m_Offset);
    vkr_CEngMiscSpaceView View;
    ASSERT_TRUE(View.Build(*Space()));
    std::uniform_int_distribution<int> SizeExp(-4, 6);
    std::vector<vkr_CEngSpaceReach> Reaches;
    for (int q = 0; q < 60; ++q) {
      const Vec Cen = RandomPos(Rng, C.m_Offset);
      const Vec Half(std::ldexp(1.0f, SizeExp(Rng)), std::ldexp(1.0f, SizeExp(Rng)),
                     std::ldexp(1.0f, SizeExp(Rng)));
      const float Radius = q % 4 == 3 ? std::fmin(Half.x, std::fmin(Half.y, Half.z)) : -1.0f;
      // Inside the reach, and for a sphere inside the sphere; or nothing.
      const Vec Accept =
          q % 3 == 2 ? Vec(-1.0f) : (Radius >= 0.0f ? Vec(Radius * 0.5f) : Half * 0.5f);
      // Every other reach takes axis-aligned boxes by their bounds, against
      // bounds that hold a span or a third of the reach, and every third of
      // those boxes of any rotation.
      const Vec Aligned = q % 4 == 1 ? Half * -0.25f : Half * 0.3f;
      Reaches.push_back({Cen - Half, Cen + Half, Cen - Accept, Cen + Accept, Cen, Radius, true,
                         q % 2 == 1, Cen - Aligned, Cen + Aligned, q % 6 == 5});
    }
    for (bool Avx2 : Paths) {
      SCOPED_TRACE(Avx2 ? "AVX2" : "SSE2");
      vkr_CEngMiscSpaceProbe::UseAvx2Link(View) = Avx2;
      std::size_t Taken = 0;
      for (std::size_t q = 0; q < Reaches.size(); ++q) {
        vkr_CTestTraceJob FromSpace(q, 0.7), FromView(q, 0.7);
        vkr_CEngSpaceJob* SpaceJob = &FromSpace;
        vkr_CEngSpaceJob* ViewJob = &FromView;
        m_Space->EnumReach(&SpaceJob, &Reaches[q], 1);
        EXPECT_TRUE(View.EnumReach(&ViewJob, &Reaches[q], 1));
        EXPECT_EQ(FromView.m_Calls, FromSpace.m_Calls) << q;
        EXPECT_EQ(FromView.m_Hash, FromSpace.m_Hash) << q;
        EXPECT_EQ(FromView.m_Taken, FromSpace.m_Taken) << q;
        Taken += FromView.m_Taken.size();
      }
      if (C.m_Cnt >= 700) {
        EXPECT_GT(Taken, 50u);
      }
    }
  }
}

}  // namespace
