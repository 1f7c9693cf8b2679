// Every ready-made job against brute force on random scenes: oriented boxes
// with unit, non-unit and zero quaternions and negative half extents, some
// moved and some taken out, near the origin and at coordinates of 1e5 to
// 1e7. An entry must be found when the query hits its box shrunk by a small
// tolerance and may be found only when it hits the box grown by it; the
// tolerance (1e-9 of the coordinates) is far below a float's step, so a job
// that lost boxes to the rounding of the tree's bounds would fail. Some
// queries are built to graze a box by a fraction of a float step for
// exactly that. A fired assertion (the walk's consistency check) fails the
// test. Every query kind also has a reuse row: the job is run, the entries
// it found are moved, taken out or destroyed, and the job is reset and run
// again, which must agree with a new job and with brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "differential.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_view.h"

namespace {

class JobsDifferentialTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  const Kind& GetKind() const { return kKinds[std::get<0>(GetParam())]; }
  const Regime& GetRegime() const { return kRegimes[std::get<1>(GetParam())]; }

  void CheckQuery(const Scene& S, QueryCase& Q, Mode M);
  /// Checks the pairs of every entry, or only those with an entry in Moved.
  void CheckPairs(Scene& S, bool OnlyMoved);
  void CheckPairsBetween(const Scene& A, const Scene& B);

  /// Adds a failure, up to a few per test, so one fault does not flood the log.
  void Mismatch(const std::string& What) {
    if (++m_Mismatches <= 5) ADD_FAILURE() << What;
  }

  int m_Mismatches = 0;
};

// The order of pairs: boxes as given to Appoint, component by component,
// identical boxes by address.
bool IsBoxOrderBefore(const vkr_CEngSpaceEntry* a, const vkr_CEngSpaceEntry* b) {
  Vec PosA, ExtA, PosB, ExtB;
  Quat RotA, RotB;
  a->GetBox(PosA, RotA, ExtA);
  b->GetBox(PosB, RotB, ExtB);
  const float KeyA[10] = {PosA.x, PosA.y, PosA.z, RotA.x, RotA.y,
                          RotA.z, RotA.w, ExtA.x, ExtA.y, ExtA.z};
  const float KeyB[10] = {PosB.x, PosB.y, PosB.z, RotB.x, RotB.y,
                          RotB.z, RotB.w, ExtB.x, ExtB.y, ExtB.z};
  for (int i = 0; i < 10; ++i) {
    if (KeyA[i] != KeyB[i]) return KeyA[i] < KeyB[i];
  }
  return std::less<const void*>()(a, b);
}

// Distances come back as float: allow their rounding on top of the tolerance.
long double DistSlack(long double Dist, long double Tol) {
  return Tol + (std::isfinite(Dist) ? std::fabs(Dist) * 0x1p-23L : 0);
}

// The same entries in the same order, with the same distances.
bool SameHits(const std::vector<Hit>& a, const std::vector<Hit>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Hit& x, const Hit& y) {
    return x.m_Entry == y.m_Entry &&
           (x.m_Dist == y.m_Dist || (std::isnan(x.m_Dist) && std::isnan(y.m_Dist)));
  });
}

