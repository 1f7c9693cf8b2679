// Conventions of the nearest, sweep and pair queries: the results documented
// for bad input, the order of ties, times of simple sweeps, the symmetry of
// the pair test and the order of pairs, the rounding allowance of touching at
// every size, and running a job again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "oracle.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_view.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

const Quat kIdentity(0.0f, 0.0f, 0.0f, 1.0f);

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

// Boxes that touch exactly, with zero half extents and turned frames, where
// the separating axes of one frame see rounding noise the other does not: the
// pair test must find them touching in both argument orders, near the origin
// and at 1e7.
struct TouchingPair {
  const char* m_Name;
  Vec m_PosA;
  Quat m_RotA;
  Vec m_ExtA;
  Vec m_PosB;
  Quat m_RotB;
  Vec m_ExtB;
};

TEST(BoxesOverlap, IsSymmetricAndFindsExactTouching) {
  const Quat Odd(0.707321525f, -0.600764692f, -0.0790549368f, -0.364044428f);
  const Quat Turned(0.1f, 0.7f, -0.3f, 0.64031243f);
  const TouchingPair Cases[] = {
      {"PointOnAFlatBox", Vec(0.0f), kIdentity, Vec(0, 9.614604f, 6.09524536f), Vec(0, 8, 4.25f),
       Odd, Vec(0.0f)},
      {"PointOnAnEdge", Vec(0.0f), kIdentity, Vec(1, 2, 3), Vec(1, 2, 0.5f), Turned, Vec(0.0f)},
      {"PointOnACorner", Vec(0.0f), kIdentity, Vec(1, 2, 3), Vec(1, 2, 3), Odd, Vec(0.0f)},
      {"PointOnAPoint", Vec(0, 4, 0), Turned, Vec(0.0f), Vec(0, 4, 0), Odd, Vec(0.0f)},
      {"FlatBoxesEdgeToEdge", Vec(0.0f), kIdentity, Vec(0, 1, 1), Vec(0, 2, 0), Quat(1, 0, 0, 0),
       Vec(0, 1, 1)},
      {"TurnedFlatBoxOnAPoint", Vec(3, 0, 0), Odd, Vec(0, 2, 2), Vec(3, 0, 0), Turned, Vec(0.0f)},
  };
  for (const TouchingPair& C : Cases) {
    for (const float Offset : {0.0f, 1e7f}) {
      const vkr_CEngJobsBox A =
          vkr_CEngJobsBox::FromEntry(C.m_PosA + Vec(Offset), C.m_RotA, C.m_ExtA);
      const vkr_CEngJobsBox B =
          vkr_CEngJobsBox::FromEntry(C.m_PosB + Vec(Offset), C.m_RotB, C.m_ExtB);
      EXPECT_TRUE(vkr_EngJobsBoxesOverlap(A, B)) << C.m_Name << " at " << Offset;
      EXPECT_TRUE(vkr_EngJobsBoxesOverlap(B, A)) << C.m_Name << " at " << Offset;
    }
  }
}

// Random exact touching: a point box, turned any way, on a face, an edge or
// a corner of an axis-aligned box (flat ones among them), all coordinates on
// a grid (of 1/64 near the origin, of 1 at 1e7) so that the contact is exact
// in float. Both orders must find it.
TEST(BoxesOverlap, FindsRandomExactTouchingInBothOrders) {
  std::mt19937 Rng(5);
  auto Int = [&](int Range) { return int(Rng() % (2 * Range + 1)) - Range; };
  for (int k = 0; k < 2000; ++k) {
    const float Offset = k % 2 ? 1e7f : 0.0f, Unit = k % 2 ? 1.0f : 1.0f / 64;
    int Cen[3], Half[3], Point[3];
    for (int i = 0; i < 3; ++i) {
      Cen[i] = Int(256);
      Half[i] = i == 0 && Rng() % 3 == 0 ? 0 : std::abs(Int(128));
      // On a face plane along this axis, or anywhere between them.
      const unsigned Roll = Rng() % 3;
      Point[i] = Cen[i] + (Roll == 0 ? Half[i] : (Roll == 1 ? -Half[i] : Int(Half[i])));
    }
    auto World = [&](const int(&v)[3]) {
      return Vec(Offset + Unit * float(v[0]), Offset + Unit * float(v[1]),
                 Offset + Unit * float(v[2]));
    };
    const Quat Rot(float(Int(64)) / 64, float(Int(64)) / 64, float(Int(64)) / 64, 0.5f);
    const vkr_CEngJobsBox A = vkr_CEngJobsBox::FromEntry(
        World(Cen), kIdentity,
        Vec(Unit * float(Half[0]), Unit * float(Half[1]), Unit * float(Half[2])));
    const vkr_CEngJobsBox B = vkr_CEngJobsBox::FromEntry(World(Point), Rot, Vec(0.0f));
    ASSERT_TRUE(vkr_EngJobsBoxesOverlap(A, B)) << "case " << k;
    ASSERT_TRUE(vkr_EngJobsBoxesOverlap(B, A)) << "case " << k;
  }
}

// The walks that must agree: Enum, the pruning walk and Run (the reach walk).
template <class TJob>
std::vector<vkr_CEngSpaceEntry*> FindEveryWay(const vkr_CEngSpace& Space, const TJob& Query) {
  TJob ByEnum = Query, ByPruned = Query, ByRun = Query;
  Space.Enum(&ByEnum);
  Space.EnumPruned(&ByPruned);
  ByRun.Run(Space);
  EXPECT_EQ(ByEnum.GetFound(), ByPruned.GetFound());
  EXPECT_EQ(ByEnum.GetFound(), ByRun.GetFound());
  return ByEnum.GetFound();
}

// A query box long in z, and a box beside it, 3.66 away in y: a touching
// allowance that grew with the query's size took it once the query reached
// 1e13, in Enum and the pruning walk though not in Run. Box B, beside A in
// the same node, overlaps the query.
TEST(BoxesOverlap, TakeNoBoxBesideAHugeQuery) {
  const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> A = Space->CreateEntry(), B = Space->CreateEntry();
  const Vec Ext(2.70793343f, 0.01f, 2.5269444f);
  A->Appoint(Vec(-1.33333337f, 3, 1.5629737e-38f), kIdentity, Ext);
  B->Appoint(Vec(-1.33333337f, -2, 1.5629737e-38f), kIdentity, Ext);
  const vkr_CEngJobsBox BoxA =
      vkr_CEngJobsBox::FromEntry(Vec(-1.33333337f, 3, 1.5629737e-38f), kIdentity, Ext);
  for (const float Z : {1e13f, 1e20f, 3e38f}) {
    const Vec Min(-3.5f, -3, 0.5f), Max(1.75f, -0.6667f, Z);
    const std::vector<vkr_CEngSpaceEntry*> Found =
        FindEveryWay(*Space, vkr_CEngJobsAabbJob(Min, Max));
    EXPECT_EQ(Found, std::vector<vkr_CEngSpaceEntry*>{B.Get()}) << "z up to " << Z;
    // The same query as an oriented box, and the pair test it makes.
    const Vec Pos = (Min + Max) * 0.5f, Half = (Max - Min) * 0.5f;
    EXPECT_EQ(FindEveryWay(*Space, vkr_CEngJobsBoxJob(Pos, kIdentity, Half)),
              std::vector<vkr_CEngSpaceEntry*>{B.Get()})
        << "z up to " << Z;
    const vkr_CEngJobsBox Query = vkr_CEngJobsBox::FromEntry(Pos, kIdentity, Half);
    EXPECT_FALSE(vkr_EngJobsBoxesOverlap(Query, BoxA)) << "z up to " << Z;
    EXPECT_FALSE(vkr_EngJobsBoxesOverlap(BoxA, Query)) << "z up to " << Z;
  }
}

// Huge and tiny query boxes, near the origin and at 1e7, and boxes around
// their faces, edges and corners: exactly on them, a float step off, and a
// little farther. The box jobs find the same boxes in every walk and the pair
// test is symmetric. Point boxes on the axis-aligned query's surface are
// found and those a float step off it are not; no box farther from the query
// (in long double) than the rounding of the numbers its test compares is
// found: for the axis-aligned query the box's own numbers and its offset from
// the query's surface, whatever the query's size.
struct QuerySize {
  const char* m_Name;
  Vec m_Min, m_Max;
};

