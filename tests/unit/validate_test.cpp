// The space's Validate: a valid tree passes, and each kind of broken
// invariant, planted in a small tree through the probe, is named.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "space_fixture.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;
using Node = vkr_CEngMiscSpaceNode;
using Entry = vkr_CEngMiscSpaceEntry;

// A root without entries whose low leaf holds three entries (a root entry
// with two children) and whose high leaf holds one, and one node on the
// free list. Corruptions are undone before the fixture checks the tree.
class ValidateTest : public vkr_CTestSpaceFixture {
 protected:
  void SetUp() override {
    for (const float x : {5.0f, 5.0f, 5.0f, 6.0f}) Place(Vec(x, 0, 0));
    Place(Vec(20, 0, 0))->Extract();
    ASSERT_EQ(vkr_TestValidate(Space()), "");
    ASSERT_NE(I::FreeNodeList(Space()), nullptr);
    ASSERT_NE(Lo()->m_EntryRoot, nullptr);
    ASSERT_NE(I::EntryRight(Lo()->m_EntryRoot), nullptr);
  }
  void TearDown() override {
    for (auto It = m_Undo.rbegin(); It != m_Undo.rend(); ++It) (*It)();
    vkr_CTestSpaceFixture::TearDown();
  }

 public:
  Entry* Place(const Vec& Pos) {
    m_Entries.push_back(m_Space->CreateEntry());
    m_Entries.back()->Appoint(Pos, Quat(0, 0, 0, 1), Vec(0.25f));
    return I::AsEntry(m_Entries.back());
  }

  Node* Root() const { return I::RootNode(Space()); }
  Node* Lo() const { return Root()->m_BrLo; }
  Node* Hi() const { return Root()->m_BrHi; }
  Node* Free() const { return I::FreeNodeList(Space()); }
  Entry* LoRoot() const { return Lo()->m_EntryRoot; }
  Entry* LoLeft() const { return I::EntryLeft(LoRoot()); }

  /// Stores Value in Field until the test ends.
  template <class T>
  void Set(T& Field, T Value) {
    const T Old = Field;
    m_Undo.push_back([&Field, Old] { Field = Old; });
    Field = Value;
  }

  std::vector<std::function<void()>> m_Undo;
};

TEST_F(ValidateTest, ValidTreePassesWithNoReason) {
  const char* Reason = "unset";
  EXPECT_TRUE(Space()->Validate(Reason));
  EXPECT_EQ(Reason, nullptr);
}

