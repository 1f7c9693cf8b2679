// The read-only view against the space it copies: on random trees, near the
// origin and far from it, a job answering at random must see the same calls
// with the same arguments from the view as from the space, in each walk; any
// change of the space makes the view stale, and a stale view calls nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "space_fixture.h"
#include "space_probe.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space_view.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

// Folds every call, its Id, the bits of all its arguments and its answer
// into a hash. Answers are drawn at random from a seed, one per call, so two
// walks that make the same calls get the same answers. The bound test right
// after an accepted box is the consistency check and must accept.
class RandomTraceJob : public vkr_CEngSpaceJob {
 public:
  RandomTraceJob(std::uint64_t Seed, double Accept) : m_Rng(Seed), m_Accept(Accept) {}

  bool PreferFirst(const Vec& Min1, const Vec& Max1, const Vec& Min2, const Vec& Max2) override {
    Fold(1, nullptr, Min1, Max1);
    Fold(1, nullptr, Min2, Max2);
    return Answer(1, 0.5);
  }
  bool CheckBound(const void* Id, const Vec& Min, const Vec& Max) override {
    Fold(2, Id, Min, Max);
    if (Id == m_Accepted) {
      m_Accepted = nullptr;
      return Answer(2, 1.0);
    }
    return Answer(2, m_Accept);
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const Vec& Pos, const Quat& Rot,
                const Vec& Ext) override {
    Fold(3, Entry, Pos, Ext);
    Fold(3, nullptr, Vec(Rot.x, Rot.y, Rot.z), Vec(Rot.w, 0.0f, 0.0f));
    const bool Take = Answer(3, m_Accept);
    // The check names the entry as the walk knows it, the module's class.
    m_Accepted =
        Take ? static_cast<const void*>(static_cast<vkr_CEngMiscSpaceEntry*>(Entry)) : nullptr;
    return Take;
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    Fold(4, Entry, Vec(0.0f), Vec(0.0f));
    m_Accepted = nullptr;
    m_Taken.push_back(Entry);
  }

  std::uint64_t m_Hash = 0;
  std::size_t m_Calls = 0;
  std::vector<vkr_CEngSpaceEntry*> m_Taken;

 private:
  bool Answer(int Kind, double Accept) {
    const bool Yes = std::uniform_real_distribution<double>(0.0, 1.0)(m_Rng) < Accept;
    Mix(static_cast<std::uint64_t>(Kind * 2 + Yes));
    return Yes;
  }
  void Fold(int Kind, const void* Id, const Vec& A, const Vec& B) {
    ++m_Calls;
    Mix(static_cast<std::uint64_t>(Kind));
    Mix(reinterpret_cast<std::uintptr_t>(Id));
    for (float F : {A.x, A.y, A.z, B.x, B.y, B.z}) {
      std::uint32_t Bits;
      std::memcpy(&Bits, &F, sizeof Bits);
      Mix(Bits);
    }
  }
  void Mix(std::uint64_t V) { m_Hash = (m_Hash ^ V) * 0x100000001b3ull + (m_Hash >> 29); }

  std::mt19937_64 m_Rng;
  double m_Accept;
  const void* m_Accepted = nullptr;
};

// The three walks, each of the space and of the view, run with one job.
struct Walk {
  const char* m_Name;
  std::function<void(vkr_CEngSpace&, vkr_CEngSpaceJob*)> m_Space;
  std::function<bool(const vkr_CEngMiscSpaceView&, vkr_CEngSpaceJob*)> m_View;
};

const Walk kWalks[] = {
    {"Enum", [](vkr_CEngSpace& S, vkr_CEngSpaceJob* J) { S.Enum(J); },
     [](const vkr_CEngMiscSpaceView& V, vkr_CEngSpaceJob* J) { return V.Enum(J); }},
    {"EnumPruned", [](vkr_CEngSpace& S, vkr_CEngSpaceJob* J) { S.EnumPruned(J); },
     [](const vkr_CEngMiscSpaceView& V, vkr_CEngSpaceJob* J) { return V.EnumPruned(J); }},
    {"EnumBatch",
     [](vkr_CEngSpace& S, vkr_CEngSpaceJob* J) {
       vkr_CEngSpaceJob* Jobs[] = {J, nullptr};
       S.EnumBatch(Jobs, 2, true);
     },
     [](const vkr_CEngMiscSpaceView& V, vkr_CEngSpaceJob* J) {
       vkr_CEngSpaceJob* Jobs[] = {nullptr, J};
       return V.EnumBatch(Jobs, 2, true);
     }},
};

