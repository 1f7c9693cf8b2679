// The conventions the jobs document, each shown on a small space: how a
// quaternion that is not of unit length shapes a box, what a camera's
// frustum keeps, where a cast starts, and that queries with non-finite or
// inverted values find nothing without tripping the walk's check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

// GoogleTest builds a new fixture for each test, so no box carries over from one test to the next.
// Tests place boxes through Add, run a job over m_Space with Enum and compare what the job
// collected with the raw entry pointers that Add returned.
class JobsEdgeTest : public ::testing::Test {
 protected:
  JobsEdgeTest() : m_Space(vkr_EngMiscSpaceCreate()) {}

  // The returned pointer does not own the entry: it stays usable only while m_Entries holds its
  // reference, so clearing that vector ends the use of every pointer handed out before.
  vkr_CEngSpaceEntry* Add(const Vec& Pos, const Quat& Rot, const Vec& Ext) {
    m_Entries.push_back(m_Space->CreateEntry());
    m_Entries.back()->Appoint(Pos, Rot, Ext);
    return m_Entries.back();
  }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  // Declared after m_Space and therefore destroyed before it, so these references to the entries
  // are dropped while the fixture still holds the space.
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
};

const Quat kIdentity(0.0f, 0.0f, 0.0f, 1.0f);

// The half extents are multiplied by the squared norm of the quaternion. With w = 0.5 that is
// 0.25, so a half extent of 1 becomes 0.25: the point at 0.2 is inside and the one at 0.3 outside.
// In the quarter-turn cases 3 becomes 6 along y and 1 becomes 2 along x, which puts 5.9 inside and
// 2.1 outside.
TEST_F(JobsEdgeTest, QuaternionNormScalesTheBox) {
  // Squared norm 2 doubles the box; the zero quaternion leaves the point Pos;
  // a negative half extent counts as its absolute value.
  struct Case {
    Quat m_Rot;
    Vec m_Ext;
    Vec m_Point;
    bool m_Inside;
  };
  const float Sqrt2 = std::sqrt(2.0f);
  const Case kCases[] = {
      {Quat(0.0f, 0.0f, 0.0f, Sqrt2), Vec(1.0f), Vec(1.9f, 0.0f, 0.0f), true},
      {Quat(0.0f, 0.0f, 0.0f, Sqrt2), Vec(1.0f), Vec(2.1f, 0.0f, 0.0f), false},
      {Quat(0.0f, 0.0f, 0.0f, 0.5f), Vec(1.0f), Vec(0.2f, 0.0f, 0.0f), true},
      {Quat(0.0f, 0.0f, 0.0f, 0.5f), Vec(1.0f), Vec(0.3f, 0.0f, 0.0f), false},
      {Quat(0.0f), Vec(5.0f), Vec(0.0f), true},
      {Quat(0.0f), Vec(5.0f), Vec(0.01f, 0.0f, 0.0f), false},
      {kIdentity, Vec(-1.0f, 2.0f, -3.0f), Vec(0.9f, -1.9f, 2.9f), true},
      // A quarter turn about z of squared norm 2: the long x edge now lies along y.
      {Quat(0.0f, 0.0f, 1.0f, 1.0f), Vec(3.0f, 1.0f, 1.0f), Vec(0.0f, 5.9f, 0.0f), true},
      {Quat(0.0f, 0.0f, 1.0f, 1.0f), Vec(3.0f, 1.0f, 1.0f), Vec(2.1f, 0.0f, 0.0f), false},
  };
  for (const Case& C : kCases) {
    // Takes the box of the previous case out of the space. Its reference stays in m_Entries, but
    // only the box added next can be found.
    m_Space->ExtractAll();
    vkr_CEngSpaceEntry* Entry = Add(Vec(0.0f), C.m_Rot, C.m_Ext);
    vkr_CEngJobsPointJob Job(C.m_Point);
    m_Space->Enum(&Job);
    // Comparing the whole list, not just its size, also fails if the entry is reported twice or
    // another one is returned.
    const std::vector<vkr_CEngSpaceEntry*> Expected =
        C.m_Inside ? std::vector<vkr_CEngSpaceEntry*>{Entry} : std::vector<vkr_CEngSpaceEntry*>{};
    EXPECT_EQ(Job.GetFound(), Expected)
        << "point " << C.m_Point.x << " " << C.m_Point.y << " " << C.m_Point.z;
  }
}