// CTest lists a parameter as GoogleTest prints it: by name, so that the
// listed names are the same in every build.
void PrintTo(const QuerySize& Size, std::ostream* Out) { *Out << Size.m_Name; }

class BoxQueriesAtEverySize : public ::testing::TestWithParam<QuerySize> {};

TEST_P(BoxQueriesAtEverySize, FindBoxesWithinTheRoundingOfTheirTestsOnly) {
  const QuerySize& Size = GetParam();
  std::mt19937 Rng(17);
  auto Unit = [&] { return std::uniform_real_distribution<float>(-1, 1)(Rng); };
  auto Between = [&](float Lo, float Hi) {
    return std::uniform_real_distribution<float>(Lo, Hi)(Rng);
  };
  const Quat Turned(0.3f, -0.5f, 0.2f, 0.7f);
  const Vec Min = Size.m_Min, Max = Size.m_Max;
  const float Small = std::max(GetMaxComp(Max - Min) * 1e-3f, 1e-6f);
  const Vec Pos = (Min + Max) * 0.5f, Half = (Max - Min) * 0.5f;

  struct Placed {
    vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;
    vkr_COracleBox m_Box;
    vkr_CEngJobsBox m_Exact;
    int m_Expected;  ///< for point boxes: 1 on the query's surface, 0 off it; else -1
  };
  const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  std::vector<Placed> Entries;
  for (int n = 0; n < 400; ++n) {
    // A point on the surface: one coordinate on a face, the others inside
    // or on an edge.
    const int Axis = int(Rng() % 3);
    const bool Upper = Rng() % 2;
    float P[3];
    for (int k = 0; k < 3; ++k) {
      const float Lo = k == 0 ? Min.x : (k == 1 ? Min.y : Min.z);
      const float Hi = k == 0 ? Max.x : (k == 1 ? Max.y : Max.z);
      const unsigned Roll = Rng() % 4;
      P[k] = k == Axis ? (Upper ? Hi : Lo) : (Roll == 0 ? Lo : (Roll == 1 ? Hi : Between(Lo, Hi)));
    }
    // Then moved off the face: not at all, a float step or two, or farther.
    float& Off = P[Axis];
    const float Face = Off, Out = Upper ? HUGE_VALF : -HUGE_VALF;
    const unsigned Away = Rng() % 4;
    if (Away == 1) Off = std::nextafter(Off, Out);
    if (Away == 2) Off = std::nextafter(std::nextafter(Off, Out), Out);
    if (Away == 3) Off += (Upper ? 1.0f : -1.0f) * Small * Between(0.01f, 1.0f);
    const bool Point = Rng() % 2;
    const Quat Rot(Unit(), Unit(), Unit(), Unit());
    const Vec Ext = Point ? Vec(0.0f) : Vec(Small * Between(0, 1), Small * Between(0, 1), 0);
    const Vec At(P[0], P[1], P[2]);
    Placed It{Space->CreateEntry(), vkr_COracleBox::FromEntry(At, Rot, Ext),
              vkr_CEngJobsBox::FromEntry(At, Rot, Ext), Point ? int(Off == Face) : -1};
    It.m_Entry->Appoint(At, Rot, Ext);
    Entries.push_back(std::move(It));
  }

  const vkr_COracleBox Aabb = vkr_COracleBox::FromAabb(Min, Max);
  const std::vector<vkr_CEngSpaceEntry*> ByAabb =
      FindEveryWay(*Space, vkr_CEngJobsAabbJob(Min, Max));
  for (const Quat& Rot : {kIdentity, Turned}) {
    const vkr_CEngJobsBox Query = vkr_CEngJobsBox::FromEntry(Pos, Rot, Half);
    const vkr_COracleBox Oriented = vkr_COracleBox::FromEntry(Pos, Rot, Half);
    const std::vector<vkr_CEngSpaceEntry*> ByBox =
        FindEveryWay(*Space, vkr_CEngJobsBoxJob(Pos, Rot, Half));
    for (const Placed& It : Entries) {
      const bool Found = std::count(ByBox.begin(), ByBox.end(), It.m_Entry.Get()) > 0;
      EXPECT_EQ(vkr_EngJobsBoxesOverlap(Query, It.m_Exact),
                vkr_EngJobsBoxesOverlap(It.m_Exact, Query));
      EXPECT_EQ(Found, vkr_EngJobsBoxesOverlap(Query, It.m_Exact));
      // The rounding of the general test: of both boxes' sizes and the
      // offset of their centres, and the oracle's own at these coordinates.
      const LVec D = It.m_Box.m_Cen - Oriented.m_Cen;
      const long double Scale = (Oriented.m_Half.x + Oriented.m_Half.y + Oriented.m_Half.z) +
                                (It.m_Box.m_Half.x + It.m_Box.m_Half.y + It.m_Box.m_Half.z) +
                                (std::fabs(D.x) + std::fabs(D.y) + std::fabs(D.z));
      const long double Far = GetMaxAbsComp(Oriented.m_Cen) + Scale;
      if (Found) {
        EXPECT_TRUE(vkr_OracleOverlap(Oriented.Grown(0x1p-42L * Scale + 0x1p-58L * Far), It.m_Box))
            << Size.m_Name;
      }
    }
    // The pair helpers decide the same way: the query as an entry pairs
    // with exactly the boxes the job found, in a space of its own or not.
    using Partners = std::set<const vkr_CEngSpaceEntry*>;
    const Partners Expected(ByBox.begin(), ByBox.end());
    const vkr_CUtilPtr<vkr_CEngSpace> Alone = vkr_EngMiscSpaceCreate();
    for (const vkr_CUtilPtr<vkr_CEngSpace>& Home : {Space, Alone}) {
      const vkr_CUtilPtr<vkr_CEngSpaceEntry> Self = Home->CreateEntry();
      Self->Appoint(Pos, Rot, Half);
      std::vector<vkr_CEngJobsPair> Pairs;
      if (Home == Space) {
        vkr_EngJobsFindPairs(Pairs, *Space, 1);
      } else {
        vkr_EngJobsFindPairsBetween(Pairs, *Alone, *Space, 1);
      }
      Partners Paired;
      for (const vkr_CEngJobsPair& P : Pairs) {
        if (P.m_First == Self.Get()) Paired.insert(P.m_Second);
        if (P.m_Second == Self.Get()) Paired.insert(P.m_First);
      }
      EXPECT_EQ(Paired, Expected) << Size.m_Name << (Home == Space ? ", all pairs" : ", between");
    }
  }
  for (const Placed& It : Entries) {
    const bool Found = std::count(ByAabb.begin(), ByAabb.end(), It.m_Entry.Get()) > 0;
    if (It.m_Expected >= 0) {
      EXPECT_EQ(Found, It.m_Expected == 1) << Size.m_Name;
    }
    if (Found) {
      // The box's own size and its offset from the query's surface.
      const LVec Lo = Aabb.m_Cen - Aabb.m_Half, Hi = Aabb.m_Cen + Aabb.m_Half, &C = It.m_Box.m_Cen;
      const LVec Near(std::clamp(C.x, Lo.x, Hi.x), std::clamp(C.y, Lo.y, Hi.y),
                      std::clamp(C.z, Lo.z, Hi.z));
      const LVec D = It.m_Box.m_Cen - Near;
      const long double Own = (It.m_Box.m_Half.x + It.m_Box.m_Half.y + It.m_Box.m_Half.z) +
                              (std::fabs(D.x) + std::fabs(D.y) + std::fabs(D.z));
      const long double Far = GetMaxAbsComp(Aabb.m_Cen) + GetMaxAbsComp(Aabb.m_Half);
      EXPECT_TRUE(vkr_OracleOverlap(Aabb.Grown(0x1p-42L * Own + 0x1p-58L * Far), It.m_Box))
          << Size.m_Name;
    }
  }
}

