// The space's Validate: a valid tree passes, and each kind of broken
// invariant, planted in a small tree through the probe, is named.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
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
// free list, at x = 5 and 6 plus the parameter: near the origin, and a
// million out, where a centre's last bit is a sixteenth of a leaf's edge
// and the cell checks must still see a misplaced cell. Corruptions are
// undone before the fixture checks the tree.
class ValidateTest : public vkr_CTestSpaceFixture, public testing::WithParamInterface<float> {
 protected:
  void SetUp() override {
    for (const float x : {5.0f, 5.0f, 5.0f, 6.0f}) Place(Vec(GetParam() + x, 0, 0));
    Place(Vec(GetParam() + 20, 0, 0))->Extract();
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

TEST_P(ValidateTest, ValidTreePassesWithNoReason) {
  const char* Reason = "unset";
  EXPECT_TRUE(Space()->Validate(Reason));
  EXPECT_EQ(Reason, nullptr);
}

TEST_P(ValidateTest, NamesEachBrokenInvariant) {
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
       [](ValidateTest& T) { T.Set(I::EntryBoundMinField(T.LoLeft()).x, T.GetParam() + 4.5f); }},
      // Half the leaf's extent: the leaf still lies within the root, but its
      // entry's cell no longer fits it.
      {"an entry's cell does not lie within its node's cell",
       [](ValidateTest& T) { T.Set(T.Hi()->m_Ext, T.Hi()->m_Ext * 0.5f); }},
      {"a node's bounds are not the union of its entries and branches",
       [](ValidateTest& T) { T.Set(T.Root()->m_BoundMax.x, T.GetParam() + 7.0f); }},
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
TEST_P(ValidateTest, StatisticsAndVisitorDescribeTheTree) {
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

INSTANTIATE_TEST_SUITE_P(Origin, ValidateTest, testing::Values(0.0f, 1e6f),
                         [](const testing::TestParamInfo<float>& Info) {
                           return Info.param == 0.0f ? std::string("Near") : std::string("Far");
                         });

// Pruning may lift a branch to any ancestor, so a cell that fits its parent
// but not its grandparent is named. Root (edge 64) > node (edge 4) > two
// leaves; the node is pushed to the far end of what the root allows and a
// leaf to the far end of what the node allows.
TEST(ValidateAncestors, NamesACellOutsideItsGrandparent) {
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  for (const float x : {5.0f, 20.0f, 22.0f}) {
    Entries.push_back(Space->CreateEntry());
    Entries.back()->Appoint(Vec(x, 0, 0), Quat(0, 0, 0, 1), Vec(0.25f));
  }
  vkr_CEngMiscSpace* Tree = I::Space(Space);
  Node* Root = I::RootNode(Tree);
  Node* Mid = Root->m_BrHi;
  ASSERT_NE(Mid->m_BrLo, nullptr);
  ASSERT_NE(Mid->m_BrHi, nullptr);
  ASSERT_EQ(Mid->m_EntryRoot, nullptr);
  const Vec Saved[] = {Mid->m_Cen, Mid->m_BrLo->m_Cen, Mid->m_BrHi->m_Cen};
  Mid->m_Cen.x = Root->m_Cen.x + 1.5f * Root->m_Ext.x;
  Mid->m_BrLo->m_Cen.x = Mid->m_Cen.x - 1.0f;
  Mid->m_BrHi->m_Cen.x = Mid->m_Cen.x + 1.5f * Mid->m_Ext.x;
  EXPECT_EQ(vkr_TestValidate(Tree), "a node's cell does not lie within an ancestor's cell");
  Mid->m_Cen = Saved[0];
  Mid->m_BrLo->m_Cen = Saved[1];
  Mid->m_BrHi->m_Cen = Saved[2];
  EXPECT_EQ(vkr_TestValidate(Tree), "");
}

// Entries whose node the descent of a new insertion from the root misses
// leave the tree valid and are counted by GetStats. Boxes of zero extent.
TEST(UnreachableEntries, AreCountedAndTheTreeStaysValid) {
  struct Case {
    const char* m_Name;
    std::vector<Vec> m_Points;
    std::size_t m_Unreachable;
    std::size_t m_Nodes;
  };
  const Case kCases[] = {
      // Far out, where floats are a whole unit apart, the branch cells round
      // and one of the three entries lies off the descent.
      {"three points at 1e7",
       {Vec(10000596, 10000548, 10000496), Vec(10000623, 10000657, 10000667),
        Vec(10000761, 10000576, 10000713)},
       1,
       5},
      // The branch cell of the first two has centre 2^-149 and edge 2^-149
      // on x and y, which leaves x = 0 outside: neither entry is reached,
      // and the second point at the origin does not find the first's node
      // but makes a new root.
      {"points at the origin and one subnormal above it",
       {Vec(0, 0, 0), Vec(0, 0, 1.4e-45f), Vec(0, 0, 0)},
       2,
       5},
  };
  for (const Case& C : kCases) {
    SCOPED_TRACE(C.m_Name);
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
    for (const Vec& P : C.m_Points) {
      Entries.push_back(Space->CreateEntry());
      Entries.back()->Appoint(P, Quat(0, 0, 0, 1), Vec(0.0f));
    }
    const vkr_CEngMiscSpace* Tree = I::Space(Space);
    EXPECT_EQ(vkr_TestValidate(Tree), "");
    const vkr_CEngMiscSpaceStats Stats = vkr_TestStats(Tree);
    EXPECT_EQ(Stats.m_EntryCount, C.m_Points.size());
    EXPECT_EQ(Stats.m_NodeCount, C.m_Nodes);
    EXPECT_EQ(Stats.m_UnreachableEntryCount, C.m_Unreachable);
  }
}

// Points on a split plane get cells built beyond the upper face of the node
// they belong to. Pruning that node lifts such a cell into its slot, across
// the split of the node above; the tree stays valid and queries still find
// every entry. Five points at y = 2.4e7, where floats are two units apart.
TEST(UnreachableEntries, BranchLiftedAcrossASplitByPruningLeavesTheTreeValid) {
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  const Vec kPoints[] = {Vec(-149, 23685170, 0), Vec(-164, 23685172, 0), Vec(-179, 23685172, 0),
                         Vec(-194, 23685172, 0), Vec(-209, 23685174, 0)};
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  for (const Vec& P : kPoints) {
    Entries.push_back(Space->CreateEntry());
    Entries.back()->Appoint(P, Quat(0, 0, 0, 1), Vec(0.0f));
  }
  const vkr_CEngMiscSpace* Tree = I::Space(Space);
  ASSERT_EQ(vkr_TestValidate(Tree), "");
  const std::size_t Nodes = vkr_TestStats(Tree).m_NodeCount;
  Entries[1] = nullptr;
  Entries[0] = nullptr;
  EXPECT_EQ(vkr_TestValidate(Tree), "");
  EXPECT_EQ(vkr_TestStats(Tree).m_NodeCount, Nodes - 4);
  vkr_CTestBoxJob Job(Vec(-300, 23685000, -1), Vec(0, 23685300, 1));
  Space->Enum(&Job);
  EXPECT_EQ(Job.m_Taken.size(), 3u);
}

// Near the origin insertion's descent reaches every entry it placed, after
// placing and after moving.
TEST(UnreachableEntries, NoneAmongBoxesNearTheOrigin) {
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  std::uint32_t State = 12345;
  const auto Uniform = [&State](float Lo, float Hi) {
    State = State * 1664525u + 1013904223u;
    return Lo + (Hi - Lo) * float(State >> 8) / float(1u << 24);
  };
  const auto Box = [&] {
    return std::make_tuple(Vec(Uniform(-500, 500), Uniform(-50, 50), Uniform(-500, 500)),
                           Quat(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), 1),
                           Vec(Uniform(0, 3), Uniform(0, 3), Uniform(0, 3)));
  };
  for (int i = 0; i < 2000; ++i) {
    Entries.push_back(Space->CreateEntry());
    std::apply([&](auto... Arg) { Entries.back()->Appoint(Arg...); }, Box());
  }
  const vkr_CEngMiscSpace* Tree = I::Space(Space);
  EXPECT_EQ(vkr_TestStats(Tree).m_UnreachableEntryCount, 0u);
  for (std::size_t i = 0; i < Entries.size(); i += 2) {
    std::apply([&](auto... Arg) { Entries[i]->Appoint(Arg...); }, Box());
  }
  EXPECT_EQ(vkr_TestValidate(Tree), "");
  EXPECT_EQ(vkr_TestStats(Tree).m_UnreachableEntryCount, 0u);
}

}  // namespace
