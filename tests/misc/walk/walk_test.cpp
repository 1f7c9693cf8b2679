// The walk: the exact order of job calls over the tree's shapes, the pruning
// walk's subtree tests, and batches, small stacks and reaches making the
// calls of the walk alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "space_fixture.h"
#include "velkor/eng_interf/space_bounds.h"
#include "walk/eng_misc_space_own_bounds.h"
#include "walk/eng_misc_space_reach.h"
#include "walk/eng_misc_space_records.h"
#include "walk/eng_misc_space_walk.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;
using Entry = vkr_CEngMiscSpaceEntry;

class TreeTest : public vkr_CTestTreeFixture {};

TEST_F(TreeTest, SingleEntryWalkIsBoxTestConsistencyCheckDelivery) {
  Place(Vec(5, 0, 0));
  vkr_CTestRecordJob Job;
  m_Space->Enum(&Job);
  EXPECT_EQ(Job.Trace(), vkr_TestWalkTrace("XCT"));
  vkr_CTestRecordJob Reject;
  Reject.m_BoxResult = false;
  m_Space->Enum(&Reject);
  EXPECT_EQ(Reject.Trace(), "X");
}

TEST_F(TreeTest, ConsistencyCheckGetsTheEntrysWidenedBounds) {
  VKR_TEST_REQUIRE_ASSERTS();
  Entry* A = Place(Vec(5, 0, 0));
  vkr_CTestRecordJob Job;
  m_Space->Enum(&Job);
  ASSERT_EQ(Job.Trace(), "XCT");
  EXPECT_EQ(Job.m_Calls[1].m_Id, A);
  EXPECT_EQ(Job.m_Calls[1].m_Min, Vec(4.75f, -0.25f, -0.25f) - Vec(0.001f));
  EXPECT_EQ(Job.m_Calls[1].m_Max, Vec(5.25f, 0.25f, 0.25f) + Vec(0.001f));
}

TEST_F(TreeTest, WalkOrderFollowsTheNodeShapes) {
  struct Case {
    const char* m_Name;
    bool m_Bound, m_Box;
    const char* m_Trace;
  };
  // A root with two branches and no entry; A's leaf holds two entries.
  const Case kCases[] = {
      {"all accepted", true, true, "BPBXCTXCTXCT"},
      {"bounds rejected", false, true, "B"},
      {"boxes rejected", true, false, "BPBXXX"},
  };
  Place(Vec(5, 0, 0));
  Place(Vec(5, 0, 0));
  Place(Vec(6, 0, 0));
  vkr_CTestAssertWatch Watch;  // rejected bounds with accepted boxes fire the consistency check
  for (const Case& C : kCases) {
    vkr_CTestRecordJob Job;
    Job.m_BoundResult = C.m_Bound;
    Job.m_BoxResult = C.m_Box;
    m_Space->Enum(&Job);
    EXPECT_EQ(Job.Trace(), vkr_TestWalkTrace(C.m_Trace)) << C.m_Name;
  }
}