const QuerySize kQuerySizes[] = {
    {"LongInZ", Vec(-3.5f, -3, 0.5f), Vec(1.75f, -0.6667f, 1e13f)},
    {"LongInZAt1e7", Vec(1e7f, 1e7f, 0.5f), Vec(1e7f + 4, 1e7f + 2, 1e13f)},
    {"HugeCube", Vec(-1e13f), Vec(1e13f)},
    {"HugeCubeAt1e7", Vec(1e7f - 1e13f), Vec(1e7f + 1e13f)},
    {"HugeFlat", Vec(-1e12f, -1e12f, 0), Vec(1e12f, 1e12f, 0)},
    {"Tiny", Vec(0.0f), Vec(0x1p-20f, 0x1p-19f, 0x1p-21f)},
    {"TinyAt1e7", Vec(1e7f), Vec(1e7f + 1, 1e7f + 2, 1e7f + 1)},
    {"PointAt1e7", Vec(1e7f, -1e7f, 1e7f), Vec(1e7f, -1e7f, 1e7f)},
};

INSTANTIATE_TEST_SUITE_P(Sizes, BoxQueriesAtEverySize, ::testing::ValuesIn(kQuerySizes),
                         [](const ::testing::TestParamInfo<QuerySize>& Info) {
                           return std::string(Info.param.m_Name);
                         });

// One scene of boxes, touching pairs among them, built into spaces in two
// orders with other allocations in between, so that its entries lie at
// unrelated addresses: every pair helper gives the same pairs in the same
// order, and pairs between two spaces swap with the spaces.
class SceneInTwoOrders : public ::testing::Test {
 protected:
  static constexpr int kBoxes = 160;

  struct Built {
    vkr_CUtilPtr<vkr_CEngSpace> m_Space = vkr_EngMiscSpaceCreate();
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;  ///< by box index
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Filler;
    std::map<const vkr_CEngSpaceEntry*, int> m_Index;
  };

  SceneInTwoOrders() {
    std::mt19937 Rng(11);
    auto Uniform = [&](float Lo, float Hi) {
      return std::uniform_real_distribution<float>(Lo, Hi)(Rng);
    };
    // The flat box and the point of BoxesOverlap above, then random boxes.
    m_Pos = {Vec(0.0f), Vec(0, 8, 4.25f)};
    m_Rot = {kIdentity, Quat(0.707321525f, -0.600764692f, -0.0790549368f, -0.364044428f)};
    m_Ext = {Vec(0, 9.614604f, 6.09524536f), Vec(0.0f)};
    while (m_Pos.size() < kBoxes) {
      m_Pos.push_back(Vec(Uniform(-15, 15), Uniform(-15, 15), Uniform(-15, 15)));
      m_Rot.push_back(Quat(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)));
      m_Ext.push_back(Vec(Uniform(0, 3), Rng() % 4 ? Uniform(0, 3) : 0.0f, Uniform(0, 3)));
    }
  }

  /// The boxes of Which (by index) placed in index order, or in reverse with
  /// a filler entry created before each.
  Built Build(bool Reverse, const std::vector<int>& Which) const {
    Built B;
    B.m_Entries.resize(kBoxes);
    for (std::size_t k = 0; k < Which.size(); ++k) {
      const int i = Which[Reverse ? Which.size() - 1 - k : k];
      if (Reverse) B.m_Filler.push_back(B.m_Space->CreateEntry());
      B.m_Entries[i] = B.m_Space->CreateEntry();
      B.m_Entries[i]->Appoint(m_Pos[i], m_Rot[i], m_Ext[i]);
      B.m_Index[B.m_Entries[i].Get()] = i;
    }
    return B;
  }

  static std::vector<std::pair<int, int>> Indices(const std::vector<vkr_CEngJobsPair>& Pairs,
                                                  const Built& First, const Built& Second) {
    std::vector<std::pair<int, int>> Out;
    for (const vkr_CEngJobsPair& P : Pairs) {
      Out.push_back({First.m_Index.at(P.m_First), Second.m_Index.at(P.m_Second)});
    }
    return Out;
  }

  std::vector<int> All() const {
    std::vector<int> Which(kBoxes);
    for (int i = 0; i < kBoxes; ++i) Which[i] = i;
    return Which;
  }

  std::vector<Vec> m_Pos;
  std::vector<Quat> m_Rot;
  std::vector<Vec> m_Ext;
};

TEST_F(SceneInTwoOrders, GivesTheSamePairs) {
  const Built Forward = Build(false, All()), Backward = Build(true, All());
  std::vector<vkr_CEngJobsPair> P1, P2;
  vkr_EngJobsFindPairs(P1, *Forward.m_Space, 2);
  vkr_EngJobsFindPairs(P2, *Backward.m_Space, 2);
  const auto Pairs = Indices(P1, Forward, Forward);
  EXPECT_EQ(Pairs, Indices(P2, Backward, Backward));
  EXPECT_NE(std::find(Pairs.begin(), Pairs.end(), std::make_pair(0, 1)), Pairs.end())
      << "the point on the flat box";

  std::vector<vkr_CEngSpaceEntry*> Moved1, Moved2;
  for (int i = 0; i < kBoxes; i += 3) {
    Moved1.push_back(Forward.m_Entries[i].Get());
    Moved2.insert(Moved2.begin(), Backward.m_Entries[i].Get());
  }
  vkr_EngJobsFindMovedPairs(P1, *Forward.m_Space, Moved1.data(), Moved1.size(), 2);
  vkr_EngJobsFindMovedPairs(P2, *Backward.m_Space, Moved2.data(), Moved2.size(), 2);
  EXPECT_EQ(Indices(P1, Forward, Forward), Indices(P2, Backward, Backward));
}

TEST_F(SceneInTwoOrders, GivesTheSamePairsBetweenTwoSpacesEitherWay) {
  std::vector<int> Even, Odd;
  for (int i = 0; i < kBoxes; ++i) (i % 2 ? Odd : Even).push_back(i);
  const Built A1 = Build(false, Even), B1 = Build(false, Odd);
  const Built A2 = Build(true, Even), B2 = Build(true, Odd);
  std::vector<vkr_CEngJobsPair> P1, P2, Swapped;
  vkr_EngJobsFindPairsBetween(P1, *A1.m_Space, *B1.m_Space, 2);
  vkr_EngJobsFindPairsBetween(P2, *A2.m_Space, *B2.m_Space, 2);
  vkr_EngJobsFindPairsBetween(Swapped, *B1.m_Space, *A1.m_Space, 2);
  const auto Pairs = Indices(P1, A1, B1);
  EXPECT_FALSE(Pairs.empty());
  EXPECT_NE(std::find(Pairs.begin(), Pairs.end(), std::make_pair(0, 1)), Pairs.end());
  EXPECT_EQ(Pairs, Indices(P2, A2, B2));
  using PairSet = std::set<std::pair<int, int>>;
  PairSet Back;
  for (const auto& [b, a] : Indices(Swapped, B1, A1)) Back.insert({a, b});
  EXPECT_EQ(PairSet(Pairs.begin(), Pairs.end()), Back);
}

// What both ray jobs find, in every walk: the entries of the all-hits job,
// and the first hit of the closest-hit job.
struct RayFinds {
  std::vector<const vkr_CEngSpaceEntry*> m_All;
  const vkr_CEngSpaceEntry* m_First;
};

RayFinds CastEveryWay(const vkr_CEngSpace& Space, const vkr_CEngJobsRay& Ray) {
  RayFinds Out{{}, nullptr};
  vkr_CEngJobsRayJob All(Ray), AllPruned(Ray), AllRun(Ray);
  vkr_CEngJobsRayClosestJob First(Ray), FirstPruned(Ray), FirstRun(Ray);
  Space.Enum(&All);
  Space.EnumPruned(&AllPruned);
  AllRun.Run(Space);
  Space.Enum(&First);
  Space.EnumPruned(&FirstPruned);
  FirstRun.Run(Space);
  auto Entries = [](const vkr_CEngJobsRayJob& Job) {
    std::vector<const vkr_CEngSpaceEntry*> E;
    for (const vkr_CEngJobsRayHit& H : Job.GetHits()) E.push_back(H.m_Entry);
    return E;
  };
  Out.m_All = Entries(All);
  Out.m_First = First.GetHit().m_Entry;
  EXPECT_EQ(Out.m_All, Entries(AllPruned));
  EXPECT_EQ(Out.m_All, Entries(AllRun));
  EXPECT_EQ(Out.m_First, FirstPruned.GetHit().m_Entry);
  EXPECT_EQ(Out.m_First, FirstRun.GetHit().m_Entry);
  EXPECT_EQ(First.GetHit().m_Dist, FirstRun.GetHit().m_Dist);
  return Out;
}

