// Conventions of the nearest and sweep queries: the results documented for
// bad input, the order of ties, times of simple sweeps, and running a job
// again.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "query_walks.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

// A space with unit cubes at x = 0, 10, 20 and 30 on the x axis.
class RowOfCubes : public ::testing::Test {
 protected:
  RowOfCubes() : m_Space(vkr_EngMiscSpaceCreate()) {
    for (int i = 0; i < 4; ++i) {
      m_Cubes.push_back(m_Space->CreateEntry());
      m_Cubes.back()->Appoint(Vec(10.0f * float(i), 0.0f, 0.0f), kIdentity, Vec(1.0f));
    }
  }
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Cubes;
};

// A query over the row with bad or borderline input, and how many entries
// (or pairs) it must find.
struct BadInput {
  const char* m_Name;
  std::function<std::size_t(const vkr_CEngSpace&)> m_Run;
  std::size_t m_Expected;
};

std::size_t Nearest(const vkr_CEngSpace& Space, const Vec& Point, std::size_t Count,
                    float MaxDist) {
  vkr_CEngJobsNearestJob Job(Point, Count, MaxDist);
  Space.Enum(&Job);
  return Job.GetHits().size();
}

std::size_t Swept(const vkr_CEngSpace& Space, const vkr_CEngJobsSweep& Sweep) {
  vkr_CEngJobsSweepJob All(Sweep);
  vkr_CEngJobsSweepFirstJob First(Sweep);
  Space.Enum(&All);
  Space.Enum(&First);
  EXPECT_EQ(All.GetHits().empty(), First.GetHit().m_Entry == nullptr);
  return All.GetHits().size();
}

const BadInput kBadInputs[] = {
    {"NearestNanPoint", [](const vkr_CEngSpace& S) { return Nearest(S, Vec(NAN, 0, 0), 4, 100); },
     0},
    {"NearestInfPoint",
     [](const vkr_CEngSpace& S) { return Nearest(S, Vec(0, HUGE_VALF, 0), 4, 100); }, 0},
    {"NearestCountZero", [](const vkr_CEngSpace& S) { return Nearest(S, Vec(0.0f), 0, 100); }, 0},
    {"NearestNegativeMaxDist",
     [](const vkr_CEngSpace& S) { return Nearest(S, Vec(0.0f), 4, -1.0f); }, 0},
    {"NearestNanMaxDist", [](const vkr_CEngSpace& S) { return Nearest(S, Vec(0.0f), 4, NAN); }, 0},
    {"NearestMaxDistZeroInside",
     [](const vkr_CEngSpace& S) { return Nearest(S, Vec(0.5f), 4, 0.0f); }, 1},
    {"NearestMaxDistTouching",
     [](const vkr_CEngSpace& S) { return Nearest(S, Vec(5.0f, 0, 0), 4, 4.0f); }, 2},
    {"NearestCountBeyondSize",
     [](const vkr_CEngSpace& S) { return Nearest(S, Vec(0.0f), 1000000, HUGE_VALF); }, 4},
    {"SweepNanFrom",
     [](const vkr_CEngSpace& S) {
       return Swept(S, vkr_CEngJobsSweep::Sphere(Vec(NAN, 0, 0), Vec(30, 0, 0), 1));
     },
     0},
    {"SweepInfTo",
     [](const vkr_CEngSpace& S) {
       return Swept(S, vkr_CEngJobsSweep::Sphere(Vec(0.0f), Vec(HUGE_VALF, 0, 0), 1));
     },
     0},
    {"SweepNegativeRadius",
     [](const vkr_CEngSpace& S) {
       return Swept(S, vkr_CEngJobsSweep::Sphere(Vec(0.0f), Vec(30, 0, 0), -1));
     },
     0},
    {"SweepNanRadius",
     [](const vkr_CEngSpace& S) {
       return Swept(S, vkr_CEngJobsSweep::Sphere(Vec(0.0f), Vec(30, 0, 0), NAN));
     },
     0},
    {"SweepNanRotation",
     [](const vkr_CEngSpace& S) {
       return Swept(
           S, vkr_CEngJobsSweep::Box(Vec(0.0f), Quat(0, NAN, 0, 1), Vec(1.0f), Vec(30, 0, 0)));
     },
     0},
    {"SweepZeroLengthOverlapping",
     [](const vkr_CEngSpace& S) {
       return Swept(S, vkr_CEngJobsSweep::Sphere(Vec(5, 0, 0), Vec(5, 0, 0), 4));
     },
     2},
    {"SweepZeroLengthInGap",
     [](const vkr_CEngSpace& S) {
       return Swept(S, vkr_CEngJobsSweep::Box(Vec(5, 0, 0), kIdentity, Vec(1.0f), Vec(5, 0, 0)));
     },
     0},
    {"SweepRadiusZeroIsSegment",
     [](const vkr_CEngSpace& S) {
       return Swept(S, vkr_CEngJobsSweep::Sphere(Vec(-5, 1, 0), Vec(35, 1, 0), 0));
     },
     4},
    {"SweepZeroQuaternionIsPoint",
     [](const vkr_CEngSpace& S) {
       return Swept(S, vkr_CEngJobsSweep::Box(Vec(-5, 0, 0), Quat(0.0f), Vec(9.0f), Vec(15, 0, 0)));
     },
     2},
    {"PairsBetweenSameSpace",
     [](const vkr_CEngSpace& S) {
       std::vector<vkr_CEngJobsPair> Pairs;
       vkr_EngJobsFindPairsBetween(Pairs, S, S, 2);
       return Pairs.size();
     },
     0},
};

