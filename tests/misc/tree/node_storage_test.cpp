// Node storage: freed nodes are kept on a free list and handed out again last
// in first out, and a placement that finds no node to be had leaves its entry
// out and the tree valid.
#include <gtest/gtest.h>

#include "alloc_probe.h"
#include "placing_fixture.h"

namespace {

using I = vkr_CEngMiscSpaceProbe;

class SpaceTest : public vkr_CTestSpaceFixture {};

TEST_F(SpaceTest, NodeStorageRecyclesLastInFirstOut) {
  I::FreeNode(Space());  // empty list: nothing happens
  vkr_CEngMiscSpaceNode* A = I::NewNode(Space());
  vkr_CEngMiscSpaceNode* B = I::NewNode(Space());
  EXPECT_EQ(A->m_Parent, nullptr);
  I::DeleteNode(Space(), A);
  I::DeleteNode(Space(), B);
  EXPECT_EQ(I::NewNode(Space()), B);
  I::DeleteNode(Space(), B);
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, 2u);
  I::FreeNode(Space());
  EXPECT_EQ(I::FreeNodeList(Space()), A);
  I::FreeAll(Space());
  EXPECT_EQ(I::FreeNodeList(Space()), nullptr);
}

class NodeShortage : public vkr_CTestPlacingFixture {};

TEST_F(NodeShortage, PlacementWithoutANodeLeavesTheEntryOutAndTheTreeValid) {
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

}  // namespace