// Rays at an exact separation of 0, near the origin and at 1e7, on a grid (of
// 1/64, of 1) so that every contact is exact in float: a segment, and an
// endless ray along it, through a point box turned any way; across an edge of
// a block, touching it only there; and along a face of the block, over it.
// Both ray jobs must find the box, in every walk.
TEST(Rays, FindBoxesAtAnExactSeparationOfZero) {
  std::mt19937 Rng(19);
  auto Int = [&](int Lo, int Hi) { return Lo + int(Rng() % unsigned(Hi - Lo + 1)); };
  auto Unit = [&] { return std::uniform_real_distribution<float>(-1, 1)(Rng); };
  for (int k = 0; k < 600; ++k) {
    const bool Far = k % 2;
    const float Step = Far ? 1.0f : 1.0f / 64;
    const Vec Offset(Far ? 1e7f : 0.0f);
    auto Grid = [&](int x, int y, int z) {
      return Offset + Vec(Step * float(x), Step * float(y), Step * float(z));
    };
    const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    const vkr_CUtilPtr<vkr_CEngSpaceEntry> Point = Space->CreateEntry(),
                                           Block = Space->CreateEntry();
    const int Px = Int(-40, 40), Py = Int(40, 80), Pz = Int(-40, 40);
    Point->Appoint(Grid(Px, Py, Pz), Quat(Unit(), Unit(), Unit(), Unit()), Vec(0.0f));
    int Half[3] = {Int(1, 20), Int(1, 20), Int(0, 20)};
    Block->Appoint(Grid(0, -40, 0), kIdentity,
                   Vec(Step * float(Half[0]), Step * float(Half[1]), Step * float(Half[2])));
    const int Kind = k / 2 % 3;
    int From[3], To[3];
    if (Kind == 0) {
      // Through the point, which lies a / (a + b) of the way along.
      int w[3] = {Int(-8, 8), Int(-8, 8), Int(1, 8)};
      const int a = Int(1, 8), b = Int(1, 8), P[3] = {Px, Py, Pz};
      for (int i = 0; i < 3; ++i) From[i] = P[i] - a * w[i], To[i] = P[i] + b * w[i];
    } else {
      // At an edge of the block between faces k1 and k2 (or on face k1),
      // leaving face k1's plane as it moves one way and face k2's the other.
      const int k1 = Int(0, 2), k2 = (k1 + Int(1, 2)) % 3, k3 = 3 - k1 - k2;
      const int s1 = Int(0, 1) ? 1 : -1, s2 = Int(0, 1) ? 1 : -1;
      const int Centre[3] = {0, -40, 0};
      int E[3];
      E[k1] = Centre[k1] + s1 * Half[k1];
      E[k2] = Centre[k2] + s2 * Half[k2];
      E[k3] = Centre[k3] + Int(-Half[k3], Half[k3]);
      int w[3];
      w[k1] = Kind == 1 ? s1 * Int(1, 4) : 0;
      w[k2] = -s2 * Int(1, 4);
      w[k3] = Int(-4, 4);
      const int a = Int(1, 8) + (Kind == 2 ? 2 * Half[k2] : 0), b = Int(1, 8);
      for (int i = 0; i < 3; ++i) From[i] = E[i] - a * w[i], To[i] = E[i] + b * w[i];
    }
    const Vec F = Grid(From[0], From[1], From[2]), T = Grid(To[0], To[1], To[2]);
    const vkr_CEngSpaceEntry* const Expected = Kind == 0 ? Point.Get() : Block.Get();
    (Kind == 0 ? Block : Point)->Extract();  // the endless ray may reach the other
    for (const vkr_CEngJobsRay& Ray :
         {vkr_CEngJobsRay::FromSegment(F, T), vkr_CEngJobsRay{F, T - F, HUGE_VALF}}) {
      const RayFinds Found = CastEveryWay(*Space, Ray);
      ASSERT_EQ(Found.m_All, std::vector<const vkr_CEngSpaceEntry*>{Expected})
          << "case " << k << ", kind " << Kind << ", segment " << Ray.m_IsSegment;
      EXPECT_EQ(Found.m_First, Expected) << "case " << k;
    }
  }
}

// Point boxes where a segment's float direction, but not the segment itself,
// passes through them: the midpoints and other points of the float ray,
// rounded to float, such as the segment of the example, whose float direction
// passes through the point box at its half-way point while the segment misses
// it by 3.7e-7. Neither ray job may find a point box farther from the exact
// segment (in long double) than the rounding of the numbers its test
// compares, and every walk agrees.
TEST(Rays, FindNoPointBoxOffTheExactSegment) {
  {
    const Vec From(12.5851669f, 26.3305855f, -14.4635363f),
        To(-57.8257141f, 5.34821701f, 46.2313271f);
    const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    const vkr_CUtilPtr<vkr_CEngSpaceEntry> Box = Space->CreateEntry();
    Box->Appoint(From + (To - From) * 0.5f, kIdentity, Vec(0.0f));
    const RayFinds Found = CastEveryWay(*Space, vkr_CEngJobsRay::FromSegment(From, To));
    EXPECT_TRUE(Found.m_All.empty());
    EXPECT_EQ(Found.m_First, nullptr);
  }
  std::mt19937 Rng(23);
  auto Uniform = [&](float Lo, float Hi) {
    return std::uniform_real_distribution<float>(Lo, Hi)(Rng);
  };
  int Missed = 0;
  for (int k = 0; k < 400; ++k) {
    const Vec Offset(k % 2 ? 1e7f : 0.0f);
    const float Spread = k % 2 ? 1e3f : 60.0f;
    const Vec From =
        Offset + Vec(Uniform(-Spread, Spread), Uniform(-Spread, Spread), Uniform(-Spread, Spread));
    const Vec To =
        Offset + Vec(Uniform(-Spread, Spread), Uniform(-Spread, Spread), Uniform(-Spread, Spread));
    const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Points;
    for (const float f : {0.5f, 0.25f, Uniform(0, 1), Uniform(0, 1)}) {
      Points.push_back(Space->CreateEntry());
      const Quat Rot = Points.size() % 2 ? kIdentity : Quat(0.3f, -0.5f, 0.2f, 0.7f);
      Points.back()->Appoint(From + (To - From) * f, Rot, Vec(0.0f));
    }
    const RayFinds Found = CastEveryWay(*Space, vkr_CEngJobsRay::FromSegment(From, To));
    const LVec O = vkr_OracleVec(From), M = vkr_OracleVec(To) - O;
    const long double Length = std::sqrt(vkr_OracleDot(M, M));
    for (const vkr_CUtilPtr<vkr_CEngSpaceEntry>& P : Points) {
      Vec Pos, Ext;
      Quat Rot;
      P->GetBox(Pos, Rot, Ext);
      const vkr_COracleBox Box = vkr_COracleBox::FromEntry(Pos, Rot, Ext);
      const LVec D = Box.m_Cen - O;
      const long double Scale = std::fabs(D.x) + std::fabs(D.y) + std::fabs(D.z) + Length;
      const long double Tol = 0x1p-42L * Scale + 0x1p-58L * GetMaxAbsComp(Box.m_Cen);
      const bool Near = vkr_OracleCast(Box.Grown(Tol), O, M * (1.0L / Length), Length).has_value();
      const bool Hit = std::count(Found.m_All.begin(), Found.m_All.end(), P.Get()) > 0;
      if (!Near) {
        ++Missed;
        EXPECT_FALSE(Hit) << "case " << k;
      }
    }
  }
  EXPECT_GT(Missed, 0);  // the float direction misses the segment's points often
}

