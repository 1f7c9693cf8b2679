// Cell geometry: level cubes, the cell of a box, the branch cell of two
// cells, the fit test and the world extent of a rotated box.
#include <gtest/gtest.h>

#include <cmath>

#include "space_probe.h"
#include "test_support.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;
const vkr_EngMiscSplitAxis kX = &Vec::x;

class CellTest : public ::testing::Test {
 protected:
  const vkr_CEngMiscSpace* Space() const { return I::Space(m_Space); }

  void CellOf(Vec& Cen, Vec& Ext, vkr_EngMiscSplitAxis& Split, const Vec& Pos, const Vec& Half) {
    I::CalcCenExtSplitFromGeo(Space(), Cen, Ext, Split, Pos, Half);
  }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space = vkr_EngMiscSpaceCreate();
};

TEST_F(CellTest, LevelCubesAtTheOriginAlternateTheirShift) {
  struct Case {
    int m_Exp;
    float m_Cen, m_Ext;
  };
  const Case kCases[] = {
      {0, -0.333333313f, 2.0f}, {1, 0.666666627f, 4.0f}, {-1, 0.166666657f, 1.0f}};
  for (const Case& C : kCases) {
    Vec Cen, Ext;
    I::CalcExpCenExt(Space(), Cen, Ext, Vec(0.0f), C.m_Exp);
    EXPECT_EQ(Cen, Vec(C.m_Cen)) << "level " << C.m_Exp;
    EXPECT_EQ(Ext, Vec(C.m_Ext)) << "level " << C.m_Exp;
  }
}

TEST_F(CellTest, PointOnACubeBoundaryBelongsToTheUpperCube) {
  // Level 0: H = 0.5, Off = -1/3; x = 2/3 gives H * x + Off = 0 exactly in float.
  Vec Cen, Ext;
  I::CalcExpCenExt(Space(), Cen, Ext, Vec(0.666666687f, 0.0f, 0.0f), 0);
  EXPECT_EQ(Cen.x, (0.0f + 0.333333343f) * 2.0f + 1.0f);
}

TEST_F(CellTest, CellOfABoxFollowsTheWorkedExamples) {
  struct Case {
    Vec m_Pos, m_Half;
    Vec m_Cen, m_Ext;
  };
  const Case kCases[] = {
      {{5, 0, 0}, Vec(0.25f), {4.9166665f, -0.083333343f, -0.083333343f}, Vec(0.5f)},
      {{5, 0.5f, 0}, Vec(0.25f), {4.9166665f, 0.41666666f, -0.083333343f}, Vec(0.5f)},
      {{6, 0, 0}, Vec(0.25f), {5.9166665f, -0.083333343f, -0.083333343f}, Vec(0.5f)},
      {{1, 2, 3}, Vec(0.0f), {1.0f, 1.6f, 1.92f}, Vec(0.0f)},
  };
  for (const Case& C : kCases) {
    Vec Cen, Ext;
    vkr_EngMiscSplitAxis Split = nullptr;
    CellOf(Cen, Ext, Split, C.m_Pos, C.m_Half);
    EXPECT_EQ(Cen, C.m_Cen) << Cen.x << " " << Cen.y << " " << Cen.z;
    EXPECT_EQ(Ext, C.m_Ext);
    EXPECT_EQ(Split, kX);
  }
}

TEST_F(CellTest, BranchCellFollowsTheWorkedExamples) {
  Vec Cen1, Ext1, Cen2, Ext2, BrCen, BrExt;
  vkr_EngMiscSplitAxis Split1, Split2, BrSplit;
  CellOf(Cen1, Ext1, Split1, Vec(5, 0, 0), Vec(0.25f));
  CellOf(Cen2, Ext2, Split2, Vec(6, 0, 0), Vec(0.25f));
  I::CalcBrCenExt(Space(), BrCen, BrExt, BrSplit, Cen1, Ext1, Cen2, Ext2);
  EXPECT_EQ(BrCen, Vec(5.6666665f, -0.33333337f, -0.33333337f));
  EXPECT_EQ(BrExt, Vec(2.0f));
  EXPECT_EQ(BrSplit, kX);
  EXPECT_TRUE(I::BelongsTo(Space(), Cen1, Ext1, BrCen, BrExt));
  EXPECT_TRUE(I::BelongsTo(Space(), Cen2, Ext2, BrCen, BrExt));

  // Two points that a cube boundary at x = 2/3 separates on levels -3 to 0.
  CellOf(Cen1, Ext1, Split1, Vec(0.6f, 0, 0), Vec(0.0f));
  CellOf(Cen2, Ext2, Split2, Vec(0.7f, 0, 0), Vec(0.0f));
  I::CalcBrCenExt(Space(), BrCen, BrExt, BrSplit, Cen1, Ext1, Cen2, Ext2);
  EXPECT_EQ(BrCen, Vec(0.666666627f));
  EXPECT_EQ(BrExt, Vec(4.0f));
  EXPECT_EQ(BrSplit, kX);

  // Two equal degenerate cells are their own branch cell.
  I::CalcBrCenExt(Space(), BrCen, BrExt, BrSplit, Cen1, Ext1, Cen1, Ext1);
  EXPECT_EQ(BrCen, Cen1);
  EXPECT_EQ(BrExt, Vec(0.0f));
  EXPECT_EQ(BrSplit, kX);
}

