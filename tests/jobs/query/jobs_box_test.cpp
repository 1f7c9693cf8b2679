// The box, point and pair tests at the edge of rounding: exact touching in
// both argument orders, huge and tiny query boxes, points on turned boxes,
// and boxes the space takes by their bounds, in every walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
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
#include "velkor/eng_misc/space_view.h"

namespace {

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

}  // namespace