// Keeps the bytes of a snapshot.
class ByteSink : public vkr_CEngSpaceSink {
 public:
  bool Write(const void* Data, std::size_t Size) override {
    const unsigned char* In = static_cast<const unsigned char*>(Data);
    m_Bytes.insert(m_Bytes.end(), In, In + Size);
    return true;
  }
  std::vector<unsigned char> m_Bytes;
};

class ViewTest : public vkr_CTestSpaceFixture {
 protected:
  vkr_CEngSpaceEntry* Add() {
    m_Entries.push_back(m_Space->CreateEntry());
    return m_Entries.back();
  }
  Vec RandomPos(std::mt19937& Rng, float Offset) {
    std::uniform_real_distribution<float> Coord(-50.0f, 50.0f);
    return Vec(Offset + Coord(Rng), Offset + Coord(Rng), Coord(Rng));
  }
  // Boxes of sizes over four orders of magnitude, a few rotated, some in
  // clumps that share a node, then a shuffle of moves and extractions, so
  // that entry trees of every shape turn up.
  void PlaceRandom(std::mt19937& Rng, std::size_t Cnt, float Offset) {
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    for (std::size_t i = 0; i < Cnt; ++i) {
      const Vec Pos = i % 4 == 3 ? m_Clump : RandomPos(Rng, Offset);
      if (i % 16 == 0) m_Clump = Pos;
      const float Size = std::pow(10.0f, Unit(Rng) * 4.0f - 2.0f);
      Quat Rot(0.0f, 0.0f, 0.0f, 1.0f);
      if (i % 3 == 0) Rot = Quat(0.0f, std::sin(Unit(Rng)), 0.0f, std::cos(Unit(Rng)));
      Add()->Appoint(Pos, Rot, Vec(Size, Size * 0.5f, Size * 2.0f));
    }
    for (std::size_t i = 0; i < Cnt / 4; ++i) {
      vkr_CEngSpaceEntry* E = m_Entries[Rng() % m_Entries.size()];
      if (i % 3 == 0) {
        E->Extract();
      } else {
        E->Appoint(RandomPos(Rng, Offset), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(0.5f));
      }
    }
  }
  // Runs every walk of the space and of View with random answers: equal
  // hashes, call counts and deliveries.
  void ExpectSameWalks(const vkr_CEngMiscSpaceView& View, std::uint64_t Seed) {
    for (const Walk& W : kWalks) {
      for (double Accept : {1.0, 0.9, 0.6}) {
        RandomTraceJob FromSpace(Seed, Accept), FromView(Seed, Accept);
        W.m_Space(*m_Space, &FromSpace);
        EXPECT_TRUE(W.m_View(View, &FromView)) << W.m_Name;
        EXPECT_EQ(FromView.m_Calls, FromSpace.m_Calls) << W.m_Name << ' ' << Accept;
        EXPECT_EQ(FromView.m_Hash, FromSpace.m_Hash) << W.m_Name << ' ' << Accept;
        EXPECT_EQ(FromView.m_Taken, FromSpace.m_Taken) << W.m_Name << ' ' << Accept;
      }
    }
  }

  Vec m_Clump{0.0f};
};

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
    std::vector<RandomTraceJob> FromSpace, FromView;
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
        RandomTraceJob FromSpace(q, 0.7), FromView(q, 0.7);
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
    std::vector<RandomTraceJob> Alone, Batched;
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