// The angle is in radians, about pi / 2, so the half height at distance d is d * tan(45 degrees) =
// d and the half width 2 * d. The cases lie one unit to either side of these limits, such as x =
// 19 and 21 at distance 10, and the last one lies behind the camera.
TEST_F(JobsEdgeTest, PerspectiveFrustumKeepsWhatTheCameraSees) {
  // Looking down -z, 90 degrees vertically, twice as wide as high, depth 1..100:
  // at distance 10 the view reaches 10 up and down and 20 left and right.
  const vkr_CEngJobsFrustum F = vkr_CEngJobsFrustum::FromPerspective(
      Vec(0.0f), Vec(0.0f, 0.0f, -1.0f), Vec(0.0f, 1.0f, 0.0f), 1.5707964f, 2.0f, 1.0f, 100.0f);
  struct Case {
    Vec m_Point;
    bool m_Kept;
  };
  const Case kCases[] = {
      {Vec(0.0f, 0.0f, -10.0f), true},   {Vec(0.0f, 0.0f, -0.5f), false},
      {Vec(0.0f, 0.0f, -99.0f), true},   {Vec(0.0f, 0.0f, -101.0f), false},
      {Vec(19.0f, 0.0f, -10.0f), true},  {Vec(21.0f, 0.0f, -10.0f), false},
      {Vec(-19.0f, 0.0f, -10.0f), true}, {Vec(-21.0f, 0.0f, -10.0f), false},
      {Vec(0.0f, 9.0f, -10.0f), true},   {Vec(0.0f, 11.0f, -10.0f), false},
      {Vec(0.0f, -9.0f, -10.0f), true},  {Vec(0.0f, -11.0f, -10.0f), false},
      {Vec(0.0f, 0.0f, 10.0f), false},
  };
  std::vector<vkr_CEngSpaceEntry*> Expected;
  for (const Case& C : kCases) {
    // A zero quaternion and zero extents make each entry a single point, so its position alone
    // decides whether it is kept.
    vkr_CEngSpaceEntry* Entry = Add(C.m_Point, Quat(0.0f), Vec(0.0f));
    if (C.m_Kept) Expected.push_back(Entry);
  }
  vkr_CEngJobsFrustumJob Job(F);
  m_Space->Enum(&Job);
  std::vector<vkr_CEngSpaceEntry*> Found = Job.GetFound();
  // The order in which the walk reports entries is not part of this test, so both lists are sorted
  // by address before they are compared.
  std::sort(Found.begin(), Found.end());
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Found, Expected);
}

