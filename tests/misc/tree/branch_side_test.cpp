// Each branch lies on the side of its parent's split that holds it, in a
// smaller cell than its parent's, through every move that carries a lone
// leaf along.
#include <gtest/gtest.h>

#include <initializer_list>

#include "placing_fixture.h"

namespace {

using I = vkr_CEngMiscSpaceProbe;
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

class BranchSides : public vkr_CTestPlacingFixture {};

// A lone leaf carried onto its parent's own cell then took a child on its
// low side, which was also the parent's low side; pruning the emptied leaf
// linked that child into the leaf's high slot.
TEST_F(BranchSides, LeafIsNotCarriedOntoItsParentsCell) {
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