// Sweeps at an exact separation of 0: a sphere passing a point box (turned
// any way) at exactly its radius, and a point box sliding along a face, near
// the origin and at 1e7. Both sweep jobs must find the box.
TEST(Sweeps, FindBoxesAtAnExactSeparationOfZero) {
  std::mt19937 Rng(9);
  auto Unit = [&] { return std::uniform_real_distribution<float>(-1, 1)(Rng); };
  for (int k = 0; k < 600; ++k) {
    const Vec Offset(k % 2 ? 1e7f : 0.0f);
    const Quat Rot(Unit(), Unit(), Unit(), Unit());
    const float Height = float(1 + Rng() % 8);
    const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    const vkr_CUtilPtr<vkr_CEngSpaceEntry> Point = Space->CreateEntry(),
                                           Block = Space->CreateEntry();
    Point->Appoint(Offset + Vec(0, Height, 0), Rot, Vec(0.0f));
    Block->Appoint(Offset + Vec(0, -40, 0), kIdentity, Vec(3.0f));
    const vkr_CEngJobsSweep Sweeps[] = {
        vkr_CEngJobsSweep::Sphere(Offset + Vec(-10, 0, 0), Offset + Vec(10, 0, 0), Height),
        // the point of a turned point box along the block's top face
        vkr_CEngJobsSweep::Box(Offset + Vec(-10, -37, 1), Rot, Vec(0.0f),
                               Offset + Vec(10, -37, 1))};
    const vkr_CEngSpaceEntry* const Expected[] = {Point.Get(), Block.Get()};
    for (int w = 0; w < 2; ++w) {
      vkr_CEngJobsSweepJob All(Sweeps[w]);
      vkr_CEngJobsSweepFirstJob First(Sweeps[w]);
      Space->Enum(&All);
      Space->Enum(&First);
      ASSERT_EQ(All.GetHits().size(), 1u) << "case " << k << ", sweep " << w;
      EXPECT_EQ(All.GetHits()[0].m_Entry, Expected[w]);
      EXPECT_EQ(First.GetHit().m_Entry, Expected[w]) << "case " << k << ", sweep " << w;
    }
  }
}

// A sweep that does not move finds exactly what the static test of its shape
// accepts (the sphere job's, the box job's), exact touching among them: boxes
// on a grid, points at their corners and on their faces.
TEST(Sweeps, FindAtTheStartExactlyWhatTheStaticTestAccepts) {
  std::mt19937 Rng(13);
  auto Int = [&](int Range) { return float(int(Rng() % (2 * Range + 1)) - Range); };
  auto Unit = [&] { return std::uniform_real_distribution<float>(-1, 1)(Rng); };
  for (const float Offset : {0.0f, 1e7f}) {
    const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
    for (int i = 0; i < 200; ++i) {
      Entries.push_back(Space->CreateEntry());
      const bool Point = i % 2 == 0, Turned = i % 3 == 0;
      Entries.back()->Appoint(Vec(Offset) + Vec(Int(12), Int(12), Int(12)),
                              Turned ? Quat(Unit(), Unit(), Unit(), Unit()) : kIdentity,
                              Point ? Vec(0.0f) : Vec(float(Rng() % 3), float(Rng() % 3), 1));
    }
    using Found = std::set<const vkr_CEngSpaceEntry*>;
    for (int q = 0; q < 60; ++q) {
      const Vec Centre = Vec(Offset) + Vec(Int(12), Int(12), Int(12));
      const Quat Rot = q % 2 ? kIdentity : Quat(Unit(), Unit(), Unit(), Unit());
      const Vec Ext(float(Rng() % 3), float(Rng() % 3), float(Rng() % 2));
      const float Radius = float(Rng() % 5);

      vkr_CEngJobsSweepJob Sphere(vkr_CEngJobsSweep::Sphere(Centre, Centre, Radius));
      vkr_CEngJobsSphereJob Static(Centre, Radius);
      vkr_CEngJobsSweepJob Box(vkr_CEngJobsSweep::Box(Centre, Rot, Ext, Centre));
      vkr_CEngJobsBoxJob StaticBox(Centre, Rot, Ext);
      for (vkr_CEngSpaceJob* Job :
           std::initializer_list<vkr_CEngSpaceJob*>{&Sphere, &Static, &Box, &StaticBox}) {
        Space->Enum(Job);
      }
      Found Swept, SweptBox;
      for (const vkr_CEngJobsSweepHit& H : Sphere.GetHits()) {
        Swept.insert(H.m_Entry);
        EXPECT_EQ(H.m_Time, 0.0f);
      }
      for (const vkr_CEngJobsSweepHit& H : Box.GetHits()) SweptBox.insert(H.m_Entry);
      EXPECT_EQ(Swept, Found(Static.GetFound().begin(), Static.GetFound().end())) << "query " << q;
      EXPECT_EQ(SweptBox, Found(StaticBox.GetFound().begin(), StaticBox.GetFound().end()))
          << "query " << q;
    }
  }
}

// Whether a long double value is a float, exactly.
bool IsFloat(long double a) { return static_cast<long double>(static_cast<float>(a)) == a; }

// What both sweep jobs find, in every walk: the entries of the all-hits job
// (checked against the first-hit job, whose entry is among them at the
// earliest time).
std::set<const vkr_CEngSpaceEntry*> SweepEveryWay(const vkr_CEngSpace& Space,
                                                  const vkr_CEngJobsSweep& Sweep) {
  vkr_CEngJobsSweepJob All(Sweep), AllPruned(Sweep), AllRun(Sweep);
  vkr_CEngJobsSweepFirstJob First(Sweep), FirstPruned(Sweep), FirstRun(Sweep);
  Space.Enum(&All);
  Space.EnumPruned(&AllPruned);
  AllRun.Run(Space);
  Space.Enum(&First);
  Space.EnumPruned(&FirstPruned);
  FirstRun.Run(Space);
  auto Hits = [](const vkr_CEngJobsSweepJob& Job) {
    std::vector<std::pair<const vkr_CEngSpaceEntry*, float>> H;
    for (const vkr_CEngJobsSweepHit& h : Job.GetHits()) H.emplace_back(h.m_Entry, h.m_Time);
    return H;
  };
  EXPECT_EQ(Hits(All), Hits(AllPruned));
  EXPECT_EQ(Hits(All), Hits(AllRun));
  EXPECT_EQ(First.GetHit().m_Entry, FirstPruned.GetHit().m_Entry);
  EXPECT_EQ(First.GetHit().m_Entry, FirstRun.GetHit().m_Entry);
  EXPECT_EQ(First.GetHit().m_Time, FirstRun.GetHit().m_Time);
  std::set<const vkr_CEngSpaceEntry*> Found;
  float Earliest = 1.0f;
  for (const vkr_CEngJobsSweepHit& h : All.GetHits()) {
    Found.insert(h.m_Entry);
    Earliest = std::min(Earliest, h.m_Time);
  }
  EXPECT_EQ(First.GetHit().m_Entry != nullptr, !Found.empty());
  if (First.GetHit().m_Entry) {
    EXPECT_TRUE(Found.count(First.GetHit().m_Entry));
    EXPECT_EQ(First.GetHit().m_Time, Earliest);
  }
  return Found;
}

template <class TJob>
std::set<const vkr_CEngSpaceEntry*> FoundSet(const vkr_CEngSpace& Space, const TJob& Job) {
  const std::vector<vkr_CEngSpaceEntry*> Found = FindEveryWay(Space, Job);
  return {Found.begin(), Found.end()};
}

// Huge and tiny spheres, near the origin and at 1e7, and boxes around them:
// point boxes exactly on the sphere (at rational points such as 3-4-5 ones,
// scaled by a power of two so that they are floats), and a float step off;
// blocks whose face lies exactly at the radius; point boxes and small blocks
// straight beyond the top of the sphere, where coordinates are fine, by a
// few units; turned boxes about the surface. Every walk finds the same, and
// a sweep that does not move finds exactly what the sphere job does. Boxes at
// exactly the radius are found; none farther than the rounding of the
// numbers the test compares (the offset of the centres, the radius and the
// box's size, in long double): a sphere of 7e12 took the boxes above its top
// up to 6.8 away while the allowance grew with the offset.
struct SphereSize {
  const char* m_Name;
  Vec m_Centre;
  float m_Radius;
  float m_Step;  ///< of the gaps beyond the top
};

void PrintTo(const SphereSize& Size, std::ostream* Out) { *Out << Size.m_Name; }

class SpheresAtEverySize : public ::testing::TestWithParam<SphereSize> {};

