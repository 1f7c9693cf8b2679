// What the view promises a job beyond the space's calls: the written
// contract of a reach, turned boxes taken by their bounds where a reach says
// so, a batch's jobs each as alone, and the answers of a brute-force search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "space_probe.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space_view.h"
#include "view_fixture.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

// A job that keeps every rule of a reach, answering by the bounds alone
// (overlap with the reach box, no margin), and records its calls.
class RuleJob : public vkr_CEngSpaceJob {
 public:
  struct Call {
    int m_Kind;  ///< 1 PreferFirst, 2 CheckBound, 3 CheckBox, 4 TakeEntry
    const void* m_Id;
    Vec m_Min, m_Max;
    bool m_Answer;
    bool operator==(const Call& o) const {
      return m_Kind == o.m_Kind && m_Id == o.m_Id &&
             std::memcmp(&m_Min, &o.m_Min, sizeof m_Min) == 0 &&
             std::memcmp(&m_Max, &o.m_Max, sizeof m_Max) == 0 && m_Answer == o.m_Answer;
    }
  };
  explicit RuleJob(const vkr_CEngSpaceReach& Reach) : m_Reach(Reach) {}

  bool PreferFirst(const Vec&, const Vec&, const Vec&, const Vec&) override {
    m_Calls.push_back({1, nullptr, Vec(0.0f), Vec(0.0f), true});
    return true;
  }
  bool CheckBound(const void* Id, const Vec& Min, const Vec& Max) override {
    const bool Yes = Meets(Min, Max);
    m_Calls.push_back({2, Id, Min, Max, Yes});
    return Yes;
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const Vec& Pos, const Quat& Rot,
                const Vec& Ext) override {
    Vec Min, Max;
    vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
    const bool Yes = Meets(Min, Max);
    m_Calls.push_back({3, Entry, Min, Max, Yes});
    return Yes;
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    m_Calls.push_back({4, Entry, Vec(0.0f), Vec(0.0f), true});
  }

  std::vector<Call> m_Calls;

 private:
  bool Meets(const Vec& Min, const Vec& Max) const {
    return vkr_TestOverlaps(Min, Max, m_Reach.m_Min, m_Reach.m_Max);
  }
  vkr_CEngSpaceReach m_Reach;
};

bool IsSubsequence(const std::vector<RuleJob::Call>& Part,
                   const std::vector<RuleJob::Call>& Whole) {
  std::size_t j = 0;
  for (const RuleJob::Call& C : Part) {
    while (j < Whole.size() && !(Whole[j] == C)) ++j;
    if (j == Whole.size()) return false;
    ++j;
  }
  return true;
}

std::vector<RuleJob::Call> Only(const std::vector<RuleJob::Call>& Calls, int Kind) {
  std::vector<RuleJob::Call> Kept;
  for (const RuleJob::Call& C : Calls) {
    if (C.m_Kind == Kind) Kept.push_back(C);
  }
  return Kept;
}

std::vector<const void*> IdsOf(const std::vector<RuleJob::Call>& Calls) {
  std::vector<const void*> Ids;
  for (const RuleJob::Call& C : Calls) Ids.push_back(C.m_Id);
  return Ids;
}

bool Holds(const Vec& OuterMin, const Vec& OuterMax, const Vec& Min, const Vec& Max) {
  return OuterMin.x <= Min.x && OuterMin.y <= Min.y && OuterMin.z <= Min.z && Max.x <= OuterMax.x &&
         Max.y <= OuterMax.y && Max.z <= OuterMax.z;
}

// Whether bounds come within the margin of the reach box (in double).
bool WithinMargin(const Vec& Min, const Vec& Max, const vkr_CEngSpaceReach& Reach) {
  const double Lo[3] = {Min.x, Min.y, Min.z}, Hi[3] = {Max.x, Max.y, Max.z};
  const double RLo[3] = {Reach.m_Min.x, Reach.m_Min.y, Reach.m_Min.z};
  const double RHi[3] = {Reach.m_Max.x, Reach.m_Max.y, Reach.m_Max.z};
  double Edge = 0.0;
  for (int i = 0; i < 3; ++i) Edge = std::max(Edge, Hi[i] - Lo[i]);
  for (int i = 0; i < 3; ++i) {
    const double Pad =
        0x1p-20 * std::max(std::fabs(Lo[i]), std::fabs(Hi[i])) + 0x1p-16 * Edge + 0x1p-125;
    if (Lo[i] - Pad > RHi[i] || RLo[i] > Hi[i] + Pad) return false;
  }
  return true;
}