// Distances are in units of space, not multiples of Dir: the face of Near is at x = 5 - 1 = 4, and
// Dir (2, 0, 0) still gives 4, not 2.
TEST_F(JobsEdgeTest, CastsMeasureFromTheirStart) {
  vkr_CEngSpaceEntry* Near = Add(Vec(5.0f, 0.0f, 0.0f), kIdentity, Vec(1.0f));
  vkr_CEngSpaceEntry* Far = Add(Vec(20.0f, 0.0f, 0.0f), kIdentity, Vec(1.0f));
  // Off the x axis, so no cast below may report it.
  Add(Vec(0.0f, 10.0f, 0.0f), kIdentity, Vec(1.0f));
  struct Case {
    vkr_CEngJobsRay m_Ray;
    vkr_CEngSpaceEntry* m_Hit;
    float m_Dist;
  };
  // From x = 30 going back, the face of Far at 21 is 9 away; the segment from x = 12 meets its
  // other face at 19 after 7. A cast that hits nothing leaves a null entry and keeps the ray's own
  // length, here 3.5, as the distance.
  const Case kCases[] = {
      {{Vec(0.0f), Vec(2.0f, 0.0f, 0.0f), HUGE_VALF}, Near, 4.0f},  // Dir need not be unit
      {{Vec(5.0f, 0.0f, 0.0f), Vec(1.0f, 0.0f, 0.0f), HUGE_VALF}, Near, 0.0f},  // starts inside
      {{Vec(5.0f, 0.0f, 0.0f), Vec(0.0f), HUGE_VALF}, Near, 0.0f},  // zero Dir: containment
      {{Vec(30.0f, 0.0f, 0.0f), Vec(-1.0f, 0.0f, 0.0f), HUGE_VALF}, Far, 9.0f},
      {{Vec(0.0f), Vec(1.0f, 0.0f, 0.0f), 3.5f}, nullptr, 3.5f},  // ends short of Near
      {vkr_CEngJobsRay::FromSegment(Vec(0.0f), Vec(4.0f, 0.0f, 0.0f)), Near,
       4.0f},  // touches at To
      {vkr_CEngJobsRay::FromSegment(Vec(12.0f, 0.0f, 0.0f), Vec(40.0f, 0.0f, 0.0f)), Far, 7.0f},
  };
  for (const Case& C : kCases) {
    vkr_CEngJobsRayClosestJob Job(C.m_Ray);
    m_Space->Enum(&Job);
    EXPECT_EQ(Job.GetHit().m_Entry, C.m_Hit);
    EXPECT_FLOAT_EQ(Job.GetHit().m_Dist, C.m_Dist);
  }
}

TEST_F(JobsEdgeTest, TreeBoundsAreRecomputedExactly) {
  // The jobs reason about the tree's float bounds of a box through the shared
  // formula; the space must store exactly those bits for an entry alone.
  std::mt19937 Rng(11);
  auto U = [&](float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(Rng); };
  // Chosen for the float range: 1e20 squared overflows to infinity, 1e-30 squared underflows to
  // zero, and 1e19 squared is about 1e38, which still fits but can overflow once multiplied by an
  // extent.
  std::vector<std::pair<Vec, Quat>> Cases = {
      {Vec(3.4e38f, -1e10f, 0.0f), Quat(1e20f, 1e20f, 0.0f, 0.0f)},
      {Vec(1e7f, 1e7f, -1e7f), Quat(0.0f, 0.0f, 1e-30f, 1e-30f)},
      {Vec(0.0f), Quat(0.0f, 0.0f, 0.0f, 1e19f)},
  };
  for (int i = 0; i < 300; ++i) {
    // Odd rounds reach out to 1e7, where neighbouring floats are up to 1 apart and the rounding of
    // the bounds shows; even rounds stay within 100.
    const float Far = i % 2 ? 1e7f : 100.0f;
    Cases.push_back({Vec(U(-Far, Far), U(-Far, Far), U(-Far, Far)),
                     Quat(U(-1.5f, 1.5f), U(-1.5f, 1.5f), U(-1.5f, 1.5f), U(-1.5f, 1.5f))});
  }
  for (const auto& [Pos, Rot] : Cases) {
    const Vec Ext(U(-10.0f, 10.0f), U(-10.0f, 10.0f), U(0.0f, 3e38f));
    // A separate space for each box, so that no other entry can influence the stored bounds.
    vkr_CUtilPtr<vkr_CEngSpace> Alone = vkr_EngMiscSpaceCreate();
    vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = Alone->CreateEntry();
    Entry->Appoint(Pos, Rot, Ext);
    Vec Min, Max, KeptMin, KeptMax;
    vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
    Entry->GetBounds(KeptMin, KeptMax);
    // Compares bits rather than values: 0 and -0 count as different, while identical NaN patterns
    // count as equal, which operator== would reject.
    EXPECT_EQ(std::memcmp(&Min, &KeptMin, sizeof Min), 0);
    EXPECT_EQ(std::memcmp(&Max, &KeptMax, sizeof Max), 0);
  }
}