TEST_F(RowOfCubes, BadInputGetsTheDocumentedResult) {
  for (const BadInput& Case : kBadInputs) {
    EXPECT_EQ(Case.m_Run(*m_Space), Case.m_Expected) << Case.m_Name;
  }
}

TEST(EmptySpace, EveryQueryFindsNothing) {
  const vkr_CUtilPtr<vkr_CEngSpace> Empty = vkr_EngMiscSpaceCreate();
  const vkr_CUtilPtr<vkr_CEngSpace> Other = vkr_EngMiscSpaceCreate();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> Cube = Other->CreateEntry();
  Cube->Appoint(Vec(0.0f), kIdentity, Vec(1.0f));
  EXPECT_EQ(Nearest(*Empty, Vec(0.0f), 8, HUGE_VALF), 0u);
  EXPECT_EQ(Swept(*Empty, vkr_CEngJobsSweep::Sphere(Vec(-9.0f), Vec(9.0f), 1)), 0u);
  std::vector<vkr_CEngJobsPair> Pairs;
  vkr_EngJobsFindPairsBetween(Pairs, *Empty, *Other, 2);
  EXPECT_TRUE(Pairs.empty());
  vkr_EngJobsFindPairsBetween(Pairs, *Other, *Empty, 2);
  EXPECT_TRUE(Pairs.empty());
}

TEST_F(RowOfCubes, NearestAreSortedAndCutAtCount) {
  vkr_CEngJobsNearestJob Job(Vec(21.0f, 0.0f, 0.0f), 3);
  m_Space->Enum(&Job);
  const std::vector<vkr_CEngJobsNearHit> Hits = Job.GetHits();
  ASSERT_EQ(Hits.size(), 3u);
  EXPECT_EQ(Hits[0].m_Entry, m_Cubes[2].Get());
  EXPECT_EQ(Hits[0].m_Dist, 0.0f);  // on the face: inside counts as zero
  EXPECT_EQ(Hits[1].m_Entry, m_Cubes[3].Get());
  EXPECT_EQ(Hits[1].m_Dist, 8.0f);
  EXPECT_EQ(Hits[2].m_Entry, m_Cubes[1].Get());
  EXPECT_EQ(Hits[2].m_Dist, 10.0f);
  Job.Reset();
  EXPECT_TRUE(Job.GetHits().empty());
  // The hits read after a run are those of every run since the Reset.
  m_Space->Enum(&Job);
  EXPECT_EQ(Job.GetHits().size(), 3u);
  EXPECT_EQ(Job.GetHits()[0].m_Entry, m_Cubes[2].Get());
}

// Boxes at the same distance come in the order of their boxes, however the
// entries were created: three boxes around the query point, created in the
// two orders.
TEST(NearestTies, FollowTheBoxesNotTheEntries) {
  const Vec Centres[3] = {Vec(0.5f, 0, 0), Vec(-0.5f, 0, 0), Vec(0, 0.5f, 0)};
  for (const int Order : {0, 1}) {
    const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries(3);
    for (int k = 0; k < 3; ++k) {
      const int i = Order ? 2 - k : k;
      Entries[i] = Space->CreateEntry();
      Entries[i]->Appoint(Centres[i], kIdentity, Vec(1.0f));
    }
    vkr_CEngJobsNearestJob Job(Vec(0.0f), 2);
    Space->Enum(&Job);
    const std::vector<vkr_CEngJobsNearHit> Hits = Job.GetHits();
    ASSERT_EQ(Hits.size(), 2u);
    EXPECT_EQ(Hits[0].m_Entry, Entries[1].Get()) << "order " << Order;  // x = -0.5 first
    EXPECT_EQ(Hits[1].m_Entry, Entries[2].Get()) << "order " << Order;  // then x = 0, y = 0.5
  }
}

// Sweeps along the row: times of first contact as fractions of the motion.
struct SweepTimes {
  const char* m_Name;
  vkr_CEngJobsSweep m_Sweep;
  float m_First;  ///< time of the first cube touched
  std::size_t m_Count;
};