void JobsDifferentialTest::CheckQuery(const Scene& S, QueryCase& Q, Mode M) {
  const std::unique_ptr<QueryCase> Pruned = Q.Clone(), Ran = Q.Clone(), Viewed = Q.Clone();
  S.m_Space->Enum(&Q.Job());
  std::unordered_map<const vkr_CEngSpaceEntry*, float> Found;
  const std::vector<Hit> Hits = Q.Found();
  // The pruning walk and Run (for the ready-made queries the space's own
  // walk of their reach) find exactly what Enum found.
  S.m_Space->EnumPruned(&Pruned->Job());
  if (!SameHits(Pruned->Found(), Hits)) Mismatch("the pruning walk found otherwise");
  if (auto* Job = dynamic_cast<vkr_CEngJobsQueryJob*>(&Ran->Job())) Job->Run(*S.m_Space);
  if (auto* Job = dynamic_cast<vkr_CEngJobsNearestJob*>(&Ran->Job())) Job->Run(*S.m_Space);
  if (!SameHits(Ran->Found(), Hits)) Mismatch("Run found otherwise");
  // Run over a view of the space takes the view's copy of the same walk.
  vkr_CEngMiscSpaceView View;
  if (!View.Build(*static_cast<vkr_CEngMiscSpace*>(S.m_Space.Get()))) Mismatch("no view built");
  bool Current = true;
  if (auto* Job = dynamic_cast<vkr_CEngJobsQueryJob*>(&Viewed->Job())) Current = Job->Run(View);
  if (auto* Job = dynamic_cast<vkr_CEngJobsNearestJob*>(&Viewed->Job())) Current = Job->Run(View);
  if (!Current || !SameHits(Viewed->Found(), Hits)) Mismatch("Run over a view found otherwise");
  for (const Hit& H : Hits) {
    if (!Found.emplace(H.m_Entry, H.m_Dist).second) Mismatch("an entry was delivered twice");
  }
  // A job that keeps only the nearest few returns them in order; once full,
  // it may leave out what lies beyond the farthest it kept.
  const bool Limited = Q.Count() != std::numeric_limits<std::size_t>::max();
  const bool Full = Hits.size() >= Q.Count();
  if (Hits.size() > Q.Count()) Mismatch("more entries than asked for");
  for (std::size_t h = 1; Limited && h < Hits.size(); ++h) {
    if (Hits[h].m_Dist < Hits[h - 1].m_Dist) Mismatch("nearest entries out of order");
  }
  const long double Farthest = Hits.empty() ? kInf : Hits.back().m_Dist;
  long double NearestHi = kInf, NearestLo = kInf;
  bool AnyMust = false;
  for (std::size_t i = 0; i < S.m_Items.size(); ++i) {
    const Item& It = S.m_Items[i];
    const auto F = Found.find(It.m_Entry.Get());
    const bool IsFound = F != Found.end();
    if (!It.m_Inserted) {
      if (IsFound) Mismatch("entry " + std::to_string(i) + " is not in the space but was found");
      continue;
    }
    const Judgement J = Q.Judge(It.m_Box, S.m_Tol);
    if (J.m_May) NearestLo = std::min(NearestLo, J.m_DistLo);
    if (J.m_Must) {
      AnyMust = true;
      NearestHi = std::min(NearestHi, J.m_DistHi);
    }
    if (IsFound && !J.m_May) Mismatch("entry " + std::to_string(i) + " was found but is missed");
    const bool Beyond = Full && J.m_DistHi + DistSlack(J.m_DistHi, S.m_Tol) >= Farthest;
    if (M == Mode::kEach && J.m_Must && !IsFound && !Beyond) {
      Mismatch("entry " + std::to_string(i) + " is hit but was not found");
    }
    if (IsFound && !std::isnan(F->second)) {
      const long double d = F->second;
      if (d < J.m_DistLo - DistSlack(J.m_DistLo, S.m_Tol) ||
          (J.m_Must && d > J.m_DistHi + DistSlack(J.m_DistHi, S.m_Tol))) {
        std::ostringstream Msg;
        Msg << "entry " << i << " found at distance " << d << ", expected within [" << J.m_DistLo
            << ", " << J.m_DistHi << "]";
        Mismatch(Msg.str());
      }
    }
  }
  if (M == Mode::kNearest) {
    if (AnyMust && Found.empty()) Mismatch("the ray hits a box but the closest job found none");
    for (const auto& [Entry, Dist] : Found) {
      if (Dist < NearestLo - DistSlack(NearestLo, S.m_Tol) ||
          Dist > NearestHi + DistSlack(NearestHi, S.m_Tol)) {
        std::ostringstream Msg;
        Msg << "closest hit at " << Dist << ", nearest box entered within [" << NearestLo << ", "
            << NearestHi << "]";
        Mismatch(Msg.str());
      }
    }
  }
}