TEST_F(TreeTest, PruningWalkTestsEntrySubtreesAndSkipsWhatItRejects) {
  // As in the walk above; A1 holds A2 below it, the entry at 6 is alone.
  Entry* A1 = Place(Vec(5, 0, 0));
  Entry* A2 = Place(Vec(5, 0, 0));
  Place(Vec(6, 0, 0));
  ASSERT_EQ(I::EntryLeft(A1), A2);
  struct Case {
    const char* m_Name;
    bool m_Box;
    bool m_RejectA1Subtree;
    const char* m_Trace;
  };
  const Case kCases[] = {
      {"all accepted", true, false, "BPBBXCTXCTXCT"},
      {"boxes rejected", false, false, "BPBBXXX"},
      {"subtree rejected", true, true, "BPBBXCT"},
  };
  struct SubtreeJob : vkr_CTestRecordJob {
    const Entry* m_Rejected = nullptr;
    bool CheckBound(const void* Id, const Vec& Min, const Vec& Max) override {
      vkr_CTestRecordJob::CheckBound(Id, Min, Max);
      return Id != m_Rejected || Min != I::EntryBoundMin(m_Rejected);
    }
  };
  for (const Case& C : kCases) {
    SubtreeJob Job;
    Job.m_BoxResult = C.m_Box;
    if (C.m_RejectA1Subtree) Job.m_Rejected = A1;
    m_Space->EnumPruned(&Job);
    EXPECT_EQ(Job.Trace(), vkr_TestWalkTrace(C.m_Trace)) << C.m_Name;
    // The subtree test comes right after the node's own and names the entry.
    EXPECT_EQ(Job.m_Calls[3].m_Id, A1) << C.m_Name;
    EXPECT_EQ(Job.m_Calls[3].m_Max, I::EntryBoundMax(A1)) << C.m_Name;
  }
  // A batch of one walks exactly as the walk alone, in either order.
  for (bool Pruned : {false, true}) {
    vkr_CTestRecordJob Alone, InBatch;
    Pruned ? m_Space->EnumPruned(&Alone) : m_Space->Enum(&Alone);
    vkr_CEngSpaceJob* Jobs[] = {nullptr, &InBatch};
    m_Space->EnumBatch(Jobs, 2, Pruned);
    EXPECT_EQ(InBatch.Trace(), Alone.Trace()) << Pruned;
  }
}

// Answers every call by a hash of what it is asked, so that a walk gets the
// same answers whenever it runs, alone or among others; rejects about a
// quarter of everything, and accepts the consistency check of a box it took.
class RandomAnswerJob : public vkr_CTestRecordJob {
 public:
  explicit RandomAnswerJob(std::uint32_t Seed) : m_Seed(Seed) {}
  bool PreferFirst(const Vec& Min1, const Vec& Max1, const Vec& Min2, const Vec& Max2) override {
    vkr_CTestRecordJob::PreferFirst(Min1, Max1, Min2, Max2);
    return Decide(nullptr, Min1, 1);
  }
  bool CheckBound(const void* Id, const Vec& Min, const Vec& Max) override {
    vkr_CTestRecordJob::CheckBound(Id, Min, Max);
    const bool Check = Id == m_Accepted;
    m_Accepted = nullptr;
    return Check || Decide(Id, Min, 2);
  }
  bool CheckBox(vkr_CEngSpaceEntry* E, const Vec& Pos, const Quat& Rot, const Vec& Ext) override {
    vkr_CTestRecordJob::CheckBox(E, Pos, Rot, Ext);
    m_Accepted = Decide(E, Pos, 3) ? E : nullptr;
    return m_Accepted != nullptr;
  }
  void TakeEntry(vkr_CEngSpaceEntry* E) override {
    vkr_CTestRecordJob::TakeEntry(E);
    m_Accepted = nullptr;
  }

 private:
  bool Decide(const void* Id, const Vec& V, std::uint64_t Salt) const {
    std::uint32_t Bits[2];
    std::memcpy(&Bits[0], &V.x, 4);
    std::memcpy(&Bits[1], &V.y, 4);
    std::uint64_t h = (reinterpret_cast<std::uintptr_t>(Id) ^ m_Seed * 0x9E3779B97F4A7C15ull) +
                      Salt + (std::uint64_t(Bits[0]) << 32 | Bits[1]);
    h = (h ^ h >> 31) * 0xBF58476D1CE4E5B9ull;
    return ((h ^ h >> 29) & 3) != 0;
  }

  std::uint32_t m_Seed;
  const void* m_Accepted = nullptr;
};

void ExpectSameCalls(const vkr_CTestRecordJob& Got, const vkr_CTestRecordJob& Want,
                     const char* What) {
  ASSERT_EQ(Got.m_Calls.size(), Want.m_Calls.size()) << What;
  for (std::size_t i = 0; i < Got.m_Calls.size(); ++i) {
    const vkr_CTestRecordJob::Call &g = Got.m_Calls[i], &w = Want.m_Calls[i];
    ASSERT_TRUE(g.m_Kind == w.m_Kind && g.m_Id == w.m_Id && g.m_Min == w.m_Min &&
                g.m_Max == w.m_Max)
        << What << ", call " << i;
  }
}

