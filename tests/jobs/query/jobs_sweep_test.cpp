// The sweep and sphere jobs at an exact separation of 0 and at every size:
// a sweep that does not move finds what the static test accepts, and no box
// farther than the rounding of the numbers the test compares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "oracle.h"
#include "query_walks.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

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

}  // namespace