TEST_P(SpheresAtEverySize, FindBoxesWithinTheRoundingOfTheirTestOnly) {
  const SphereSize& Size = GetParam();
  const Vec C = Size.m_Centre;
  const float R = Size.m_Radius;
  const LVec LC = vkr_OracleVec(C);
  std::mt19937 Rng(29);
  auto Unit = [&] { return std::uniform_real_distribution<float>(-1, 1)(Rng); };
  const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  std::set<const vkr_CEngSpaceEntry*> Exact;
  auto Place = [&](const Vec& Pos, const Quat& Rot, const Vec& Ext, bool IsExact) {
    Entries.push_back(Space->CreateEntry());
    Entries.back()->Appoint(Pos, Rot, Ext);
    if (IsExact) Exact.insert(Entries.back().Get());
  };
  // On the sphere: C + (R / q) p for |p| = q, every order and sign of p.
  const int Rational[][4] = {{3, 4, 0, 5}, {2, 3, 6, 7}, {1, 4, 8, 9}, {2, 6, 9, 11}};
  for (const auto& P : Rational) {
    for (int Perm = 0; Perm < 3; ++Perm) {
      for (int Signs = 0; Signs < 8; ++Signs) {
        LVec At;
        long double* const A[3] = {&At.x, &At.y, &At.z};
        for (int i = 0; i < 3; ++i) {
          const long double Sign = Signs >> i & 1 ? -1 : 1;
          *A[(i + Perm) % 3] = Sign * (static_cast<long double>(R) / P[3]) * P[i];
        }
        At = At + LC;
        if (!IsFloat(At.x) || !IsFloat(At.y) || !IsFloat(At.z)) continue;
        const Vec Pos(float(At.x), float(At.y), float(At.z));
        Place(Pos, Quat(Unit(), Unit(), Unit(), Unit()), Vec(0.0f), true);
        // A float step out along the largest component.
        Vec Out = Pos;
        float& Big = std::fabs(Pos.x - C.x) >= std::fabs(Pos.y - C.y) ? Out.x : Out.y;
        Big = std::nextafter(Big, Big > (&Big == &Out.x ? C.x : C.y) ? HUGE_VALF : -HUGE_VALF);
        Place(Out, kIdentity, Vec(0.0f), false);
      }
    }
  }
  // Blocks with a face at exactly the radius along each world axis.
  for (int k = 0; k < 3; ++k) {
    for (const float Sign : {1.0f, -1.0f}) {
      const float Ck = k == 0 ? C.x : (k == 1 ? C.y : C.z);
      for (float G = std::max(2 * R, std::nextafter(std::fabs(Ck), HUGE_VALF) - std::fabs(Ck));
           G < 8 * R + 16 * std::fabs(Ck) + 1; G *= 2) {
        const long double Far = static_cast<long double>(Ck) + Sign * G;
        if (!IsFloat(Far) || !IsFloat(static_cast<long double>(G) - R)) continue;
        Vec Pos = C, Ext(R + G);
        (k == 0 ? Pos.x : (k == 1 ? Pos.y : Pos.z)) = float(Far);
        (k == 0 ? Ext.x : (k == 1 ? Ext.y : Ext.z)) = G - R;
        Place(Pos, kIdentity, Ext, true);
        break;
      }
    }
  }
  // Straight beyond the top of the sphere, by 0, 1, 2, 4 and 8 steps.
  const long double Top = LC.z + R;
  if (IsFloat(Top)) {
    for (const int m : {0, 1, 2, 4, 8}) {
      const long double Z = Top + m * static_cast<long double>(Size.m_Step);
      if (!IsFloat(Z)) continue;
      Place(Vec(C.x, C.y, float(Z)), Quat(Unit(), Unit(), Unit(), Unit()), Vec(0.0f), m == 0);
      const long double Half = 4 * static_cast<long double>(Size.m_Step);
      if (IsFloat(Z + Half)) {
        Place(Vec(C.x, C.y, float(Z + Half)), kIdentity, Vec(Size.m_Step, Size.m_Step, float(Half)),
              m == 0);
      }
    }
  }
  // Turned boxes about the surface.
  for (int n = 0; n < 200; ++n) {
    LVec Dir(Unit(), Unit(), Unit());
    Dir = Dir * (1.0L / std::sqrt(vkr_OracleDot(Dir, Dir)));
    const long double Gap = 8 * Unit() * static_cast<long double>(Size.m_Step);
    const LVec At = LC + Dir * (static_cast<long double>(R) + Gap);
    const Vec Ext(Size.m_Step * std::fabs(Unit()), Size.m_Step * std::fabs(Unit()), 0.0f);
    Place(Vec(float(At.x), float(At.y), float(At.z)), Quat(Unit(), Unit(), Unit(), Unit()),
          n % 4 ? Ext : Vec(0.0f), false);
  }
  EXPECT_GT(Exact.size(), 0u);

  const std::set<const vkr_CEngSpaceEntry*> Found = FoundSet(*Space, vkr_CEngJobsSphereJob(C, R));
  EXPECT_EQ(SweepEveryWay(*Space, vkr_CEngJobsSweep::Sphere(C, C, R)), Found) << Size.m_Name;
  for (const vkr_CUtilPtr<vkr_CEngSpaceEntry>& E : Entries) {
    Vec Pos, Ext;
    Quat Rot;
    E->GetBox(Pos, Rot, Ext);
    const vkr_COracleBox Box = vkr_COracleBox::FromEntry(Pos, Rot, Ext);
    const bool IsFound = Found.count(E.Get()) > 0;
    if (Exact.count(E.Get())) {
      EXPECT_TRUE(IsFound) << Size.m_Name << ": a box at exactly the radius, at " << Pos.x << ", "
                           << Pos.y << ", " << Pos.z;
    }
    if (!IsFound) continue;
    const LVec D = Box.m_Cen - LC;
    const long double Scale = (std::fabs(D.x) + std::fabs(D.y) + std::fabs(D.z)) + R +
                              (Box.m_Half.x + Box.m_Half.y + Box.m_Half.z);
    const long double Tol = 0x1p-44L * Scale + 0x1p-58L * GetMaxAbsComp(Box.m_Cen);
    EXPECT_LE(vkr_OracleDistance(Box, LC), R + Tol)
        << Size.m_Name << ": a box beyond the radius, at " << Pos.x << ", " << Pos.y << ", "
        << Pos.z;
  }
}

const SphereSize kSphereSizes[] = {
    {"Huge", Vec(0, 0, -3465 * 0x1p31f), 3465 * 0x1p31f, 1.0f},
    {"HugeAt1e7", Vec(10 * 0x1p20f, -10 * 0x1p20f, 10 * 0x1p20f - 3465 * 0x1p31f), 3465 * 0x1p31f,
     1.0f},
    {"Tiny", Vec(0, 0, -3465 * 0x1p-32f), 3465 * 0x1p-32f, 3465 * 0x1p-48f},
    {"TinyAt1e7", Vec(1e7f, -1e7f, 1e7f), 0x1p-10f, 1.0f},
    {"SmallAt1e7", Vec(1e7f, -1e7f, 1e7f - 3465), 3465, 1.0f},
};

INSTANTIATE_TEST_SUITE_P(Sizes, SpheresAtEverySize, ::testing::ValuesIn(kSphereSizes),
                         [](const ::testing::TestParamInfo<SphereSize>& Info) {
                           return std::string(Info.param.m_Name);
                         });

// Huge and tiny sweeps along x, near the origin and at 1e7, of a sphere, an
// axis-aligned box and a turned box, and boxes beside the path: blocks whose
// face lies exactly at the sphere's radius or the box's half extent from the
// path, or 1, 2, 4 and 8 steps beyond it; turned point boxes at exactly the
// radius; turned boxes about the path. Every walk of both sweep jobs finds
// the same, a sweep that does not move finds exactly what the static job
// does, the boxes at exactly zero separation are found, and none farther than
// the rounding of the numbers the test compares (the offsets at the start,
// the motion and the sizes, in long double): a sweep of 2e13 took
// blocks beside it tens of units away while the allowance grew with the
// motion.
struct SweepSize {
  const char* m_Name;
  Vec m_Mid;     ///< the middle of the path
  float m_Half;  ///< of the path's length
  float m_Size;  ///< the sphere's radius, the box's half extent
  float m_Step;  ///< of the gaps beside the path
};