TEST_F(TreeTest, BatchAndStackWalksMakeEachJobsCallsOfItsWalkAlone) {
  // Clusters of boxes of many sizes: deep entry trees in big cells beside
  // single entries in small ones.
  std::mt19937 Rng(7);
  std::uniform_real_distribution<float> Coord(-40.0f, 40.0f), Jitter(-1.0f, 1.0f);
  std::uniform_int_distribution<int> SizeExp(-6, 3);
  for (int c = 0; c < 12; ++c) {
    const Vec Centre(Coord(Rng), Coord(Rng), Coord(Rng));
    for (int i = 0; i < 40; ++i) {
      Place(Centre + Vec(Jitter(Rng), Jitter(Rng), Jitter(Rng)), std::ldexp(1.0f, SizeExp(Rng)));
    }
  }
  vkr_CEngMiscSpaceStats Stats;
  Space()->GetStats(Stats);
  ASSERT_GT(Stats.m_MaxNodeEntryCount, 4u);
  ASSERT_GT(Stats.m_Depth, 4u);
  for (bool Pruned : {false, true}) {
    std::vector<RandomAnswerJob> Alone, InBatch;
    for (std::uint32_t Seed = 0; Seed < 20; ++Seed) {
      Alone.emplace_back(Seed);
      InBatch.emplace_back(Seed);
      Pruned ? m_Space->EnumPruned(&Alone.back()) : m_Space->Enum(&Alone.back());
    }
    // Every third slot empty; more jobs than walks in flight, so walks end
    // and start at different steps.
    std::vector<vkr_CEngSpaceJob*> Jobs;
    for (RandomAnswerJob& Job : InBatch) {
      if (Jobs.size() % 3 == 1) Jobs.push_back(nullptr);
      Jobs.push_back(&Job);
    }
    for (std::size_t FromNodes : {std::size_t(0), vkr_EngMiscInterleaveFromNodes}) {
      I::InterleaveFromNodesLink(Space()) = FromNodes;
      for (RandomAnswerJob& Job : InBatch) Job.m_Calls.clear();
      m_Space->EnumBatch(Jobs.data(), Jobs.size(), Pruned);
      for (std::size_t j = 0; j < Alone.size(); ++j) {
        ExpectSameCalls(InBatch[j], Alone[j], FromNodes ? "one at a time" : "interleaved");
      }
    }
    // A stack too small for the tree walks the rest of a subtree recursively.
    RandomAnswerJob Small(0);
    vkr_CEngMiscWalk<I::Records, 4> Walk;
    Walk.Start(&Small, Root(), Pruned);
    while (Walk.IsRunning()) Walk.Step();
    ExpectSameCalls(Small, Alone[0], "small stack");
  }
}