TEST_F(CellTest, BelongsToIncludesTheBoundaryAndRejectsLargerCells) {
  const Vec NodeCen(0.0f), NodeExt(2.0f);
  EXPECT_TRUE(I::BelongsTo(Space(), Vec(1.0f, 0, 0), Vec(1.0f), NodeCen, NodeExt));
  EXPECT_FALSE(I::BelongsTo(Space(), Vec(1.0001f, 0, 0), Vec(1.0f), NodeCen, NodeExt));
  EXPECT_FALSE(I::BelongsTo(Space(), NodeCen, Vec(2.0f, 4.0f, 2.0f), NodeCen, NodeExt));
}

TEST_F(CellTest, WorldExtentOfRotatedAndScaledBoxes) {
  struct Case {
    Quat m_Rot;
    Vec m_Ext, m_Want;
  };
  const Case kCases[] = {
      {{0, 0, 0.70710677f, 0.70710677f}, {2, 1, 0.5f}, {0.99999994f, 1.9999999f, 0.49999997f}},
      {{0, 0, 0, 2}, {2, 1, 0.5f}, {8, 4, 2}},
      {Quat(0.0f), {2, 1, 0.5f}, Vec(0.0f)},
      // A negative half extent is the box with the positive one.
      {{0, 0, 0, 1}, {-2, 1, -0.5f}, {2, 1, 0.5f}},
      // The squares overflow and a diagonal becomes inf - inf.
      {{1e20f, 1e20f, 0, 0}, Vec(1.0f), Vec(HUGE_VALF)},
  };
  vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = m_Space->CreateEntry();
  for (const Case& C : kCases) {
    Entry->Appoint(Vec(0.0f), C.m_Rot, C.m_Ext);
    const Vec Got = I::CalcEntryExt(I::AsEntry(Entry));
    EXPECT_FLOAT_EQ(Got.x, C.m_Want.x);
    EXPECT_FLOAT_EQ(Got.y, C.m_Want.y);
    EXPECT_FLOAT_EQ(Got.z, C.m_Want.z);
  }
}

// Values beyond the cell arithmetic's float range get a guarded cell; the
// geometry must end, assert nothing, and still give a cell holding the box.
TEST_F(CellTest, ExtremeFiniteBoxesGetACell) {
  struct Case {
    Vec m_Pos, m_Half;
  };
  const Case kCases[] = {
      {Vec(0.0f), Vec(1e-40f)},
      {{1e10f, 0, 0}, Vec(1e-30f)},
      {Vec(0.0f), Vec(1e38f)},
      {Vec(0.0f), Vec(3e38f)},
      {Vec(0.0f), Vec(3.4028235e38f)},
      {Vec(3.4028235e38f), Vec(1.0f)},
      {Vec(-3.4028235e38f), Vec(1e-45f)},
      {{1e7f, -1e7f, 1e7f}, Vec(1e-3f)},
  };
  for (const Case& C : kCases) {
    Vec Cen, Ext;
    vkr_EngMiscSplitAxis Split = nullptr;
    CellOf(Cen, Ext, Split, C.m_Pos, C.m_Half);
    EXPECT_TRUE(IsFinite(Cen) && IsFinite(Ext)) << C.m_Pos.x << " " << C.m_Half.x;
    EXPECT_NE(Split, nullptr);
  }
  // Branch cells of the cells of far-apart and of nearly equal points.
  const Vec kPairs[][2] = {{Vec(0.0f), {9e37f, 0, 0}},
                           {Vec(0.0f), {1e-45f, 0, 0}},
                           {{1e10f, 0, 0}, {1e10f + 1024.0f, 0, 0}}};
  for (const auto& Pair : kPairs) {
    Vec Cen1, Ext1, Cen2, Ext2, BrCen, BrExt;
    vkr_EngMiscSplitAxis Split, BrSplit;
    CellOf(Cen1, Ext1, Split, Pair[0], Vec(0.0f));
    CellOf(Cen2, Ext2, Split, Pair[1], Vec(0.0f));
    I::CalcBrCenExt(Space(), BrCen, BrExt, BrSplit, Cen1, Ext1, Cen2, Ext2);
    EXPECT_TRUE(IsFinite(BrCen) && IsFinite(BrExt));
  }
}

}  // namespace