void PrintTo(const SweepSize& Size, std::ostream* Out) { *Out << Size.m_Name; }

class SweepsAtEverySize : public ::testing::TestWithParam<SweepSize> {};

TEST_P(SweepsAtEverySize, FindBoxesWithinTheRoundingOfTheirTestOnly) {
  const SweepSize& Size = GetParam();
  const Vec From = Size.m_Mid - Vec(Size.m_Half, 0, 0), To = Size.m_Mid + Vec(Size.m_Half, 0, 0);
  const float r = Size.m_Size, Step = Size.m_Step;
  std::mt19937 Rng(31);
  auto Unit = [&] { return std::uniform_real_distribution<float>(-1, 1)(Rng); };
  const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  // Whether a box is at exactly zero separation from the sphere's path and
  // from the axis-aligned box's.
  std::set<const vkr_CEngSpaceEntry*> Exact;
  auto Place = [&](const Vec& Pos, const Quat& Rot, const Vec& Ext, bool IsExact) {
    Entries.push_back(Space->CreateEntry());
    Entries.back()->Appoint(Pos, Rot, Ext);
    if (IsExact) Exact.insert(Entries.back().Get());
  };
  const LVec Mid = vkr_OracleVec(Size.m_Mid);
  for (const long double Along : {-0.5L, 0.0L, 0.75L}) {
    const float X = float(Mid.x + Along * Size.m_Half);
    for (const long double Sign : {1.0L, -1.0L}) {
      for (const int m : {0, 1, 2, 4, 8}) {
        // A block above (or below) the path, its near face r + m steps away.
        const long double Near = Mid.y + Sign * (static_cast<long double>(r) + m * Step);
        const long double Half = 4 * static_cast<long double>(Step);
        const long double Y = Near + Sign * Half;
        if (IsFloat(Near) && IsFloat(Y)) {
          Place(Vec(X, float(Y), Size.m_Mid.z), kIdentity, Vec(Step, float(Half), Step), m == 0);
        }
      }
      // A turned point box at exactly r from the path.
      const long double Y = Mid.y + Sign * static_cast<long double>(r);
      if (IsFloat(Y)) {
        Place(Vec(X, float(Y), Size.m_Mid.z), Quat(Unit(), Unit(), Unit(), Unit()), Vec(0.0f),
              true);
      }
    }
  }
  // Turned boxes about the path.
  for (int n = 0; n < 200; ++n) {
    LVec Dir(0, Unit(), Unit());
    Dir = Dir * (1.0L / std::sqrt(vkr_OracleDot(Dir, Dir)));
    const LVec At = Mid + LVec(Unit() * static_cast<long double>(Size.m_Half), 0, 0) +
                    Dir * (static_cast<long double>(r) + 8 * Unit() * Step);
    const Vec Ext(Step * std::fabs(Unit()), Step * std::fabs(Unit()), 0.0f);
    Place(Vec(float(At.x), float(At.y), float(At.z)), Quat(Unit(), Unit(), Unit(), Unit()),
          n % 4 ? Ext : Vec(0.0f), false);
  }
  EXPECT_GT(Exact.size(), 0u);

  const Quat Turned(0.3f, -0.5f, 0.2f, 0.7f);
  struct Swept {
    const char* m_Name;
    vkr_CEngJobsSweep m_Sweep, m_Still;
    Quat m_Rot;                           ///< of the box
    std::optional<vkr_COracleBox> m_Box;  ///< the moving box, or none for the sphere
    bool m_ExactCounts;                   ///< whether the exact boxes touch this shape
  };
  const Swept Shapes[] = {
      {"sphere", vkr_CEngJobsSweep::Sphere(From, To, r), vkr_CEngJobsSweep::Sphere(From, From, r),
       kIdentity, std::nullopt, true},
      {"box", vkr_CEngJobsSweep::Box(From, kIdentity, Vec(r), To),
       vkr_CEngJobsSweep::Box(From, kIdentity, Vec(r), From), kIdentity,
       vkr_COracleBox::FromEntry(From, kIdentity, Vec(r)), true},
      {"turned box", vkr_CEngJobsSweep::Box(From, Turned, Vec(r), To),
       vkr_CEngJobsSweep::Box(From, Turned, Vec(r), From), Turned,
       vkr_COracleBox::FromEntry(From, Turned, Vec(r)), false},
  };
  const LVec O = vkr_OracleVec(From), M = vkr_OracleVec(To) - O;
  for (const Swept& S : Shapes) {
    const std::set<const vkr_CEngSpaceEntry*> Found = SweepEveryWay(*Space, S.m_Sweep);
    const std::set<const vkr_CEngSpaceEntry*> Static =
        S.m_Box ? FoundSet(*Space, vkr_CEngJobsBoxJob(From, S.m_Rot, Vec(r)))
                : FoundSet(*Space, vkr_CEngJobsSphereJob(From, r));
    EXPECT_EQ(SweepEveryWay(*Space, S.m_Still), Static) << Size.m_Name << ", " << S.m_Name;
    for (const vkr_CUtilPtr<vkr_CEngSpaceEntry>& E : Entries) {
      Vec Pos, Ext;
      Quat Rot;
      E->GetBox(Pos, Rot, Ext);
      const vkr_COracleBox Box = vkr_COracleBox::FromEntry(Pos, Rot, Ext);
      const bool IsFound = Found.count(E.Get()) > 0;
      if (S.m_ExactCounts && Exact.count(E.Get())) {
        EXPECT_TRUE(IsFound) << Size.m_Name << ", " << S.m_Name << ": a box at zero separation at "
                             << Pos.x << ", " << Pos.y << ", " << Pos.z;
      }
      if (!IsFound) continue;
      const LVec D = Box.m_Cen - O;
      const long double Own = S.m_Box ? S.m_Box->m_Half.x + S.m_Box->m_Half.y + S.m_Box->m_Half.z
                                      : static_cast<long double>(r);
      const long double Scale = (std::fabs(D.x) + std::fabs(D.y) + std::fabs(D.z)) +
                                (std::fabs(M.x) + std::fabs(M.y) + std::fabs(M.z)) + Own +
                                (Box.m_Half.x + Box.m_Half.y + Box.m_Half.z);
      const long double Tol = 0x1p-44L * Scale + 0x1p-58L * GetMaxAbsComp(Box.m_Cen);
      const bool Near = S.m_Box ? vkr_OracleSweepBox(Box.Grown(Tol), *S.m_Box, M).has_value()
                                : vkr_OracleSweepSphere(Box.Grown(Tol), O, M, r).has_value();
      EXPECT_TRUE(Near) << Size.m_Name << ", " << S.m_Name << ": a box off the path at " << Pos.x
                        << ", " << Pos.y << ", " << Pos.z;
    }
  }
}

const SweepSize kSweepSizes[] = {
    {"Huge", Vec(0.0f), 1e13f, 1.0f, 1.0f},
    {"HugeAt1e7", Vec(1e7f, -1e7f, 1e7f), 1e13f, 1.0f, 1.0f},
    {"Tiny", Vec(0.0f), 0x1p-20f, 0x1p-22f, 0x1p-30f},
    {"TinyAt1e7", Vec(1e7f, -1e7f, 1e7f), 4.0f, 2.0f, 1.0f},
};

INSTANTIATE_TEST_SUITE_P(Sizes, SweepsAtEverySize, ::testing::ValuesIn(kSweepSizes),
                         [](const ::testing::TestParamInfo<SweepSize>& Info) {
                           return std::string(Info.param.m_Name);
                         });