TEST_F(TreeTest, ReachWalksTakeWhatThePruningWalkTakesInItsOrder) {
  std::mt19937 Rng(11);
  std::uniform_real_distribution<float> Coord(-40.0f, 40.0f), Jitter(-1.0f, 1.0f);
  std::uniform_int_distribution<int> SizeExp(-6, 3);
  for (int i = 0; i < 480; ++i) {
    const Vec Centre = Vec(Coord(Rng), Coord(Rng), Coord(Rng)) * (i % 40 == 0 ? 0.2f : 1.0f);
    Place(Centre + Vec(Jitter(Rng), Jitter(Rng), Jitter(Rng)), std::ldexp(1.0f, SizeExp(Rng)));
  }
  // A box query in float meets every condition of a reach, asked for its
  // bound tests or not: its bound test is the reach's, its box test accepts
  // what lies inside.
  std::vector<vkr_CTestBoxJob> Alone, InBatch;
  std::vector<vkr_CEngSpaceReach> Reaches;
  for (int q = 0; q < 24; ++q) {
    const Vec Cen(Coord(Rng), Coord(Rng), Coord(Rng));
    const Vec Half = Vec(std::ldexp(1.0f, SizeExp(Rng) + 2)) * (q % 6 == 0 ? 8.0f : 1.0f);
    Alone.emplace_back(Cen - Half, Cen + Half);
    InBatch.emplace_back(Cen - Half, Cen + Half);
    // The box test accepts inside the query, or in part of it, or nowhere.
    const Vec Accept = q % 3 == 0 ? Half : (q % 3 == 1 ? Half * 0.5f : Vec(-1.0f));
    Reaches.push_back(
        {Cen - Half, Cen + Half, Cen - Accept, Cen + Accept, Vec(0.0f), -1.0f, q % 2 == 0});
    m_Space->EnumPruned(&Alone.back());
  }
  std::vector<vkr_CEngSpaceJob*> Jobs;
  for (vkr_CTestBoxJob& Job : InBatch) Jobs.push_back(&Job);
  Jobs[3] = nullptr;
  std::size_t Taken = 0;
  for (std::size_t FromNodes : {std::size_t(0), vkr_EngMiscInterleaveFromNodes}) {
    I::InterleaveFromNodesLink(Space()) = FromNodes;
    for (vkr_CTestBoxJob& Job : InBatch) Job.m_Taken.clear();
    m_Space->EnumReach(Jobs.data(), Reaches.data(), Jobs.size());
    for (std::size_t j = 0; j < Alone.size(); ++j) {
      if (j == 3) {
        EXPECT_TRUE(InBatch[j].m_Taken.empty());
        continue;
      }
      EXPECT_EQ(InBatch[j].m_Taken, Alone[j].m_Taken) << "query " << j << ", from " << FromNodes;
      Taken += Alone[j].m_Taken.size();
    }
  }
  EXPECT_GT(Taken, 200u);
}

TEST(ReachTest, SimdAndScalarComparisonsAgree) {
#if defined(VKR_ENG_MISC_REACH_SSE2)
  std::mt19937 Rng(5);
  std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> Exp(-30, 30);
  int Sides[3] = {};
  for (int i = 0; i < 20000; ++i) {
    // Bounds near the reach, at every scale, some of them touching it or
    // apart by about their margin.
    const float Scale = std::ldexp(1.0f, Exp(Rng));
    const Vec ReachMin = Vec(Unit(Rng), Unit(Rng), Unit(Rng)) * Scale;
    const Vec ReachMax = ReachMin + Vec(Unit(Rng) + 1, Unit(Rng) + 1, Unit(Rng) + 1) * Scale;
    const Vec AcceptMin = i % 2 ? ReachMin : Vec(HUGE_VALF);
    const vkr_CEngSpaceReach Reach{ReachMin, ReachMax, AcceptMin, ReachMax, ReachMin, Scale, false};
    Vec Bounds[2];
    Bounds[0] = ReachMin + Vec(Unit(Rng), Unit(Rng), Unit(Rng)) * Scale * 1.5f;
    Bounds[1] = Bounds[0] + Vec(Unit(Rng) + 1, Unit(Rng) + 1, Unit(Rng) + 1) * Scale * 0.5f;
    if (i % 3 == 0) {
      const float Gap = (std::fabs(ReachMax.x) + std::fabs(Bounds[1].x - Bounds[0].x)) *
                        std::ldexp(1.0f, -20 + i % 5 - 2);
      Bounds[0].x = ReachMax.x + Gap;
      Bounds[1].x = Bounds[0].x + 0.25f * Scale;
    }
    if (i % 97 == 0) Bounds[1].y = HUGE_VALF;
    const vkr_EngMiscReachSide Simd = vkr_CEngMiscReachSse2(Reach).Classify(Bounds[0], Bounds[1]);
    ASSERT_EQ(Simd, vkr_CEngMiscReachScalar(Reach).Classify(Bounds[0], Bounds[1])) << i;
    ++Sides[int(Simd)];
  }
  for (int Count : Sides) EXPECT_GT(Count, 20);
#else
  GTEST_SKIP() << "no SSE2";
#endif
}