TEST_F(JobsEdgeTest, ExtremeBoxesTripNothing) {
  // Quaternions whose float squares overflow (infinite tree bounds) or
  // underflow, coordinates and extents at the end of the float range.
  vkr_CEngSpaceEntry* Huge = Add(Vec(5.0f, 0.0f, 0.0f), Quat(1e20f, 1e20f, 0.0f, 0.0f), Vec(1.0f));
  // The squared norm is 2e-60, which brings the extent of 1e30 down to about 2e-30: hardly more
  // than the point at x = -7. It must be found there and not at FarOff.
  vkr_CEngSpaceEntry* Tiny =
      Add(Vec(-7.0f, 0.0f, 0.0f), Quat(0.0f, 0.0f, 1e-30f, 1e-30f), Vec(1e30f));
  Add(Vec(3.4e38f, -3.4e38f, 0.0f), kIdentity, Vec(3.4e38f));
  Add(Vec(1e10f, 0.0f, -1e10f), Quat(0.3f, 0.0f, 0.0f, 0.9f), Vec(1e-40f));
  Add(Vec(0.0f, 9e37f, 0.0f), Quat(0.0f, 0.0f, 0.0f, 1e19f), Vec(2.0f));
  for (int i = 0; i < 40; ++i) Add(Vec(float(i), float(i % 7), 0.0f), kIdentity, Vec(0.5f));

  vkr_CEngJobsPointJob AtTiny(Vec(-7.0f, 0.0f, 0.0f));
  m_Space->Enum(&AtTiny);
  // Requires exactly one occurrence, so an entry reported twice fails as well.
  auto Has = [](const vkr_CEngJobsCollectJob& Job, vkr_CEngSpaceEntry* Entry) {
    return std::count(Job.GetFound().begin(), Job.GetFound().end(), Entry) == 1;
  };
  EXPECT_TRUE(Has(AtTiny, Tiny));
  vkr_CEngJobsPointJob FarOff(Vec(-1e30f, 2e30f, 0.0f));
  m_Space->Enum(&FarOff);
  EXPECT_TRUE(Has(FarOff, Huge));
  EXPECT_FALSE(Has(FarOff, Tiny));

  vkr_CEngJobsAabbJob Aabb(Vec(-1e38f), Vec(1e38f));
  vkr_CEngJobsSphereJob Sphere(Vec(3e38f, -3e38f, 1e38f), 1e38f);
  vkr_CEngJobsBoxJob Box(Vec(1e10f, 0.0f, -1e10f), Quat(1e19f, 0.0f, 0.0f, 0.0f), Vec(1.0f));
  vkr_CEngJobsRayClosestJob Ray({Vec(-3e38f, 0.0f, 0.0f), Vec(1.0f, 1e-3f, 0.0f), HUGE_VALF});
  vkr_CEngJobsFrustumJob Frustum(
      vkr_CEngJobsFrustum::FromPerspective(Vec(0.0f, 0.0f, -50.0f), Vec(0.0f, 0.0f, 1.0f),
                                           Vec(0.0f, 1.0f, 0.0f), 1.0f, 1.0f, 0.1f, 3e38f));
  // For most of these jobs the test is that the walk completes; of the five, only the ray's result
  // is checked afterwards.
  for (vkr_CEngSpaceJob* Job :
       std::initializer_list<vkr_CEngSpaceJob*>{&Aabb, &Sphere, &Box, &Ray, &Frustum}) {
    m_Space->Enum(Job);
  }
  // The ray starts at x = -3e38, already inside Huge and outside the other boxes, so Huge is the
  // closest at distance 0.
  EXPECT_EQ(Ray.GetHit().m_Entry, Huge);
  std::vector<vkr_CEngJobsPair> Pairs;
  vkr_EngJobsFindPairs(Pairs, *m_Space, 2);
  EXPECT_FALSE(Pairs.empty());
}

