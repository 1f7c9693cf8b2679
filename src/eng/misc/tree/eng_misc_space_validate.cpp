// Diagnostics: the check of every invariant of the tree, its statistics and
// the read-only visit of its nodes.
//
// All three walk the tree in pre-order by its links alone, climbing back by
// the parent links, so they need neither recursion nor memory of their own:
// they work on a tree of any depth, and a host's allocation hooks never see
// them. The check looks at each record together with its children only;
// bounds that equal the union of the children's stored bounds at every
// record are, by induction, exactly the union of everything below.
#include <initializer_list>

#include "eng_misc_space_use.h"
#include "tree/eng_misc_space_record_check.h"
#include "tree/eng_misc_space_tree.h"
#include "velkor/eng_misc/space.h"
#include "walk/eng_misc_space_pre_order.h"

class vkr_CEngMiscSpaceTree::vkr_CTreeWalk {
 public:
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;
  using Vec = vkr_CUtilVec3<float>;

  static const Node* First(const Node* N) { return N->m_BrLo; }
  static const Node* Second(const Node* N) { return N->m_BrHi; }
  static const Node* Up(const Node* N) { return N->m_Parent; }
  static const Entry* First(const Entry* E) { return E->m_EntryLeft; }
  static const Entry* Second(const Entry* E) { return E->m_EntryRight; }
  static const Entry* Up(const Entry* E) { return E->m_EntryParent; }

  /// Calls Visit(Record, Depth) for Root's subtree in pre-order until Visit
  /// returns false (vkr_EngMiscPreOrder). Visit may check the links of the
  /// record it is given: the walk descends only after Visit returns.
  template <class Rec, class F>
  static void PreOrder(const Rec* Root, const F& Visit) {
    vkr_EngMiscPreOrder<vkr_CTreeWalk>(Root, Visit);
  }

  /// Whether the descent of a new insertion of E from the root, by the
  /// cells as insertion tests them, reaches N, E's node: it passes every
  /// node whose cell holds E's cell, on the side of each split that E's
  /// cell's centre selects, and ends at the first node that does not hold
  /// it (the one that insertion would branch from or link E into).
  static bool IsReachedByDescent(const vkr_CEngMiscSpace& Space, const Node* N, const Entry* E) {
    Vec Cen, Ext;
    vkr_EngMiscSplitAxis Split;
    Space.CalcCenExtSplitFromGeo(Cen, Ext, Split, E->m_Pos, vkr_CEngMiscSpace::CalcEntryExt(E));
    for (const Node* X = Space.m_RootNode; X;) {
      if (X == N) return true;
      if (!Space.BelongsTo(Cen, Ext, X->m_Cen, X->m_Ext)) return false;
      const vkr_EngMiscSplitAxis a = X->GetSplit();
      X = Cen.*a < X->m_Cen.*a ? X->m_BrLo : X->m_BrHi;
    }
    return false;
  }

  static std::size_t CountUnreachableEntries(const vkr_CEngMiscSpace& Space, const Node* N) {
    std::size_t Count = 0;
    PreOrder(N->m_EntryRoot, [&](const Entry* E, std::size_t) {
      if (!IsReachedByDescent(Space, N, E)) ++Count;
      return true;
    });
    return Count;
  }

  static std::size_t CountEntries(const Node* N) {
    std::size_t Count = 0;
    PreOrder(N->m_EntryRoot, [&](const Entry*, std::size_t) { return ++Count, true; });
    return Count;
  }

  /// The free list's last node, or Fault when the list does not end.
  static const Node* FindLastFree(const char*& Fault, const Node* Head) {
    // Floyd's check: a hare two links ahead meets the tortoise only on a cycle.
    const Node* Slow = Head;
    for (const Node* Fast = Head; Fast && Fast->m_BrLo;) {
      Slow = Slow->m_BrLo;
      Fast = Fast->m_BrLo->m_BrLo;
      if (Slow == Fast) {
        Fault = "the free list does not end";
        return nullptr;
      }
    }
    const Node* Last = Slow;
    while (Last && Last->m_BrLo) Last = Last->m_BrLo;
    return Last;
  }

  static const char* Check(const vkr_CEngMiscSpace& Space) {
    const char* Fault = nullptr;
    // A free node's link is also its low branch, so a free node in a tree
    // whose links agree has the rest of the list below it: the list shares
    // a node with the tree exactly when its last node is in the tree.
    const Node* LastFree = FindLastFree(Fault, Space.m_FreeNodeList);
    if (Fault) return Fault;
    const Node* Root = Space.m_RootNode;
    if (Root && Root->m_Parent) return "the root node has a parent";
    std::size_t NodeCount = 0;
    vkr_CRecordCheck::vkr_CAncestorCells Cells;
    PreOrder(Root, [&](const Node* N, std::size_t) {
      ++NodeCount;
      Fault = N == LastFree ? "a node is both in the tree and on the free list"
                            : CheckNode(Cells, Space, N);
      return !Fault;
    });
    if (!Fault && NodeCount != Space.m_NodeCount) return "the node count differs from the tree";
    return Fault;
  }