// What the interface promises a job with a reach, checked for the space's
// EnumReach and the view's, against the space's EnumPruned of the same job:
// the same entries taken in the same order; without m_BoundsByReach the
// calls are EnumPruned's with some left out; with it no bound test, and
// box tests in walk order, the ones EnumPruned did not make within the
// margin; never a box test inside the accepted bounds; a take follows the
// box test that said yes, or comes alone where the reach decides.
TEST_F(ViewTest, ReachWalksKeepTheirWrittenContract) {
  for (float Offset : {0.0f, 3.0e6f}) {
    SCOPED_TRACE(Offset);
    m_Entries.clear();
    std::mt19937 Rng(31);
    PlaceRandom(Rng, 800, Offset);
    vkr_CEngMiscSpaceView View;
    ASSERT_TRUE(View.Build(*Space()));
    std::set<const void*> EntryIds;
    for (vkr_CEngSpaceEntry* E : m_Entries) {
      EntryIds.insert(static_cast<const vkr_CEngMiscSpaceEntry*>(E));
    }
    auto IsEntry = [&](const void* Id) { return EntryIds.count(Id) != 0; };
    std::uniform_int_distribution<int> SizeExp(-4, 5);
    for (int q = 0; q < 48; ++q) {
      SCOPED_TRACE(q);
      const Vec Cen = RandomPos(Rng, Offset);
      const Vec Half(std::ldexp(1.0f, SizeExp(Rng)));
      const Vec Accept = q % 3 == 0 ? Vec(-1.0f) : Half * 0.5f;
      const vkr_CEngSpaceReach Reach{
          Cen - Half, Cen + Half, Cen - Accept,       Cen + Accept,       Cen,       -1.0f,
          q % 2 == 0, q % 4 < 2,  Cen - Half * 0.25f, Cen + Half * 0.25f, q % 8 == 1};
      // Unpruned: every entry in walk order.
      RuleJob Pruned(Reach), Unpruned(vkr_CEngSpaceReach{Vec(-3e38f), Vec(3e38f), Vec(1.0f),
                                                         Vec(-1.0f), Vec(0.0f), -1.0f, true});
      m_Space->EnumPruned(&Pruned);
      m_Space->EnumPruned(&Unpruned);
      const std::vector<const void*> WalkOrder = IdsOf(Only(Unpruned.m_Calls, 3));
      for (int Reader = 0; Reader < 2; ++Reader) {
        SCOPED_TRACE(Reader == 0 ? "space" : "view");
        RuleJob Job(Reach);
        vkr_CEngSpaceJob* Jobs[] = {&Job};
        if (Reader == 0) {
          m_Space->EnumReach(Jobs, &Reach, 1);
        } else {
          ASSERT_TRUE(View.EnumReach(Jobs, &Reach, 1));
        }
        EXPECT_EQ(Only(Job.m_Calls, 4), Only(Pruned.m_Calls, 4));
        EXPECT_TRUE(Only(Job.m_Calls, 1).empty());
        if (!Reach.m_BoundsByReach) {
          EXPECT_TRUE(IsSubsequence(Job.m_Calls, Pruned.m_Calls));
          // A leaf of several entries is asked by the leaf, as EnumPruned
          // asks first, and not again by its root entry.
          for (const RuleJob::Call& C : Only(Job.m_Calls, 2)) {
            const auto* E = static_cast<const vkr_CEngMiscSpaceEntry*>(C.m_Id);
            if (!IsEntry(E)) continue;
            const vkr_CEngMiscSpaceNode* N = vkr_CEngMiscSpaceProbe::EntryNode(E);
            EXPECT_FALSE(vkr_CEngMiscSpaceProbe::EntryParent(E) == nullptr && !N->m_BrLo &&
                         !N->m_BrHi);
          }
        } else {
          EXPECT_TRUE(Only(Job.m_Calls, 2).empty());
          const std::vector<RuleJob::Call> Asked = Only(Job.m_Calls, 3);
          const std::vector<const void*> AskedIds = IdsOf(Asked);
          EXPECT_TRUE(std::includes(WalkOrder.begin(), WalkOrder.end(), AskedIds.begin(),
                                    AskedIds.end(), [&](const void* a, const void* b) {
                                      return std::find(WalkOrder.begin(), WalkOrder.end(), a) <
                                             std::find(WalkOrder.begin(), WalkOrder.end(), b);
                                    }));
          const std::vector<RuleJob::Call> AskedBefore = Only(Pruned.m_Calls, 3);
          for (const RuleJob::Call& C : Asked) {
            if (std::find(AskedBefore.begin(), AskedBefore.end(), C) == AskedBefore.end()) {
              EXPECT_TRUE(WithinMargin(C.m_Min, C.m_Max, Reach));
            }
          }
        }
        for (std::size_t i = 0; i < Job.m_Calls.size(); ++i) {
          const RuleJob::Call& C = Job.m_Calls[i];
          if (C.m_Kind == 3) {
            EXPECT_FALSE(Holds(Reach.m_AcceptMin, Reach.m_AcceptMax, C.m_Min, C.m_Max));
          }
          if (C.m_Kind != 4 || (i > 0 && Job.m_Calls[i - 1].m_Kind == 3 &&
                                Job.m_Calls[i - 1].m_Id == C.m_Id && Job.m_Calls[i - 1].m_Answer)) {
            continue;
          }
          // Taken alone: inside the accepted bounds, or axis-aligned (or of
          // any rotation, where the reach says so) and meeting the aligned
          // bounds.
          Vec Pos, Ext, Min, Max;
          Quat Rot;
          static_cast<vkr_CEngSpaceEntry*>(const_cast<void*>(C.m_Id))->GetBox(Pos, Rot, Ext);
          vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
          const bool Aligned =
              Reach.m_AlignedByBounds &&
              (Reach.m_RotatedByBounds || (Rot.x == 0.0f && Rot.y == 0.0f && Rot.z == 0.0f)) &&
              vkr_TestOverlaps(Min, Max, Reach.m_AlignedMin, Reach.m_AlignedMax);
          EXPECT_TRUE(Aligned || Holds(Reach.m_AcceptMin, Reach.m_AcceptMax, Min, Max));
        }
      }
    }
  }
}