TEST_F(RowOfCubes, SweepTimesAlongTheRow) {
  const float Diag = 0.25f;  // a box turned by 45 degrees about z reaches sqrt(2) / 4 further
  const Quat Turned(0.0f, 0.0f, 0.38268343f, 0.92387953f);
  const SweepTimes Cases[] = {
      {"Sphere", vkr_CEngJobsSweep::Sphere(Vec(-10, 0, 0), Vec(30, 0, 0), 1), 8.0f / 40, 4},
      {"SphereStartsInside", vkr_CEngJobsSweep::Sphere(Vec(0.5f, 0, 0), Vec(30, 0, 0), 1), 0, 4},
      {"SpherePastAnEdge", vkr_CEngJobsSweep::Sphere(Vec(-10, 2, 2), Vec(30, 2, 2), 1.5f),
       // the sphere first touches the edge at y = z = 1: x offset sqrt(1.5^2 - 2)
       (9.0f - std::sqrt(0.25f)) / 40, 4},
      {"SphereMissesAbove", vkr_CEngJobsSweep::Sphere(Vec(-10, 2.01f, 0), Vec(30, 2.01f, 0), 1), 0,
       0},
      {"BoxFaceOn", vkr_CEngJobsSweep::Box(Vec(-10, 0, 0), kIdentity, Vec(Diag), Vec(30, 0, 0)),
       (9.0f - Diag) / 40, 4},
      {"BoxTurned", vkr_CEngJobsSweep::Box(Vec(-10, 0, 0), Turned, Vec(Diag), Vec(30, 0, 0)),
       (9.0f - Diag * std::sqrt(2.0f)) / 40, 4},
      {"BoxStopsShort",
       vkr_CEngJobsSweep::Box(Vec(-10, 0, 0), kIdentity, Vec(1.0f), Vec(-2.5f, 0, 0)), 0, 0},
  };
  for (const SweepTimes& Case : Cases) {
    vkr_CEngJobsSweepJob All(Case.m_Sweep);
    vkr_CEngJobsSweepFirstJob First(Case.m_Sweep);
    m_Space->Enum(&All);
    m_Space->Enum(&First);
    EXPECT_EQ(All.GetHits().size(), Case.m_Count) << Case.m_Name;
    if (Case.m_Count == 0) {
      EXPECT_EQ(First.GetHit().m_Entry, nullptr) << Case.m_Name;
      continue;
    }
    EXPECT_EQ(First.GetHit().m_Entry, m_Cubes[0].Get()) << Case.m_Name;
    EXPECT_NEAR(First.GetHit().m_Time, Case.m_First, 1e-6f) << Case.m_Name;
  }
}

// A first-hit job reset and run again after its hit left the space finds
// the next box, as a new job does: boxes A at x = 5 and B at x = 10.
TEST(FirstHitJobs, FindTheNextBoxAfterTheirHitLeftAndAReset) {
  const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> A = Space->CreateEntry(), B = Space->CreateEntry();
  A->Appoint(Vec(5, 0, 0), kIdentity, Vec(1.0f));
  B->Appoint(Vec(10, 0, 0), kIdentity, Vec(1.0f));
  vkr_CEngJobsRayClosestJob Ray(vkr_CEngJobsRay::FromSegment(Vec(0.0f), Vec(20, 0, 0)));
  vkr_CEngJobsSweepFirstJob Sweep(vkr_CEngJobsSweep::Sphere(Vec(0.0f), Vec(20, 0, 0), 0.5f));
  Space->Enum(&Ray);
  Space->Enum(&Sweep);
  EXPECT_EQ(Ray.GetHit().m_Entry, A.Get());
  EXPECT_EQ(Ray.GetHit().m_Dist, 4.0f);
  EXPECT_EQ(Sweep.GetHit().m_Entry, A.Get());
  EXPECT_EQ(Sweep.GetHit().m_Time, 0.175f);
  A = nullptr;  // destroyed, and so taken out
  Ray.Reset();
  Sweep.Reset();
  Space->Enum(&Ray);
  Space->Enum(&Sweep);
  EXPECT_EQ(Ray.GetHit().m_Entry, B.Get());
  EXPECT_EQ(Ray.GetHit().m_Dist, 9.0f);
  EXPECT_EQ(Sweep.GetHit().m_Entry, B.Get());
  EXPECT_EQ(Sweep.GetHit().m_Time, 0.425f);
}

// The nearest job orders its hits from what it copied during the run: an
// entry destroyed or moved afterwards changes nothing (and is not read, which
// AddressSanitizer would report).
TEST(NearestJob, ResultsStandAfterTheEntriesChange) {
  const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> A = Space->CreateEntry(), B = Space->CreateEntry();
  A->Appoint(Vec(0.0f), kIdentity, Vec(1.0f));
  B->Appoint(Vec(0.5f, 0, 0), kIdentity, Vec(1.0f));
  vkr_CEngJobsNearestJob Job(Vec(0.25f, 0, 0), 8);
  Space->Enum(&Job);
  const vkr_CEngSpaceEntry* const WasA = A.Get();
  B->Appoint(Vec(-9, 0, 0), kIdentity, Vec(1.0f));
  A = nullptr;
  const std::vector<vkr_CEngJobsNearHit> Hits = Job.GetHits();
  ASSERT_EQ(Hits.size(), 2u);
  EXPECT_EQ(Hits[0].m_Entry, WasA);  // equal distance 0: centre x = 0 before 0.5
  EXPECT_EQ(Hits[1].m_Entry, B.Get());
}

}  // namespace
