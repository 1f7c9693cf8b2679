// Regression cases for faults a literal reading of the tree's rules has:
// each case failed before its mend and must keep passing.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "alloc_probe.h"
#include "space_fixture.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;
const Quat kId(0, 0, 0, 1);
const Vec kX(5.0f, 0, 0), kY(5.1f, 0, 0);  // two boxes that share a cell

using Node = vkr_CEngMiscSpaceNode;

// The first branch, in pre-order, that its parent's split puts on the other
// side than the slot holding it, or that has its parent's cell; null if none.
const Node* FindMisplacedBranch(const Node* N) {
  if (!N) return nullptr;
  const vkr_EngMiscSplitAxis a = N->GetSplit();
  for (const Node* Br : {N->m_BrLo, N->m_BrHi}) {
    if (!Br) continue;
    const bool Low = Br->m_Cen.*a < N->m_Cen.*a;
    if (Low != (Br == N->m_BrLo) || Br->m_Ext == N->m_Ext) return Br;
  }
  const Node* Lo = FindMisplacedBranch(N->m_BrLo);
  return Lo ? Lo : FindMisplacedBranch(N->m_BrHi);
}

class MendTest : public vkr_CTestSpaceFixture {
 protected:
  vkr_CEngSpaceEntry* Entry(int i) {
    while (int(m_Entries.size()) <= i) m_Entries.push_back(m_Space->CreateEntry());
    return m_Entries[i];
  }
  void Place(int i, const Vec& Pos, float Half = 0.25f, const Quat& Rot = kId) {
    Entry(i)->Appoint(Pos, Rot, Vec(Half));
  }
  // The entries a box query returns, by index.
  std::vector<int> Query(const Vec& Min, const Vec& Max) {
    vkr_CTestBoxJob Job(Min, Max);
    m_Space->Enum(&Job);
    std::vector<int> Found;
    for (vkr_CEngSpaceEntry* E : Job.m_Taken) {
      Found.push_back(int(std::find(m_Entries.begin(), m_Entries.end(), E) - m_Entries.begin()));
    }
    std::sort(Found.begin(), Found.end());
    return Found;
  }
};

// A relinked entry's stored bounds describe its old place; its new parent
// must still be refreshed.
TEST_F(MendTest, RelinkedEntryRefreshesItsNewParent) {
  Place(1, kY);
  m_Space->ExtractAll();
  Place(0, kX);
  Place(1, kY);
  EXPECT_EQ(Query({5.3f, -0.1f, -0.1f}, {5.34f, 0.1f, 0.1f}), std::vector<int>{1});
}

TEST_F(MendTest, RelinkAfterMovesAndAnIdenticalReappointRefreshes) {
  Entry(1)->Appoint({1.75f, 0.5f, 0}, kId, Vec(0.5f));
  Entry(0)->Appoint({1.25f, 0.25f, 0}, kId, Vec(0.25f));
  Entry(1)->Appoint({1.25f, 0, 0}, kId, Vec(1.0f));
  Entry(0)->Appoint({0.75f, 0.25f, 0}, kId, Vec(1.0f));
  Entry(1)->Appoint({1.25f, 0, 0}, kId, Vec(1.0f));
  EXPECT_EQ(Query({2.25f, -1, -1}, {2.25f, 1, 1}), std::vector<int>{1});
}

// Entries promoted by an extraction took over whole subtrees; the refresh
// may not stop below the one that took the removed entry's place.
TEST_F(MendTest, RefreshAfterPromotionsReachesThePromotedEntry) {
  const Vec Boxes[] = {kX, kY, kX, kX, kY, kX};
  for (int i = 0; i < 6; ++i) Place(i, Boxes[i]);
  Entry(0)->Extract();
  Entry(6)->Appoint({4.9f, 0, 0}, kId, Vec(0.0f));
  EXPECT_EQ(Query({5.3f, -0.1f, -0.1f}, {5.34f, 0.1f, 0.1f}), (std::vector<int>{1, 4}));
}

TEST_F(MendTest, SinglePromotionLeavesTightBounds) {
  Place(0, kY);
  Place(1, kX);
  Place(2, kX);
  Entry(0)->Extract();
  EXPECT_EQ(I::RootNode(Space())->m_BoundMax.x, 5.25f);
}

TEST_F(MendTest, WeightSaturatesInsteadOfOverflowing) {
  Place(0, kX);
  Place(1, kX);
  vkr_CEngMiscSpaceEntry* Root = I::AsEntry(Entry(0));
  I::SetEntryCnt(Root, std::numeric_limits<std::int32_t>::max() - 1);
  for (int i = 2; i < 5; ++i) Place(i, kX);  // each link passes the root entry
  EXPECT_EQ(I::EntryCnt(Root), std::numeric_limits<std::int32_t>::max());
}

TEST_F(MendTest, NegativeHalfExtentIsTheBoxWithItsAbsoluteValue) {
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
TEST_F(MendTest, ExtremeFiniteBoxesArePlacedAndFound) {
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
TEST_F(MendTest, OverflowingRotationDoesNotHideHealthyEntries) {
  Entry(0)->Appoint(Vec(0.0f), {1e20f, 1e20f, 0, 0}, Vec(1.0f));
  Entry(1)->Appoint(Vec(0.0f), kId, Vec(0.5f));
  EXPECT_EQ(Query(Vec(-0.1f), Vec(0.1f)), (std::vector<int>{0, 1}));
}

TEST_F(MendTest, PlacementWithoutANodeLeavesTheEntryOutAndTheTreeValid) {
  vkr_CTestAllocProbe Probe;
  Place(0, kX);
  Place(1, {6, 0, 0});  // needs two nodes
  Entry(2);
  Probe.FailFrom(0, vkr_CTestAllocProbe::kForever);
  Place(2, {9, 0, 0});  // a new place, no node to be had
  EXPECT_FALSE(Entry(2)->IsInserted());
  Place(1, {20, 0, 0});  // a move that needs new nodes
  EXPECT_FALSE(Entry(1)->IsInserted());
  EXPECT_EQ(vkr_TestValidate(Space()), "");
  EXPECT_EQ(Query(Vec(-100.0f), Vec(100.0f)), std::vector<int>{0});
  Probe.Heal();
  Place(2, {9, 0, 0});
  EXPECT_TRUE(Entry(2)->IsInserted());
  Vec Pos, Ext;
  Quat Rot;
  Entry(1)->GetBox(Pos, Rot, Ext);
  EXPECT_EQ(Pos, Vec(20, 0, 0));  // the entry keeps the box it was given
}

// A lone leaf carried onto its parent's own cell then took a child on its
// low side, which was also the parent's low side; pruning the emptied leaf
// linked that child into the leaf's high slot.
TEST_F(MendTest, LeafIsNotCarriedOntoItsParentsCell) {
  Place(0, Vec(0.0f));
  Place(1, {1.5f, 0, 0});  // a leaf on the high side of the branching root
  const Node* Root = I::RootNode(Space());
  ASSERT_EQ(I::EntryNode(I::AsEntry(Entry(1))), Root->m_BrHi);
  Place(1, {0.666667f, 0.833333f, 1.041667f}, 1.5f);  // the box of the root's cell
  EXPECT_EQ(FindMisplacedBranch(I::RootNode(Space())), nullptr);
  Place(1, {-1, 0, 0});  // on the root's low side
  EXPECT_EQ(FindMisplacedBranch(I::RootNode(Space())), nullptr);
}

}  // namespace