// A reach with m_RotatedByBounds has turned boxes whose bounds meet its
// aligned bounds taken without a box test, faces included, by the space's
// reach walk and by the view's (packed with m_BoundsByReach, binary
// without); without it they are asked. The aligned bounds end exactly where
// a box's bounds begin, near the origin and at 1e7, where the bounds round
// to whole units.
TEST_F(ViewTest, ReachesTakeTurnedBoxesByTheirBoundsWhereTheySaySo) {
  const Quat Turned(0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f));
  for (float Offset : {0.0f, 1.0e7f}) {
    SCOPED_TRACE(Offset);
    m_Entries.clear();
    for (int i = 0; i < 40; ++i)
      Add()->Appoint(Vec(Offset + float(i) * 3.0f, 0.0f, 0.0f), Turned, Vec(1.0f));
    vkr_CEngMiscSpaceView View;
    ASSERT_TRUE(View.Build(*Space()));
    Vec TouchMin, TouchMax;
    vkr_EngSpaceCalcBoxBounds(TouchMin, TouchMax, Vec(Offset + 60.0f, 0.0f, 0.0f), Turned,
                              Vec(1.0f));
    const Vec AlignedMin(Offset - 10.0f, -10.0f, -10.0f), AlignedMax(TouchMin.x, 1.0f, 1.0f);
    // The entries a job whose test is the bounds' overlap takes by them.
    std::set<const void*> Meeting;
    for (vkr_CEngSpaceEntry* E : m_Entries) {
      Vec Pos, Ext, Min, Max;
      Quat Rot;
      E->GetBox(Pos, Rot, Ext);
      vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
      if (vkr_TestOverlaps(Min, Max, AlignedMin, AlignedMax)) Meeting.insert(E);
    }
    EXPECT_EQ(Meeting.size(), 21u);
    for (bool Rotated : {false, true}) {
      for (bool ByReach : {false, true}) {
        SCOPED_TRACE(testing::Message() << Rotated << ByReach);
        const vkr_CEngSpaceReach Reach{Vec(Offset - 10.0f, -10.0f, -10.0f),
                                       Vec(Offset + 130.0f, 10.0f, 10.0f),
                                       Vec(1.0f),
                                       Vec(-1.0f),
                                       Vec(0.0f),
                                       -1.0f,
                                       ByReach,
                                       true,
                                       AlignedMin,
                                       AlignedMax,
                                       Rotated};
        for (int Reader = 0; Reader < 2; ++Reader) {
          RuleJob Job(Reach);
          vkr_CEngSpaceJob* Jobs[] = {&Job};
          if (Reader == 0) {
            m_Space->EnumReach(Jobs, &Reach, 1);
          } else {
            ASSERT_TRUE(View.EnumReach(Jobs, &Reach, 1));
          }
          EXPECT_EQ(Only(Job.m_Calls, 4).size(), 40u) << Reader;
          std::size_t AskedMeeting = 0;
          const std::vector<RuleJob::Call> Asked = Only(Job.m_Calls, 3);
          for (const RuleJob::Call& C : Asked) AskedMeeting += Meeting.count(C.m_Id);
          EXPECT_EQ(Asked.size(), Rotated ? 40u - Meeting.size() : 40u) << Reader;
          EXPECT_EQ(AskedMeeting, Rotated ? 0u : Meeting.size()) << Reader;
        }
      }
    }
  }
}