// The point job at corners, edges and faces of boxes turned by quaternions
// of small integers, whose rotation matrix (times the squared norm, which the
// box's half extents take) has integer entries, so those points are exact
// floats on the box: near the origin and at 1e7. Every walk finds the box;
// a point a float step off a corner is found only within the rounding of the
// test's numbers.
TEST(PointJob, FindsPointsOnTurnedBoxesExactly) {
  std::mt19937 Rng(37);
  auto Int = [&](int Lo, int Hi) { return Lo + int(Rng() % unsigned(Hi - Lo + 1)); };
  int Cases = 0;
  for (int k = 0; k < 300; ++k) {
    const Vec Centre = k % 2 ? Vec(1e7f, -1e7f, 1e7f) : Vec(0.0f);
    const Quat Rot(float(Int(-3, 3)), float(Int(-3, 3)), float(Int(-3, 3)), float(Int(1, 3)));
    const Vec Ext(float(Int(0, 4)), float(Int(0, 4)), float(Int(0, 4)));
    const vkr_CUtilMat3<float> Rm = GetRotMat(Rot);
    const Vec Cols[3] = {
        {Rm.m00, Rm.m10, Rm.m20}, {Rm.m01, Rm.m11, Rm.m21}, {Rm.m02, Rm.m12, Rm.m22}};
    const vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    const vkr_CUtilPtr<vkr_CEngSpaceEntry> Box = Space->CreateEntry();
    Box->Appoint(Centre, Rot, Ext);
    const vkr_COracleBox Oracle = vkr_COracleBox::FromEntry(Centre, Rot, Ext);
    for (int Code = 0; Code < 27; ++Code) {
      const int s[3] = {Code % 3 - 1, Code / 3 % 3 - 1, Code / 9 - 1};
      Vec P = Centre + Cols[0] * (float(s[0]) * Ext.x) + Cols[1] * (float(s[1]) * Ext.y) +
              Cols[2] * (float(s[2]) * Ext.z);
      const std::vector<vkr_CEngSpaceEntry*> Found = FindEveryWay(*Space, vkr_CEngJobsPointJob(P));
      EXPECT_EQ(Found.size(), 1u) << "case " << k << ", point " << P.x << ", " << P.y << ", "
                                  << P.z;
      ++Cases;
      // A float step off, along x.
      P.x = std::nextafter(P.x, P.x >= Centre.x ? HUGE_VALF : -HUGE_VALF);
      if (!FindEveryWay(*Space, vkr_CEngJobsPointJob(P)).empty()) {
        const LVec D = vkr_OracleVec(P) - Oracle.m_Cen;
        const long double Scale = (std::fabs(D.x) + std::fabs(D.y) + std::fabs(D.z)) +
                                  (Oracle.m_Half.x + Oracle.m_Half.y + Oracle.m_Half.z);
        EXPECT_LE(vkr_OracleDistance(Oracle, vkr_OracleVec(P)),
                  0x1p-44L * Scale + 0x1p-58L * GetMaxAbsComp(Oracle.m_Cen))
            << "case " << k;
      }
    }
  }
  EXPECT_EQ(Cases, 300 * 27);
}

}  // namespace

// Boxes around a query box Q: on each face, axis-aligned boxes (of rotation
// (0, 0, 0, 1), (0, 0, 0, -1) and half turns) and zero-thickness plates that
// touch it exactly, overlap it by a float step or stay a step away (where
// the centre rounds, their bounds may meet Q while the box does not), small
// and huge, and boxes turned by a quarter.
std::vector<std::pair<Vec, std::pair<Quat, Vec>>> BoxesAroundFaces(const Vec& Min, const Vec& Max) {
  std::vector<std::pair<Vec, std::pair<Quat, Vec>>> Boxes;
  const Vec Cen((Min.x + Max.x) * 0.5f, (Min.y + Max.y) * 0.5f, (Min.z + Max.z) * 0.5f);
  const Quat kRots[] = {kIdentity, Quat(0.0f, 0.0f, 0.0f, -1.0f), Quat(1.0f, 0.0f, 0.0f, 0.0f),
                        Quat(0.0f, 0.0f, 0.70710677f, 0.70710677f)};
  for (int Axis = 0; Axis < 3; ++Axis) {
    for (int Side = 0; Side < 2; ++Side) {
      // Halves that are not whole round the centre and the bounds at 1e7.
      for (float Half : {0.0f, 0.3f, 0.75f, 1.0f, 4.0f, 1048576.0f}) {
        for (int Step = -1; Step <= 1; ++Step) {
          for (const Quat& Rot : kRots) {
            Vec Pos = Cen, Ext(1.0f, 2.0f, 0.5f);
            float* P = Axis == 0 ? &Pos.x : (Axis == 1 ? &Pos.y : &Pos.z);
            float* E = Axis == 0 ? &Ext.x : (Axis == 1 ? &Ext.y : &Ext.z);
            const float Face = Side == 0 ? (Axis == 0 ? Min.x : (Axis == 1 ? Min.y : Min.z))
                                         : (Axis == 0 ? Max.x : (Axis == 1 ? Max.y : Max.z));
            const float Out = Side == 0 ? -1.0f : 1.0f;
            *P = Face + Out * Half;
            for (int s = 0; s < (Step < 0 ? 1 : Step); ++s) *P = std::nextafter(*P, Out * 1e30f);
            if (Step < 0) *P = std::nextafter(*P, -Out * 1e30f);
            *E = Half;
            Boxes.push_back({Pos, {Rot, Ext}});
          }
        }
      }
    }
  }
  return Boxes;
}

// The space takes axis-aligned boxes by their bounds where the job declares
// it (box, point, sphere and oriented-box queries): through Run, over the
// space and over a view, each query must find exactly the boxes its own
// CheckBox accepts, at faces touching exactly, a float step apart or
// overlapping by one.
TEST(AlignedByBounds, TakesExactlyWhatTheJobsOwnTestAccepts) {
  for (float Offset : {0.0f, 1.0e7f}) {
    SCOPED_TRACE(Offset);
    const Vec Min(Offset - 2.0f, Offset - 1.0f, -3.0f), Max(Offset + 3.0f, Offset + 2.0f, 1.0f);
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
    for (const auto& B : BoxesAroundFaces(Min, Max)) {
      Entries.push_back(Space->CreateEntry());
      Entries.back()->Appoint(B.first, B.second.first, B.second.second);
    }
    vkr_CEngMiscSpaceView View;
    ASSERT_TRUE(View.Build(*static_cast<vkr_CEngMiscSpace*>(Space.Get())));
    const Vec Cen((Min.x + Max.x) * 0.5f, (Min.y + Max.y) * 0.5f, (Min.z + Max.z) * 0.5f);
    const Vec Half(2.5f, 1.5f, 2.0f);
    using Make = std::function<std::unique_ptr<vkr_CEngJobsCollectJob>()>;
    const std::pair<const char*, Make> kQueries[] = {
        {"box", [&] { return std::make_unique<vkr_CEngJobsAabbJob>(Min, Max); }},
        {"point on an edge",
         [&] { return std::make_unique<vkr_CEngJobsPointJob>(Vec(Max.x, Max.y, Cen.z)); }},
        {"point on a face",
         [&] { return std::make_unique<vkr_CEngJobsPointJob>(Vec(Cen.x, Max.y, Cen.z)); }},
        {"sphere", [&] { return std::make_unique<vkr_CEngJobsSphereJob>(Cen, 2.0f); }},
        {"oriented box",
         [&] { return std::make_unique<vkr_CEngJobsBoxJob>(Cen, kIdentity, Half); }},
        {"turned box",
         [&] {
           return std::make_unique<vkr_CEngJobsBoxJob>(
               Cen, Quat(0.0f, 0.0f, 0.38268343f, 0.9238795f), Half);
         }},
    };
    for (const auto& Q : kQueries) {
      SCOPED_TRACE(Q.first);
      std::set<vkr_CEngSpaceEntry*> Want;
      for (const auto& E : Entries) {
        Vec Pos, Ext;
        Quat Rot;
        E->GetBox(Pos, Rot, Ext);
        if (Q.second()->CheckBox(E.Get(), Pos, Rot, Ext)) Want.insert(E.Get());
      }
      EXPECT_GT(Want.size(), 0u);
      auto OverSpace = Q.second();
      OverSpace->Run(*Space);
      EXPECT_EQ(
          std::set<vkr_CEngSpaceEntry*>(OverSpace->GetFound().begin(), OverSpace->GetFound().end()),
          Want);
      auto OverView = Q.second();
      EXPECT_TRUE(OverView->Run(View));
      EXPECT_EQ(OverView->GetFound(), OverSpace->GetFound());
    }
  }
}