void JobsDifferentialTest::CheckPairs(Scene& S, bool OnlyMoved) {
  std::vector<vkr_CEngJobsPair> Pairs;
  std::set<const void*> MovedSet;
  if (OnlyMoved) {
    // An entry at the world origin, where entries taken out keep their zero
    // box: a helper that queried with those boxes would pair them with it.
    Item AtOrigin;
    AtOrigin.m_Entry = S.m_Space->CreateEntry();
    AtOrigin.m_Entry->Appoint(Vec(0.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
    AtOrigin.m_Inserted = true;
    AtOrigin.m_Box = vkr_COracleBox::FromEntry(Vec(0.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
    S.m_Items.push_back(std::move(AtOrigin));
    // A quarter of the entries, taken out ones among them, one listed twice.
    std::vector<vkr_CEngSpaceEntry*> Moved;
    for (const Item& It : S.m_Items) {
      if (S.Pick(4) == 0) Moved.push_back(It.m_Entry.Get());
    }
    Moved.push_back(Moved.front());
    MovedSet.insert(Moved.begin(), Moved.end());
    vkr_EngJobsFindMovedPairs(Pairs, *S.m_Space, Moved.data(), Moved.size(), 2);
  } else {
    vkr_EngJobsFindPairs(Pairs, *S.m_Space, 2);
  }
  std::set<std::pair<const void*, const void*>> Found;
  for (const vkr_CEngJobsPair& P : Pairs) {
    if (!IsBoxOrderBefore(P.m_First, P.m_Second)) Mismatch("pair not in the order of boxes");
    if (!Found.emplace(P.m_First, P.m_Second).second) Mismatch("a pair was delivered twice");
  }
  std::vector<const Item*> In;
  for (const Item& It : S.m_Items) {
    if (It.m_Inserted) In.push_back(&It);
  }
  std::sort(In.begin(), In.end(), [](const Item* a, const Item* b) {
    return IsBoxOrderBefore(a->m_Entry.Get(), b->m_Entry.Get());
  });
  std::size_t Expected = 0;
  for (std::size_t i = 0; i < In.size(); ++i) {
    for (std::size_t j = i + 1; j < In.size(); ++j) {
      if (OnlyMoved && !MovedSet.count(In[i]->m_Entry.Get()) &&
          !MovedSet.count(In[j]->m_Entry.Get())) {
        continue;
      }
      const vkr_COracleBox &A = In[i]->m_Box, &B = In[j]->m_Box;
      // Spheres around the grown boxes rule out most pairs cheaply.
      const LVec D = A.m_Cen - B.m_Cen;
      const long double Reach = std::sqrt(vkr_OracleDot(A.m_Half, A.m_Half)) +
                                std::sqrt(vkr_OracleDot(B.m_Half, B.m_Half)) + 4 * S.m_Tol;
      const bool Near = vkr_OracleDot(D, D) <= Reach * Reach;
      const bool May = Near && vkr_OracleOverlap(A.Grown(S.m_Tol), B.Grown(S.m_Tol));
      const bool Must = May && vkr_OracleOverlap(A.Grown(-S.m_Tol), B.Grown(-S.m_Tol));
      const bool IsFound = Found.count({In[i]->m_Entry.Get(), In[j]->m_Entry.Get()}) != 0;
      Expected += IsFound;
      if (Must && !IsFound) Mismatch("overlapping pair not found");
      if (IsFound && !May) Mismatch("separate pair found");
    }
  }
  EXPECT_EQ(Expected, Pairs.size()) << "pairs of entries that are not in the space";
}

void JobsDifferentialTest::CheckPairsBetween(const Scene& A, const Scene& B) {
  std::vector<vkr_CEngJobsPair> Pairs;
  vkr_EngJobsFindPairsBetween(Pairs, *A.m_Space, *B.m_Space, 3);
  std::set<std::pair<const void*, const void*>> Found;
  for (const vkr_CEngJobsPair& P : Pairs) {
    if (!Found.emplace(P.m_First, P.m_Second).second) Mismatch("a pair was delivered twice");
  }
  std::size_t Expected = 0;
  for (const Item& Ia : A.m_Items) {
    for (const Item& Ib : B.m_Items) {
      if (!Ia.m_Inserted || !Ib.m_Inserted) continue;
      const vkr_COracleBox &Ba = Ia.m_Box, &Bb = Ib.m_Box;
      const LVec D = Ba.m_Cen - Bb.m_Cen;
      const long double Reach = std::sqrt(vkr_OracleDot(Ba.m_Half, Ba.m_Half)) +
                                std::sqrt(vkr_OracleDot(Bb.m_Half, Bb.m_Half)) + 4 * A.m_Tol;
      const bool Near = vkr_OracleDot(D, D) <= Reach * Reach;
      const bool May = Near && vkr_OracleOverlap(Ba.Grown(A.m_Tol), Bb.Grown(A.m_Tol));
      const bool Must = May && vkr_OracleOverlap(Ba.Grown(-A.m_Tol), Bb.Grown(-A.m_Tol));
      const bool IsFound = Found.count({Ia.m_Entry.Get(), Ib.m_Entry.Get()}) != 0;
      Expected += IsFound;
      if (Must && !IsFound) Mismatch("overlapping pair not found");
      if (IsFound && !May) Mismatch("separate pair found");
    }
  }
  EXPECT_EQ(Expected, Pairs.size()) << "pairs of entries that are not in the spaces";
}

TEST_P(JobsDifferentialTest, AgreesWithBruteForce) {
  const Kind& K = GetKind();
  const unsigned Base =
      1000u * unsigned(std::get<0>(GetParam())) + 10u * unsigned(std::get<1>(GetParam()));
  for (unsigned SceneIndex = 0; SceneIndex < 2; ++SceneIndex) {
    Scene S(GetRegime(), Base + SceneIndex);
    if (K.m_Mode == Mode::kPairs || K.m_Mode == Mode::kMovedPairs) {
      CheckPairs(S, K.m_Mode == Mode::kMovedPairs);
      continue;
    }
    if (K.m_Mode == Mode::kPairsBetween) {
      CheckPairsBetween(S, Scene(GetRegime(), Base + 500 + SceneIndex));
      continue;
    }
    for (int q = 0; q < kQueriesPerScene; ++q) {
      std::unique_ptr<QueryCase> Q = K.m_Make(S);
      CheckQuery(S, *Q, K.m_Mode);
    }
  }
}

// Reuse: a job run, its entries moved, taken out or destroyed, and the job
// reset and run again must answer as a new job does, and as brute force
// does. Before the reset, its results read after the changes must be those
// read right after the run: reading them touches no entry (a destroyed one
// would show under AddressSanitizer).
class JobsReuseTest : public JobsDifferentialTest {};

std::set<const vkr_CEngSpaceEntry*> EntriesOf(const std::vector<Hit>& Hits) {
  std::set<const vkr_CEngSpaceEntry*> Entries;
  for (const Hit& H : Hits) Entries.insert(H.m_Entry);
  return Entries;
}

TEST_P(JobsReuseTest, RunAgainAfterResetAgreesWithANewJob) {
  const Kind& K = GetKind();
  Scene S(GetRegime(), 1000u * unsigned(std::get<0>(GetParam())) + 7u);
  for (int q = 0; q < kQueriesPerScene / 4; ++q) {
    // The same query twice, from the same random numbers and scene.
    const std::mt19937 Before = S.m_Rng;
    const std::unique_ptr<QueryCase> Used = K.m_Make(S);
    S.m_Rng = Before;
    const std::unique_ptr<QueryCase> Fresh = K.m_Make(S);
    S.m_Space->Enum(&Used->Job());
    const std::vector<Hit> First = Used->Found();
    S.Disturb(EntriesOf(First));
    if (!SameHits(Used->Found(), First)) Mismatch("results changed with the entries after the run");
    Used->Reset();
    CheckQuery(S, *Used, K.m_Mode);
    S.m_Space->Enum(&Fresh->Job());
    if (!SameHits(Used->Found(), Fresh->Found())) Mismatch("a reset job differs from a new one");
  }
}

std::vector<int> QueryKinds() {
  std::vector<int> Kinds;
  for (int k = 0; k < int(kKindCount); ++k) {
    if (kKinds[k].m_Make) Kinds.push_back(k);
  }
  return Kinds;
}

std::string ParamName(const ::testing::TestParamInfo<std::tuple<int, int>>& Info) {
  return std::string(kKinds[std::get<0>(Info.param)].m_Name) + "_" +
         kRegimes[std::get<1>(Info.param)].m_Name;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, JobsDifferentialTest,
                         ::testing::Combine(::testing::Range(0, int(kKindCount)),
                                            ::testing::Range(0, int(std::size(kRegimes)))),
                         ParamName);

INSTANTIATE_TEST_SUITE_P(AllQueries, JobsReuseTest,
                         ::testing::Combine(::testing::ValuesIn(QueryKinds()),
                                            ::testing::Range(0, int(std::size(kRegimes)))),
                         ParamName);

}  // namespace