TEST_F(ViewTest, BatchRunsEachJobAsAlone) {
  std::mt19937 Rng(5);
  PlaceRandom(Rng, 200, 0.0f);
  vkr_CEngMiscSpaceView View;
  ASSERT_TRUE(View.Build(*Space()));
  for (bool Pruned : {false, true}) {
    std::vector<vkr_CTestTraceJob> Alone, Batched;
    for (std::uint64_t Seed = 0; Seed < 3; ++Seed) {
      Alone.emplace_back(Seed, 0.7);
      Batched.emplace_back(Seed, 0.7);
    }
    vkr_CEngSpaceJob* Jobs[] = {&Batched[0], nullptr, &Batched[1], &Batched[2]};
    EXPECT_TRUE(View.EnumBatch(Jobs, 4, Pruned));
    for (std::size_t i = 0; i < Alone.size(); ++i) {
      Pruned ? m_Space->EnumPruned(&Alone[i]) : m_Space->Enum(&Alone[i]);
      EXPECT_EQ(Batched[i].m_Hash, Alone[i].m_Hash) << Pruned << ' ' << i;
    }
  }
}

TEST_F(ViewTest, QueriesMatchBruteForce) {
  std::mt19937 Rng(9);
  PlaceRandom(Rng, 400, 0.0f);
  vkr_CEngMiscSpaceView View;
  ASSERT_TRUE(View.Build(*Space()));
  for (int q = 0; q < 20; ++q) {
    const Vec Cen = RandomPos(Rng, 0.0f);
    vkr_CTestBoxJob Job(Cen - Vec(8.0f), Cen + Vec(8.0f));
    ASSERT_TRUE(View.EnumPruned(&Job));
    std::vector<vkr_CEngSpaceEntry*> Want;
    for (vkr_CEngSpaceEntry* E : m_Entries) {
      if (!E->IsInserted()) continue;
      Vec Pos, Ext, Min, Max;
      Quat Rot;
      E->GetBox(Pos, Rot, Ext);
      vkr_TestWorldBox(Min, Max, Pos, Rot, Ext);
      if (vkr_TestOverlaps(Min, Max, Job.m_Min, Job.m_Max)) Want.push_back(E);
    }
    std::sort(Job.m_Taken.begin(), Job.m_Taken.end());
    std::sort(Want.begin(), Want.end());
    EXPECT_EQ(Job.m_Taken, Want);
  }
}

}  // namespace
