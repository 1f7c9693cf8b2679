// The tree's shape: which node an entry lands in, the weights of the entry
// trees, the bounds, extraction and pruning.
#include <gtest/gtest.h>

#include "space_fixture.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;
using Node = vkr_CEngMiscSpaceNode;
using Entry = vkr_CEngMiscSpaceEntry;
const Quat kId(0, 0, 0, 1);
// An empty bound is inverted, the largest float as minimum and its negative as maximum, so the
// first box joined to it by min and max replaces both corners.
const Vec kEmptyMin(3.4028235e38f), kEmptyMax(-3.4028235e38f);

// Place without a size makes a box of half extent 0.25. The cases below depend on that default,
// both for the bounds they expect and for repeating an Appoint exactly.
class TreeTest : public vkr_CTestTreeFixture {};

TEST_F(TreeTest, FirstEntryGetsARootLeafWithItsCell) {
  Entry* A = Place(Vec(5, 0, 0));
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Root()->m_Parent, nullptr);
  EXPECT_EQ(Root()->m_EntryRoot, A);
  // The cell is not centred on the box: its centre is 4.9166665 for a box at 5. The comparison is
  // exact, so a change in how the cell arithmetic rounds fails here.
  EXPECT_EQ(Root()->m_Cen, Vec(4.9166665f, -0.083333343f, -0.083333343f));
  EXPECT_EQ(Root()->m_Ext, Vec(0.5f));
  // Bounds follow the box itself, not the cell: 5 - 0.25 = 4.75 and 5 + 0.25 = 5.25.
  EXPECT_EQ(Root()->m_BoundMin, Vec(4.75f, -0.25f, -0.25f));
  EXPECT_EQ(Root()->m_BoundMax, Vec(5.25f, 0.25f, 0.25f));
  EXPECT_EQ(I::EntryCnt(A), 1);
}

TEST_F(TreeTest, DisjointCellsGetABranchingRootAndSharedCellsShareANode) {
  Entry* A = Place(Vec(5, 0, 0));
  Node* LeafA = Root();
  Entry* B = Place(Vec(6, 0, 0));
  ASSERT_NE(Root(), LeafA);
  EXPECT_EQ(Root()->m_EntryRoot, nullptr);
  EXPECT_EQ(Root()->m_Cen, Vec(5.6666665f, -0.33333337f, -0.33333337f));
  EXPECT_EQ(Root()->m_Ext, Vec(2.0f));
  // The old root is kept as the low branch, so node pointers held by its entries stay valid.
  EXPECT_EQ(Root()->m_BrLo, LeafA);
  ASSERT_NE(Root()->m_BrHi, nullptr);
  EXPECT_EQ(Root()->m_BrHi->m_EntryRoot, B);
  EXPECT_EQ(Root()->m_BoundMin, Vec(4.75f, -0.25f, -0.25f));
  EXPECT_EQ(Root()->m_BoundMax, Vec(6.25f, 0.25f, 0.25f));

  Entry* C = Place(Vec(5, 0, 0));
  EXPECT_EQ(I::EntryNode(C), LeafA);
  EXPECT_EQ(I::EntryLeft(A), C);
  EXPECT_EQ(I::EntryCnt(A), 2);
  // A weight is not a subtree size: the node's first entry starts at 1, a new child at 0, and an
  // entry gains 1 when an insertion goes beneath it.
  EXPECT_EQ(I::EntryCnt(C), 0);
}

TEST_F(TreeTest, EntryTreeFillsLeftThenRightThenTheLighterSide) {
  Entry* A = Place(Vec(5, 0, 0));
  Entry* B = Place(Vec(5, 0, 0));
  Entry* C = Place(Vec(5, 0, 0));
  EXPECT_EQ(I::EntryLeft(A), B);
  EXPECT_EQ(I::EntryRight(A), C);
  EXPECT_EQ(I::EntryCnt(A), 3);
  Entry* D = Place(Vec(5, 0, 0));  // equal weights: under the second child
  EXPECT_EQ(I::EntryParent(D), C);
  EXPECT_EQ(I::EntryCnt(C), 1);
}

TEST_F(TreeTest, SmallerCellInsideTheRootGetsALeafInAnEmptySlot) {
  Place(Vec(5, 0, 0), 1.0f);
  Node* Big = Root();
  Entry* Small = Place(Vec(5.2f, 0, 0), 0.01f);
  EXPECT_EQ(Root(), Big);
  Node* Leaf = I::EntryNode(Small);
  // The larger box stays in the root while the small one goes into a branch, so a node can hold
  // entries and branches at once.
  EXPECT_EQ(Leaf->m_Parent, Big);
  EXPECT_TRUE(Big->m_BrLo == Leaf || Big->m_BrHi == Leaf);
}