  static const char* CheckNode(vkr_CRecordCheck::vkr_CAncestorCells& Cells,
                               const vkr_CEngMiscSpace& Space, const Node* N) {
    const Node* Lo = N->m_BrLo;
    const Node* Hi = N->m_BrHi;
    if (Lo && Lo == Hi) return "a node has the same branch on both sides";
    if (!N->m_EntryRoot && !(Lo && Hi)) return "a node holds no entry and fewer than two branches";
    const bool Exact = vkr_CRecordCheck::HasExactGrid(N->m_Cen, N->m_Ext);
    for (const Node* Br : {Lo, Hi}) {
      if (!Br) continue;
      if (Br->m_Parent != N) return "a branch does not link back to its parent";
      if (const char* Fault = vkr_CRecordCheck::CheckBranch(Cells, N, Exact, Br)) return Fault;
    }
    if (const char* Fault = CheckEntryTree(Space, N, Exact)) return Fault;
    return vkr_CRecordCheck::CheckNodeBounds(N);
  }

  /// Exact: whether N's cell has exact grid arithmetic.
  static const char* CheckEntryTree(const vkr_CEngMiscSpace& Space, const Node* N, bool Exact) {
    const Entry* Root = N->m_EntryRoot;
    if (Root && Root->m_EntryParent) return "a node's root entry has a parent";
    const char* Fault = nullptr;
    PreOrder(Root, [&](const Entry* E, std::size_t) {
      Fault = CheckEntry(Space, N, Exact, E);
      return !Fault;
    });
    return Fault;
  }

  static const char* CheckEntry(const vkr_CEngMiscSpace& Space, const Node* N, bool Exact,
                                const Entry* E) {
    const Entry* Left = E->m_EntryLeft;
    const Entry* Right = E->m_EntryRight;
    if (E->m_Node != N) return "an entry names another node than the one holding it";
    if (Left && Left == Right) return "an entry has the same child on both sides";
    for (const Entry* Child : {Left, Right}) {
      if (Child && Child->m_EntryParent != E) return "an entry's child does not link back to it";
    }
    if (E->m_EntryCnt < 0) return "an entry has a negative weight";
    return vkr_CRecordCheck::CheckEntry(Space, N, Exact, E);
  }
};

bool vkr_CEngMiscSpace::Validate(const char*& Reason) const {
  const vkr_CUse Use(*this, vkr_CUse::kWalk, "Validate during a change of its space");
  Reason = Use.IsRefused() ? "the space was changing" : vkr_CEngMiscSpaceTree::CheckTree(*this);
  return Reason == nullptr;
}

const char* vkr_CEngMiscSpaceTree::CheckTree(const vkr_CEngMiscSpace& Space) {
  return vkr_CTreeWalk::Check(Space);
}

bool vkr_CEngMiscSpaceTree::CheckNodeStorage(const char*& Fault, const vkr_CEngMiscSpace& Space) {
  const char* Bad = nullptr;
  const vkr_CEngMiscSpaceNode* LastFree = vkr_CTreeWalk::FindLastFree(Bad, Space.m_FreeNodeList);
  std::size_t NodeCount = 0;
  const vkr_CEngMiscSpaceNode* Root = Space.m_RootNode;
  if (!Bad && Root && Root->m_Parent) Bad = "the root node has a parent";
  vkr_CTreeWalk::PreOrder(Root, [&](const vkr_CEngMiscSpaceNode* N, std::size_t) {
    ++NodeCount;
    if (N == LastFree) Bad = "a node is both in the tree and on the free list";
    return !Bad;
  });
  if (!Bad && NodeCount != Space.m_NodeCount) Bad = "the node count differs from the tree";
  if (Bad) Fault = Bad;
  return !Bad;
}

void vkr_CEngMiscSpace::GetStats(vkr_CEngMiscSpaceStats& Stats) const {
  using vkr_CTreeWalk = vkr_CEngMiscSpaceTree::vkr_CTreeWalk;
  Stats = vkr_CEngMiscSpaceStats();
  const vkr_CUse Use(*this, vkr_CUse::kWalk, "GetStats during a change of its space");
  if (Use.IsRefused()) return;
  vkr_CTreeWalk::PreOrder(m_RootNode, [&](const vkr_CEngMiscSpaceNode* N, std::size_t Depth) {
    const std::size_t Entries = vkr_CTreeWalk::CountEntries(N);
    ++Stats.m_NodeCount;
    Stats.m_EntryCount += Entries;
    if (Depth + 1 > Stats.m_Depth) Stats.m_Depth = Depth + 1;
    if (Entries > Stats.m_MaxNodeEntryCount) Stats.m_MaxNodeEntryCount = Entries;
    Stats.m_UnreachableEntryCount += vkr_CTreeWalk::CountUnreachableEntries(*this, N);
    return true;
  });
  for (const vkr_CEngMiscSpaceNode* N = m_FreeNodeList; N; N = N->m_BrLo) ++Stats.m_FreeNodeCount;
}

void vkr_CEngMiscSpace::VisitNodes(vkr_CEngMiscSpaceNodeVisitor& Visitor) const {
  using vkr_CTreeWalk = vkr_CEngMiscSpaceTree::vkr_CTreeWalk;
  const vkr_CUse Use(*this, vkr_CUse::kWalk, "VisitNodes during a change of its space");
  if (Use.IsRefused()) return;
  vkr_CTreeWalk::PreOrder(m_RootNode, [&](const vkr_CEngMiscSpaceNode* N, std::size_t Depth) {
    vkr_CEngMiscSpaceNodeView View;
    View.m_CellCen = N->m_Cen;
    View.m_CellExt = N->m_Ext;
    View.m_BoundMin = N->m_BoundMin;
    View.m_BoundMax = N->m_BoundMax;
    View.m_Depth = Depth;
    View.m_EntryCount = vkr_CTreeWalk::CountEntries(N);
    View.m_HasBrLo = N->m_BrLo != nullptr;
    View.m_HasBrHi = N->m_BrHi != nullptr;
    Visitor.VisitNode(View);
    return true;
  });
}
