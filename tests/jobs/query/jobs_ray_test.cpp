// The ray jobs at an exact separation of 0 and beside the exact segment, in
// every walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "oracle.h"
#include "query_walks.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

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

}  // namespace
