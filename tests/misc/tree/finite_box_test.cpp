// Every finite box gets a cell and bounds the queries find it by, whatever
// its sign, size or rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "placing_fixture.h"

namespace {

class FiniteBoxes : public vkr_CTestPlacingFixture {};

TEST_F(FiniteBoxes, NegativeHalfExtentIsTheBoxWithItsAbsoluteValue) {
  Entry(0)->Appoint(kX, kId, Vec(-1.0f));  // hung the cell computation
  Entry(1)->Appoint(kX, kId, Vec(-1.0f, 1.0f, 1.0f));
  Entry(2)->Appoint(kX, kId, Vec(-1.0f, 1.0f, 1.0f));
  EXPECT_EQ(Query({5.9f, -0.1f, -0.1f}, {5.95f, 0.1f, 0.1f}), (std::vector<int>{0, 1, 2}));
  Vec Pos, Ext;
  Quat Rot;
  Entry(1)->GetBox(Pos, Rot, Ext);
  EXPECT_EQ(Ext, Vec(-1.0f, 1.0f, 1.0f));
}

// Boxes the cell arithmetic cannot express in floats get a guarded cell;
// nothing asserts or hangs, and queries still find them.
TEST_F(FiniteBoxes, ExtremeFiniteBoxesArePlacedAndFound) {
  struct Case {
    Vec m_Pos;
    Quat m_Rot;
    float m_Half;
  };
  const Case kCases[] = {
      {Vec(0.0f), kId, 1e-40f},        {{1e10f, 0, 0}, kId, 1e-30f},
      {Vec(0.0f), kId, 1e38f},         {Vec(0.0f), kId, 3e38f},
      {Vec(0.0f), kId, 3.4028235e38f}, {Vec(0.0f), {0, 0, 0, 1e19f}, 10.0f},
      {{9e37f, 0, 0}, kId, 0.0f},      {Vec(0.0f), kId, 0.0f},
  };
  for (int i = 0; i < int(std::size(kCases)); ++i) {
    Entry(i)->Appoint(kCases[i].m_Pos, kCases[i].m_Rot, Vec(kCases[i].m_Half));
    ASSERT_EQ(vkr_TestValidate(Space()), "") << "case " << i;
  }
  for (int i = 0; i < int(std::size(kCases)); ++i) {
    const std::vector<int> Found = Query(kCases[i].m_Pos, kCases[i].m_Pos);
    EXPECT_TRUE(std::count(Found.begin(), Found.end(), i)) << "case " << i;
  }
}

// Overflowing quaternion squares gave a NaN extent, and a NaN in a node's
// bounds failed every bound test.
TEST_F(FiniteBoxes, OverflowingRotationDoesNotHideHealthyEntries) {
  Entry(0)->Appoint(Vec(0.0f), {1e20f, 1e20f, 0, 0}, Vec(1.0f));
  Entry(1)->Appoint(Vec(0.0f), kId, Vec(0.5f));
  EXPECT_EQ(Query(Vec(-0.1f), Vec(0.1f)), (std::vector<int>{0, 1}));
}

}  // namespace