TEST_F(ViewTest, EveryChangeMakesItStaleAndARebuildCurrent) {
  struct Case {
    const char* m_Name;
    bool m_Changes;
    std::function<void()> m_Do;
  };
  const Quat Id(0.0f, 0.0f, 0.0f, 1.0f);
  const Case kCases[] = {
      {"move", true, [&]() { m_Entries[0]->Appoint(Vec(9.0f), Id, Vec(1.0f)); }},
      {"appoint to the same box", true,
       [&]() {
         Vec Pos, Ext;
         Quat Rot;
         m_Entries[1]->GetBox(Pos, Rot, Ext);
         m_Entries[1]->Appoint(Pos, Rot, Ext);
       }},
      {"insert", true, [&]() { Add()->Appoint(Vec(3.0f), Id, Vec(1.0f)); }},
      {"extract", true, [&]() { m_Entries[2]->Extract(); }},
      {"non-finite appoint", true, [&]() { m_Entries[3]->Appoint(Vec(NAN), Id, Vec(1.0f)); }},
      {"extract all", true, [&]() { m_Space->ExtractAll(); }},
      {"appoint batch", true,
       [&]() {
         vkr_CEngSpaceEntry* Entries[] = {m_Entries[4]};
         const Vec Pos[] = {Vec(-4.0f)}, Ext[] = {Vec(0.5f)};
         const Quat Rot[] = {Id};
         m_Space->AppointBatch(Entries, Pos, Rot, Ext, 1);
       }},
      {"destroy an inserted entry", true, [&]() { m_Entries.pop_back(); }},
      {"restore the same tree", true,
       [&]() {
         std::vector<vkr_CEngSpaceEntry*> List(m_Entries.begin(), m_Entries.end());
         ByteSink Sink;
         const char* Fault = nullptr;
         ASSERT_TRUE(m_Space->Save(Fault, &Sink, List.data(), List.size())) << Fault;
         ASSERT_TRUE(m_Space->Restore(Fault, Sink.m_Bytes.data(), Sink.m_Bytes.size(), List.data(),
                                      List.size()))
             << Fault;
       }},
      {"save", false,
       [&]() {
         std::vector<vkr_CEngSpaceEntry*> List(m_Entries.begin(), m_Entries.end());
         ByteSink Sink;
         const char* Fault = nullptr;
         ASSERT_TRUE(m_Space->Save(Fault, &Sink, List.data(), List.size())) << Fault;
       }},
      {"set a user", false, [&]() { m_Entries[0]->SetUser(nullptr); }},
      {"create an entry", false, [&]() { Add(); }},
      {"extract an entry not inserted", false,
       [&]() {
         vkr_CEngSpaceEntry* E = Add();
         E->Extract();
         E->Appoint(Vec(NAN), Id, Vec(1.0f));
       }},
  };
  for (const Case& C : kCases) {
    SCOPED_TRACE(C.m_Name);
    m_Entries.clear();
    std::mt19937 Rng(3);
    PlaceRandom(Rng, 40, 0.0f);
    for (int i = 0; i < 5; ++i) Add()->Appoint(Vec(float(i)), Id, Vec(1.0f));
    vkr_CEngMiscSpaceView View;
    ASSERT_TRUE(View.Build(*Space()));
    C.m_Do();
    EXPECT_EQ(View.IsCurrent(), !C.m_Changes);
    if (C.m_Changes) {
      vkr_CTestRecordJob Job;
      vkr_CEngSpaceJob* Jobs[] = {&Job};
      EXPECT_FALSE(View.Enum(&Job));
      EXPECT_FALSE(View.EnumPruned(&Job));
      EXPECT_FALSE(View.EnumBatch(Jobs, 1, false));
      const vkr_CEngSpaceReach Reach{Vec(-1e9f), Vec(1e9f), Vec(1.0f), Vec(-1.0f),
                                     Vec(0.0f),  -1.0f,     false};
      EXPECT_FALSE(View.EnumReach(Jobs, &Reach, 1));
      EXPECT_TRUE(Job.m_Calls.empty());
    }
    ASSERT_TRUE(View.Build(*Space()));
    EXPECT_TRUE(View.IsCurrent());
    ExpectSameWalks(View, 11);
  }
}