TEST_F(TreeTest, IdenticalAppointRelinksNothingAndTakesNoNode) {
  Entry* A = Place(Vec(5, 0, 0));
  Entry* B = Place(Vec(5, 0, 0));
  Place(Vec(6, 0, 0));
  const std::size_t Free = vkr_TestStats(Space()).m_FreeNodeCount;
  const Vec RootMin = Root()->m_BoundMin;
  B->Appoint(Vec(5, 0, 0), kId, Vec(0.25f));
  // A is the root entry with B beneath it. Extracting and reinserting A would promote B, so A
  // still having B on its left shows that no relinking took place.
  A->Appoint(Vec(5, 0, 0), kId, Vec(0.25f));
  EXPECT_EQ(I::EntryLeft(A), B);
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, Free);
  EXPECT_EQ(Root()->m_BoundMin, RootMin);
}

TEST_F(TreeTest, LoneEntryCarriesItsLeafAlong) {
  Place(Vec(5, 0, 0));
  Entry* B = Place(Vec(6, 0, 0));
  Node* Leaf = I::EntryNode(B);
  const std::size_t Free = vkr_TestStats(Space()).m_FreeNodeCount;
  B->Appoint(Vec(6.3f, 0, 0), kId, Vec(0.25f));
  EXPECT_EQ(I::EntryNode(B), Leaf);
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, Free);
  EXPECT_EQ(Leaf->m_Cen.x, 6.4166665f);
  // The ancestors' bounds must follow the moved leaf: 6.3 + 0.25 = 6.55, up from 6.25.
  EXPECT_EQ(Root()->m_BoundMax.x, 6.55f);
}

TEST_F(TreeTest, ExtractingTheOnlyEntryEmptiesTheTreeAndRecyclesItsNode) {
  Entry* A = Place(Vec(5, 0, 0));
  Node* Leaf = Root();
  A->Extract();
  EXPECT_EQ(Root(), nullptr);
  EXPECT_EQ(I::FreeNodeList(Space()), Leaf);
  // The leaf can still be read here because extraction puts the node on the free list rather than
  // deleting it.
  EXPECT_EQ(Leaf->m_BoundMin, kEmptyMin);
  EXPECT_EQ(Leaf->m_BoundMax, kEmptyMax);
  EXPECT_EQ(I::EntryCnt(A), 0);
  EXPECT_EQ(I::EntryBoundMin(A), Vec(0.0f));
}

TEST_F(TreeTest, ExtractionPromotesTheHeavierChildAndKeepsWeights) {
  Entry* A = Place(Vec(5, 0, 0));
  Entry* B = Place(Vec(5, 0, 0));
  Entry* C = Place(Vec(5, 0, 0));
  A->Extract();  // equal weights: the left child takes A's place
  EXPECT_EQ(Root()->m_EntryRoot, B);
  EXPECT_EQ(I::EntryRight(B), C);
  // Promotion does not recompute the weight: B keeps the 0 it had as a child, although C now hangs
  // below it.
  EXPECT_EQ(I::EntryCnt(B), 0);

  Entry* D = Place(Vec(5, 0, 0));  // under B's empty first slot
  EXPECT_EQ(I::EntryLeft(B), D);
  // The weight is planted to make the right side heavier, 5 against D's 0, without adding entries.
  I::SetEntryCnt(C, 5);
  B->Extract();  // the right child is heavier: it takes B's place, D as its left child
  EXPECT_EQ(Root()->m_EntryRoot, C);
  EXPECT_EQ(I::EntryLeft(C), D);
  EXPECT_EQ(I::EntryCnt(C), 5);
}

TEST_F(TreeTest, PruningReplacesANodeByItsOnlyBranch) {
  Entry* Big = Place(Vec(5, 0, 0), 1.0f);
  Entry* Small = Place(Vec(5.2f, 0, 0), 0.01f);
  Node* Leaf = I::EntryNode(Small);
  Big->Extract();  // the root keeps one branch and no entry
  EXPECT_EQ(Root(), Leaf);
  // The lifted branch must drop its link to the removed root, since a root has no parent.
  EXPECT_EQ(Leaf->m_Parent, nullptr);
}

TEST_F(TreeTest, PruningAnEmptyLeafAlsoRemovesItsEntrylessParent) {
  Place(Vec(5, 0, 0));
  Entry* B = Place(Vec(6, 0, 0));
  Node* LeafA = Root()->m_BrLo;
  B->Extract();
  EXPECT_EQ(Root(), LeafA);
  // Both B's leaf and the former branching root are freed, leaving one of the three nodes in the
  // tree.
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, 2u);
}

TEST_F(TreeTest, NodeWithTwoBranchesStaysWhenItsLastEntryGoes) {
  Entry* Big = Place(Vec(5, 0, 0), 1.0f);
  Place(Vec(5.0f, 0, 0), 0.01f);
  Place(Vec(6.2f, 0, 0), 0.01f);
  Node* Top = Root();
  // Without both branches the node would be pruned once its entry goes, and the case would test
  // something else.
  ASSERT_TRUE(Top->m_BrLo && Top->m_BrHi);
  Big->Extract();
  EXPECT_EQ(Root(), Top);
  EXPECT_EQ(Top->m_EntryRoot, nullptr);
}

}  // namespace