// The reach walk's shortcuts to the bounds of an entry's own box: the
// bounds it uses must be the space's to the bit, and a box it calls far
// without them must have far bounds. Rotations of every norm (near one,
// where the cheap cube applies, and far from it), the worst ones for the
// cube (a row of the matrix along the extent), axis-aligned ones with signed
// zeros, and extents from subnormal to huge, negative ones among them.
TEST(ReachTest, OwnBoxShortcutsKeepTheSpacesBounds) {
  std::mt19937 Rng(17);
  std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> Exp(-140, 120), Pick(0, 7);
  const float Norms[] = {0.5f, 0.70710677f, 1.0f, 1.4142135f, 2.0f, 0.1f, 10.0f, 1e-20f, 1e19f};
  int Cubes = 0, Far = 0;
  for (int i = 0; i < 40000; ++i) {
    Vec Ext(Unit(Rng), Unit(Rng), Unit(Rng));
    if (i % 7 == 0) Ext.y = 0.0f;
    Ext = Ext * std::ldexp(1.0f, Exp(Rng));
    Quat Rot;
    switch (Pick(Rng)) {
      case 0:  // axis-aligned
        Rot = Quat(i % 2 ? -0.0f : 0.0f, 0.0f, i % 3 ? 0.0f : -0.0f, i % 4 < 2 ? 1.0f : -1.0f);
        break;
      case 1: {  // turns |Ext| onto the x axis, so that row x of the matrix lies along it
        const Vec A = CompAbs(Ext) * (1.0f / std::max(std::max(std::fabs(Ext.x), std::fabs(Ext.y)),
                                                      std::max(std::fabs(Ext.z), 1e-30f)));
        const float Len = std::sqrt(A.x * A.x + A.y * A.y + A.z * A.z);
        Rot = Quat(0.0f, A.z / Len, -A.y / Len, 1.0f + A.x / Len);
        break;
      }
      case 2:  // a tiny component
        Rot = Quat(1e-30f, Unit(Rng), 0.0f, Unit(Rng));
        break;
      default:
        Rot = Quat(Unit(Rng), Unit(Rng), Unit(Rng), Unit(Rng));
        break;
    }
    const float Sq = Rot.x * Rot.x + Rot.y * Rot.y + Rot.z * Rot.z + Rot.w * Rot.w;
    if (!(Sq > 0.0f)) continue;
    const float Scale = std::sqrt(Norms[i % 9] / Sq);
    if (!vkr_CEngMiscReachAligned::IsAligned(Rot)) {
      Rot = Quat(Rot.x * Scale, Rot.y * Scale, Rot.z * Scale, Rot.w * Scale);
    }
    // A float after the centre, as in an entry, for the comparison's load.
    const Vec Centre[2] = {Vec(Unit(Rng), Unit(Rng), Unit(Rng)) * std::ldexp(1.0f, Exp(Rng) / 2),
                           Vec(0.0f)};
    const Vec& Pos = Centre[0];
    Vec Want[2];
    vkr_EngSpaceCalcBoxBounds(Want[0], Want[1], Pos, Rot, Ext);
    float Cube = 0.0f;
    if (vkr_EngMiscCalcOwnHalfBound(Cube, Rot, Ext)) {
      ++Cubes;
      const Vec Half = vkr_EngSpaceCalcBoxHalf(Rot, Ext);
      ASSERT_TRUE(Half.x <= Cube && Half.y <= Cube && Half.z <= Cube)
          << i << ": half " << Half.x << " " << Half.y << " " << Half.z << ", cube " << Cube;
    }
    // A reach near the box, overlapping it, or apart by a little.
    const Vec Size = Want[1] - Want[0];
    if (!IsFinite(Size)) continue;
    const float Edge = GetMaxComp(Size);
    const Vec ReachMin = Want[0] + Vec(Unit(Rng), Unit(Rng), Unit(Rng)) * (Edge * 1.5f);
    const Vec ReachMax = ReachMin + CompAbs(Vec(Unit(Rng), Unit(Rng), Unit(Rng))) * (Edge * 0.25f);
    const vkr_CEngSpaceReach Reach{ReachMin, ReachMax, Vec(HUGE_VALF), Vec(-HUGE_VALF), Vec(0.0f),
                                   -1.0f,    true};
    vkr_CEngMiscReachNear Near;
    Near.Set(Reach, Want[0] - Size, Want[1] + Size);
    Vec Got[2];
    if (vkr_EngMiscCalcOwnBoundsNear(Got, Near, Pos, Rot, Ext)) {
      ASSERT_EQ(0, std::memcmp(Got, Want, sizeof(Want))) << i;
    } else {
      ++Far;
      ASSERT_TRUE(Near.IsFar(Want[0], Want[1])) << i;
    }
  }
  EXPECT_GT(Cubes, 10000);
  EXPECT_GT(Far, 1000);
}