TEST_F(ViewTest, EmptySpacesAndUnbuiltViews) {
  vkr_CEngMiscSpaceView View;
  vkr_CTestRecordJob Job;
  vkr_CEngSpaceJob* Jobs[] = {&Job};
  const vkr_CEngSpaceReach Reach{Vec(-1e9f), Vec(1e9f), Vec(-1e9f), Vec(1e9f),
                                 Vec(0.0f),  -1.0f,     true};
  EXPECT_FALSE(View.IsCurrent());
  EXPECT_FALSE(View.Enum(&Job));
  EXPECT_FALSE(View.EnumReach(Jobs, &Reach, 1));
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_TRUE(View.IsCurrent());
  EXPECT_TRUE(View.Enum(&Job));
  EXPECT_TRUE(View.EnumPruned(&Job));
  EXPECT_TRUE(View.EnumReach(Jobs, &Reach, 1));
  EXPECT_EQ(View.GetNodeCnt(), 0u);
  EXPECT_TRUE(Job.m_Calls.empty());
  // A space emptied by extraction is empty for its view too.
  Add()->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
  EXPECT_FALSE(View.IsCurrent());
  m_Entries[0]->Extract();
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_TRUE(View.Enum(&Job));
  EXPECT_TRUE(Job.m_Calls.empty());
  View.Clear();
  EXPECT_FALSE(View.IsCurrent());
  EXPECT_FALSE(View.Enum(&Job));
}

TEST_F(ViewTest, FailsCleanlyWithoutMemory) {
  std::mt19937 Rng(2);
  PlaceRandom(Rng, 300, 0.0f);
  vkr_CEngMiscSpaceView View;
  vkr_CTestAllocProbe Probe;
  for (std::size_t Skip : {0, 1, 2, 5}) {
    Probe.FailFrom(Skip, vkr_CTestAllocProbe::kForever);
    EXPECT_FALSE(View.Build(*Space())) << Skip;
    EXPECT_FALSE(View.IsCurrent());
    Probe.Heal();
  }
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_GT(Probe.GetRequestCountFrom("eng_misc_space_view_arrays.h"), 0u);
  View.Clear();
  EXPECT_EQ(Probe.GetOutstanding(), 0u);
}

// The copy, the packed nodes and the scratch of the packing keep their room:
// building again a view of a tree of the same shape takes nothing from the
// allocator, also after moves that kept the shape.
TEST_F(ViewTest, RebuildingAtTheSameSizeAllocatesNothing) {
  std::mt19937 Rng(8);
  PlaceRandom(Rng, 2000, 0.0f);
  vkr_CEngMiscSpaceView View;
  ASSERT_TRUE(View.Build(*Space()));
  vkr_CTestAllocProbe Probe;
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_EQ(Probe.GetRequestCount(), 0u);
  // Every entry moved by a hair: the view is stale, the tree's shape the same.
  for (vkr_CEngSpaceEntry* E : m_Entries) {
    if (!E->IsInserted()) continue;
    Vec Pos, Ext;
    Quat Rot;
    E->GetBox(Pos, Rot, Ext);
    E->Appoint(Pos, Rot, Ext * 0.999f);
  }
  ASSERT_FALSE(View.IsCurrent());
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_EQ(Probe.GetRequestCount(), 0u);
  EXPECT_TRUE(View.IsCurrent());
}

TEST(ViewLifetimeTest, TheViewKeepsItsSpaceAlive) {
  auto View = std::make_unique<vkr_CEngMiscSpaceView>();
  {
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = Space->CreateEntry();
    Entry->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
    ASSERT_TRUE(View->Build(*static_cast<vkr_CEngMiscSpace*>(Space.Get())));
  }
  // The entry took itself out as it went, and the view is the space's last
  // holder: stale, and safe to ask.
  vkr_CTestRecordJob Job;
  EXPECT_FALSE(View->IsCurrent());
  EXPECT_FALSE(View->Enum(&Job));
  EXPECT_TRUE(Job.m_Calls.empty());
  View.reset();
}

}  // namespace