TEST_F(JobsEdgeTest, InvalidQueriesFindNothing) {
  const float Nan = std::nanf("");
  // The view direction and the up vector are parallel, so their cross product is zero and gives no
  // sideways axis for the frustum.
  const vkr_CEngJobsFrustum Parallel =
      vkr_CEngJobsFrustum::FromPerspective(Vec(0.0f, 0.0f, 10.0f), Vec(0.0f, 1.0f, 0.0f),
                                           Vec(0.0f, 2.0f, 0.0f), 1.0f, 1.0f, 0.1f, 100.0f);
  using Make = std::function<std::unique_ptr<vkr_CEngSpaceJob>()>;
  // Factories instead of finished jobs, because the list is run once for each entry count and each
  // run needs a job without earlier results.
  const Make kJobs[] = {
      [&] { return std::make_unique<vkr_CEngJobsPointJob>(Vec(Nan)); },
      [&] { return std::make_unique<vkr_CEngJobsAabbJob>(Vec(1.0f), Vec(-1.0f)); },
      [&] { return std::make_unique<vkr_CEngJobsAabbJob>(Vec(-1.0f), Vec(Nan)); },
      [&] { return std::make_unique<vkr_CEngJobsSphereJob>(Vec(0.0f), -1.0f); },
      [&] { return std::make_unique<vkr_CEngJobsSphereJob>(Vec(0.0f), Nan); },
      [&] { return std::make_unique<vkr_CEngJobsSphereJob>(Vec(0.0f, Nan, 0.0f), 1.0f); },
      [&] { return std::make_unique<vkr_CEngJobsBoxJob>(Vec(0.0f), kIdentity, Vec(Nan)); },
      [&] { return std::make_unique<vkr_CEngJobsBoxJob>(Vec(0.0f), Quat(Nan), Vec(1.0f)); },
      [&] {
        return std::make_unique<vkr_CEngJobsRayJob>(
            vkr_CEngJobsRay{Vec(Nan), Vec(1.0f, 0.0f, 0.0f), HUGE_VALF});
      },
      [&] {
        // The start at x = -5 lies inside all the boxes, so only the negative length can keep this
        // cast from hitting.
        return std::make_unique<vkr_CEngJobsRayJob>(
            vkr_CEngJobsRay{Vec(-5.0f, 0.0f, 0.0f), Vec(1.0f, 0.0f, 0.0f), -1.0f});
      },
      [&] {
        return std::make_unique<vkr_CEngJobsRayClosestJob>(
            vkr_CEngJobsRay{Vec(-5.0f, 0.0f, 0.0f), Vec(1.0f, 0.0f, 0.0f), Nan});
      },
      [&] { return std::make_unique<vkr_CEngJobsFrustumJob>(Parallel); },
  };
  // One entry takes the walk straight to the box test, without a bound test.
  for (int Count : {1, 50}) {
    m_Space->ExtractAll();
    m_Entries.clear();
    // The centres reach from 0 to at most 4.9 and the half extents are 30, so every box contains
    // the origin and an empty result must come from the invalid value, not from a query that
    // misses.
    for (int i = 0; i < Count; ++i) Add(Vec(0.1f * float(i), 0.0f, 0.0f), kIdentity, Vec(30.0f));
    for (const Make& M : kJobs) {
      std::unique_ptr<vkr_CEngSpaceJob> Job = M();
      m_Space->Enum(Job.get());
      if (auto* C = dynamic_cast<vkr_CEngJobsCollectJob*>(Job.get())) {
        EXPECT_TRUE(C->GetFound().empty());
      } else if (auto* R = dynamic_cast<vkr_CEngJobsRayJob*>(Job.get())) {
        EXPECT_TRUE(R->GetHits().empty());
      } else {
        // The static_cast relies on kJobs holding no other kind of job than those tested above and
        // the closest-hit ray; a new kind with its own result type needs its own branch before
        // this one.
        EXPECT_EQ(static_cast<vkr_CEngJobsRayClosestJob*>(Job.get())->GetHit().m_Entry, nullptr);
      }
    }
  }
}

}  // namespace