TEST_F(TreeTest, PreferFirstOrdersTheBranches) {
  Entry* A = Place(Vec(5, 0, 0));
  Entry* B = Place(Vec(6, 0, 0));
  for (bool LowFirst : {true, false}) {
    vkr_CTestRecordJob Job;
    Job.m_PreferLow = LowFirst;
    m_Space->Enum(&Job);
    std::vector<const void*> Taken;
    for (const auto& Call : Job.m_Calls) {
      if (Call.m_Kind == vkr_CTestRecordJob::Kind::TakeEntry) Taken.push_back(Call.m_Id);
    }
    const std::vector<const void*> Want =
        LowFirst ? std::vector<const void*>{A, B} : std::vector<const void*>{B, A};
    EXPECT_EQ(Taken, Want);
    EXPECT_EQ(Job.m_Calls[1].m_Min, Root()->m_BrLo->m_BoundMin);  // low branch's bounds first
  }
}

TEST_F(TreeTest, NodeEntriesComeBeforeItsBranchesAndRejectedBoxesKeepTheirSubtree) {
  Entry* Big = Place(Vec(5, 0, 0), 1.0f);
  Entry* Big2 = Place(Vec(5, 0, 0), 1.0f);
  Place(Vec(5.0f, 0, 0), 0.01f);
  Place(Vec(6.2f, 0, 0), 0.01f);
  struct RejectFirst : vkr_CTestRecordJob {
    const void* m_Rejected;
    bool CheckBox(vkr_CEngSpaceEntry* E, const Vec& Pos, const Quat& Rot, const Vec& Ext) override {
      vkr_CTestRecordJob::CheckBox(E, Pos, Rot, Ext);
      return E != m_Rejected;
    }
  } Job;
  Job.m_Rejected = Big;
  m_Space->Enum(&Job);
  EXPECT_EQ(Job.Trace(), vkr_TestWalkTrace("BXXCTPXCTXCT"));
  EXPECT_EQ(Job.m_Calls[3].m_Id, Big2);  // its check, or its delivery where there is none
}

TEST_F(TreeTest, BoundTestThatContradictsTheBoxTestFiresTheConsistencyCheck) {
  VKR_TEST_REQUIRE_ASSERTS();
  Place(Vec(5, 0, 0));
  struct Liar : vkr_CTestRecordJob {
    bool CheckBound(const void*, const Vec&, const Vec&) override { return false; }
  } Job;
  vkr_CTestAssertWatch Watch;
  m_Space->Enum(&Job);
  ASSERT_EQ(Watch.GetFired().size(), 1u);
  EXPECT_NE(Watch.GetFired()[0].m_File.find("eng_misc_space_walk.h"), std::string::npos);
}

}  // namespace