TEST_F(ValidateTest, NamesEachBrokenInvariant) {
  struct Case {
    const char* m_Reason;
    std::function<void(ValidateTest&)> m_Corrupt;
  };
  const Case kCases[] = {
      {"the free list does not end", [](ValidateTest& T) { T.Set(T.Free()->m_BrLo, T.Free()); }},
      {"a node is both in the tree and on the free list",
       [](ValidateTest& T) { T.Set(T.Free()->m_BrLo, T.Hi()); }},
      {"the root node has a parent", [](ValidateTest& T) { T.Set(T.Root()->m_Parent, T.Lo()); }},
      {"a node has the same branch on both sides",
       [](ValidateTest& T) { T.Set(T.Root()->m_BrHi, T.Lo()); }},
      {"a node holds no entry and fewer than two branches",
       [](ValidateTest& T) { T.Set<Node*>(T.Root()->m_BrHi, nullptr); }},
      {"a branch does not link back to its parent",
       [](ValidateTest& T) { T.Set(T.Hi()->m_Parent, T.Lo()); }},
      {"a branch's cell does not lie within its parent's cell",
       [](ValidateTest& T) { T.Set(T.Hi()->m_Cen.x, T.Hi()->m_Cen.x + 4.0f); }},
      {"a branch has its parent's cell",
       [](ValidateTest& T) {
         T.Set(T.Hi()->m_Cen, T.Root()->m_Cen);
         T.Set(T.Hi()->m_Ext, T.Root()->m_Ext);
       }},
      // The leaves trade slots: each still lies within the root.
      {"a branch lies on the other side of its parent's split",
       [](ValidateTest& T) {
         Node* Lo = T.Lo();
         Node* Hi = T.Hi();
         T.Set(T.Root()->m_BrLo, Hi);
         T.Set(T.Root()->m_BrHi, Lo);
       }},
      {"a node's root entry has a parent",
       [](ValidateTest& T) { T.Set(I::EntryParentLink(T.LoRoot()), T.LoLeft()); }},
      {"an entry names another node than the one holding it",
       [](ValidateTest& T) { T.Set(I::EntryNodeLink(T.LoLeft()), T.Hi()); }},
      {"an entry has the same child on both sides",
       [](ValidateTest& T) { T.Set(I::EntryRightLink(T.LoRoot()), T.LoLeft()); }},
      {"an entry's child does not link back to it",
       [](ValidateTest& T) { T.Set<Entry*>(I::EntryParentLink(T.LoLeft()), nullptr); }},
      {"an entry has a negative weight",
       [](ValidateTest& T) {
         Entry* E = T.LoLeft();
         const std::int32_t Old = I::EntryCnt(E);
         T.m_Undo.push_back([E, Old] { I::SetEntryCnt(E, Old); });
         I::SetEntryCnt(E, -1);
       }},
      {"an entry's bounds are not the union of its box and its children",
       [](ValidateTest& T) { T.Set(I::EntryBoundMinField(T.LoLeft()).x, 4.5f); }},
      // Half the leaf's extent: the leaf still lies within the root, but its
      // entry's cell no longer fits it.
      {"an entry's cell does not lie within its node's cell",
       [](ValidateTest& T) { T.Set(T.Hi()->m_Ext, T.Hi()->m_Ext * 0.5f); }},
      {"a node's bounds are not the union of its entries and branches",
       [](ValidateTest& T) { T.Set(T.Root()->m_BoundMax.x, 7.0f); }},
  };
  for (const Case& C : kCases) {
    C.m_Corrupt(*this);
    EXPECT_EQ(vkr_TestValidate(Space()), C.m_Reason);
    for (auto It = m_Undo.rbegin(); It != m_Undo.rend(); ++It) (*It)();
    m_Undo.clear();
    ASSERT_EQ(vkr_TestValidate(Space()), "") << "undoing: " << C.m_Reason;
  }
}

// The statistics and the visitor agree with the tree; after ExtractAll, with
// every node on the free list, the tree is empty and valid.
TEST_F(ValidateTest, StatisticsAndVisitorDescribeTheTree) {
  vkr_CEngMiscSpaceStats Stats = vkr_TestStats(Space());
  EXPECT_EQ(Stats.m_EntryCount, 4u);
  EXPECT_EQ(Stats.m_NodeCount, 3u);
  EXPECT_EQ(Stats.m_Depth, 2u);
  EXPECT_EQ(Stats.m_MaxNodeEntryCount, 3u);
  EXPECT_GE(Stats.m_FreeNodeCount, 1u);

  struct Recorder : vkr_CEngMiscSpaceNodeVisitor {
    void VisitNode(const vkr_CEngMiscSpaceNodeView& Node) override { m_Nodes.push_back(Node); }
    std::vector<vkr_CEngMiscSpaceNodeView> m_Nodes;
  } Visits;
  Space()->VisitNodes(Visits);
  ASSERT_EQ(Visits.m_Nodes.size(), 3u);
  const Node* const kOrder[] = {Root(), Lo(), Hi()};
  const std::size_t kDepth[] = {0, 1, 1}, kEntries[] = {0, 3, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    const vkr_CEngMiscSpaceNodeView& V = Visits.m_Nodes[i];
    EXPECT_EQ(V.m_CellCen, kOrder[i]->m_Cen);
    EXPECT_EQ(V.m_CellExt, kOrder[i]->m_Ext);
    EXPECT_EQ(V.m_BoundMin, kOrder[i]->m_BoundMin);
    EXPECT_EQ(V.m_BoundMax, kOrder[i]->m_BoundMax);
    EXPECT_EQ(V.m_Depth, kDepth[i]);
    EXPECT_EQ(V.m_EntryCount, kEntries[i]);
    EXPECT_EQ(V.m_HasBrLo, i == 0);
    EXPECT_EQ(V.m_HasBrHi, i == 0);
  }

  m_Space->ExtractAll();
  EXPECT_EQ(vkr_TestValidate(Space()), "");
  Stats = vkr_TestStats(Space());
  EXPECT_EQ(Stats.m_NodeCount, 0u);
  EXPECT_EQ(Stats.m_Depth, 0u);
  EXPECT_GE(Stats.m_FreeNodeCount, 4u);
}

}  // namespace
