// Diagnostics: the check of every invariant of the tree, its statistics and
// the read-only visit of its nodes.
//
// All three walk the tree in pre-order by its links alone, climbing back by
// the parent links, so they need neither recursion nor memory of their own:
// they work on a tree of any depth, and a host's allocation hooks never see
// them. The check looks at each record together with its children only;
// bounds that equal the union of the children's stored bounds at every
// record are, by induction, exactly the union of everything below.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space.h"

namespace {

using Vec = vkr_CUtilVec3<float>;

const Vec kEmptyMin(vkr_EngSpaceEmptyBound);
const Vec kEmptyMax(-vkr_EngSpaceEmptyBound);

// The refresh stops on bounds that compare equal, so a stored -0 may stand
// for a recomputed +0; bounds are otherwise stored exactly as computed.
bool SameBounds(const Vec& Min, const Vec& Max, const Vec& StoredMin, const Vec& StoredMax) {
  const auto Same = [](const Vec& a, const Vec& b) {
    return a == b || std::memcmp(&a, &b, sizeof(Vec)) == 0;
  };
  return Same(Min, StoredMin) && Same(Max, StoredMax);
}

void Merge(Vec& Min, Vec& Max, const Vec& BoundMin, const Vec& BoundMax) {
  CompSetMin(Min, BoundMin);
  CompSetMax(Max, BoundMax);
}

// The allowance for two centre coordinates: the last bits of the larger.
// Cells nest exactly in real arithmetic, but the same cell reached along two
// paths can differ in the last bits of its centre, and where a cell is no
// wider than that rounding (cells far from the origin) insertion links a
// cell below one it misses by it, or on the side of a split that the
// rounded centres put it on. Extents are powers of two and compare exactly.
float CalcLastBits(float a, float b) {
  const float Mag = std::fmax(std::fabs(a), std::fabs(b));
  return 2.0f * (std::nextafter(Mag, HUGE_VALF) - Mag);
}

// Whether a cell's grid arithmetic is exact enough for the cell checks: on
// every axis its centre is within 2^22 edges of the origin, so a centre's
// last bit is at most a quarter of the edge and the quarter steps of halving
// are exact. Farther out (a box far from the origin next to a tiny one,
// points of zero extent at 1e30) a float cannot tell the cubes of the level
// apart, the branch cell of two such cells drifts by whole edges, and
// insertion links entries and branches wherever that arithmetic puts them;
// the tree stays exact for queries, which test bounds alone. A point cell
// (zero extent) is its box's centre itself and always exact.
bool HasExactGrid(const Vec& Cen, const Vec& Ext) {
  if (Ext == Vec(0.0f)) return true;
  for (float Vec::*a : {&Vec::x, &Vec::y, &Vec::z}) {
    if (!(std::fabs(Cen.*a) <= 0x1p22f * Ext.*a)) return false;
  }
  return true;
}

// Whether a cell lies within a node's cell as BelongsTo decides, allowing
// each centre its last bits.
bool LiesWithin(const Vec& Cen, const Vec& Ext, const Vec& NodeCen, const Vec& NodeExt) {
  if (!IsCompGreaterEqual(NodeExt, Ext)) return false;
  for (float Vec::*a : {&Vec::x, &Vec::y, &Vec::z}) {
    const float Dist = std::fabs(Cen.*a - NodeCen.*a);
    if (!(Dist <= 0.5f * NodeExt.*a + CalcLastBits(Cen.*a, NodeCen.*a))) return false;
  }
  return true;
}

// Whether a branch's cell lies where insertion can put it below its parent:
// within the parent's cell, or beyond one of the parent's upper faces by
// less than the parent's edge. A cell is closed, so a point on its upper
// face belongs to it, but the grid cube of a finer level holding that point
// is the one above the face, and a branch cell built from such a point lies
// outside its parent; a chain of such cells, lifted together by pruning,
// stays within one parent edge, as each is at most half the one before.
bool LiesBelow(const Vec& Cen, const Vec& Ext, const Vec& NodeCen, const Vec& NodeExt) {
  if (!IsCompGreaterEqual(NodeExt, Ext)) return false;
  for (float Vec::*a : {&Vec::x, &Vec::y, &Vec::z}) {
    const float Slack = CalcLastBits(Cen.*a, NodeCen.*a);
    const float Beyond = Cen.*a - NodeCen.*a;
    if (!(-Beyond <= 0.5f * NodeExt.*a + Slack && Beyond <= 1.5f * NodeExt.*a + Slack)) {
      return false;
    }
  }
  return true;
}

}  // namespace

class vkr_CEngMiscSpace::vkr_CTreeWalk {
 public:
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;

  static const Node* First(const Node* N) { return N->m_BrLo; }
  static const Node* Second(const Node* N) { return N->m_BrHi; }
  static const Node* Up(const Node* N) { return N->m_Parent; }
  static const Entry* First(const Entry* E) { return E->m_EntryLeft; }
  static const Entry* Second(const Entry* E) { return E->m_EntryRight; }
  static const Entry* Up(const Entry* E) { return E->m_EntryParent; }

  /// Calls Visit(Record, Depth) for Root's subtree in pre-order, first child
  /// first, until Visit returns false. Every record visited must have
  /// distinct children that link back to it; Visit may check that of the
  /// record it is given, since the walk descends only after Visit returns.
  template <class Rec, class F>
  static void PreOrder(const Rec* Root, const F& Visit) {
    std::size_t Depth = 0;
    for (const Rec* R = Root; R;) {
      if (!Visit(R, Depth)) return;
      if (const Rec* Down = First(R) ? First(R) : Second(R)) {
        R = Down;
        ++Depth;
        continue;
      }
      // Climb to the nearest ancestor whose second child is still to come.
      for (;;) {
        if (R == Root) return;
        const Rec* Par = Up(R);
        if (R == First(Par) && Second(Par)) {
          R = Second(Par);
          break;
        }
        R = Par;
        --Depth;
      }
    }
  }

  /// Whether the descent of a new insertion of E from the root, by the
  /// cells as insertion tests them, reaches N, E's node: it passes every
  /// node whose cell holds E's cell, on the side of each split that E's
  /// cell's centre selects, and ends at the first node that does not hold
  /// it (the one that insertion would branch from or link E into).
  static bool IsReachedByDescent(const vkr_CEngMiscSpace& Space, const Node* N, const Entry* E) {
    Vec Cen, Ext;
    vkr_EngMiscSplitAxis Split;
    Space.CalcCenExtSplitFromGeo(Cen, Ext, Split, E->m_Pos, CalcEntryExt(E));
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
    PreOrder(Root, [&](const Node* N, std::size_t) {
      ++NodeCount;
      Fault =
          N == LastFree ? "a node is both in the tree and on the free list" : CheckNode(Space, N);
      return !Fault;
    });
    if (!Fault && NodeCount != Space.m_NodeCount) return "the node count differs from the tree";
    return Fault;
  }

  static const char* CheckNode(const vkr_CEngMiscSpace& Space, const Node* N) {
    const Node* Lo = N->m_BrLo;
    const Node* Hi = N->m_BrHi;
    if (Lo && Lo == Hi) return "a node has the same branch on both sides";
    if (!N->m_EntryRoot && !(Lo && Hi)) return "a node holds no entry and fewer than two branches";
    for (const Node* Br : {Lo, Hi}) {
      if (!Br) continue;
      if (Br->m_Parent != N) return "a branch does not link back to its parent";
      // Insertion links an entry of the parent's extent into the parent.
      if (Br->m_Ext == N->m_Ext) return "a branch has its parent's cell";
      if (!HasExactGrid(Br->m_Cen, Br->m_Ext)) continue;
      if (HasExactGrid(N->m_Cen, N->m_Ext) &&
          !LiesBelow(Br->m_Cen, Br->m_Ext, N->m_Cen, N->m_Ext)) {
        return "a branch's cell does not lie within its parent's cell";
      }
      if (!LiesBelowAncestors(Br, N->m_Parent)) {
        return "a node's cell does not lie within an ancestor's cell";
      }
    }
    if (const char* Fault = CheckEntryTree(Space, N)) return Fault;
    Vec Min = kEmptyMin, Max = kEmptyMax;
    if (const Entry* Root = N->m_EntryRoot) {
      Min = Root->m_BoundMin;
      Max = Root->m_BoundMax;
    }
    for (const Node* Br : {Lo, Hi}) {
      if (Br) Merge(Min, Max, Br->m_BoundMin, Br->m_BoundMax);
    }
    if (!SameBounds(Min, Max, N->m_BoundMin, N->m_BoundMax)) {
      return "a node's bounds are not the union of its entries and branches";
    }
    return nullptr;
  }

  // Pruning lifts a branch into the slot of whichever ancestor became
  // obsolete, so a cell must lie below every ancestor, not only its parent.
  static bool LiesBelowAncestors(const Node* N, const Node* Ancestor) {
    for (const Node* A = Ancestor; A; A = A->m_Parent) {
      if (HasExactGrid(A->m_Cen, A->m_Ext) && !LiesBelow(N->m_Cen, N->m_Ext, A->m_Cen, A->m_Ext)) {
        return false;
      }
    }
    return true;
  }

  static const char* CheckEntryTree(const vkr_CEngMiscSpace& Space, const Node* N) {
    const Entry* Root = N->m_EntryRoot;
    if (Root && Root->m_EntryParent) return "a node's root entry has a parent";
    const char* Fault = nullptr;
    PreOrder(Root, [&](const Entry* E, std::size_t) {
      Fault = CheckEntry(Space, N, E);
      return !Fault;
    });
    return Fault;
  }

  static const char* CheckEntry(const vkr_CEngMiscSpace& Space, const Node* N, const Entry* E) {
    const Entry* Left = E->m_EntryLeft;
    const Entry* Right = E->m_EntryRight;
    if (E->m_Node != N) return "an entry names another node than the one holding it";
    if (Left && Left == Right) return "an entry has the same child on both sides";
    for (const Entry* Child : {Left, Right}) {
      if (Child && Child->m_EntryParent != E) return "an entry's child does not link back to it";
    }
    if (E->m_EntryCnt < 0) return "an entry has a negative weight";
    const Vec EntryExt = CalcEntryExt(E);
    Vec Min = E->m_Pos - EntryExt, Max = E->m_Pos + EntryExt;
    for (const Entry* Child : {Left, Right}) {
      if (Child) Merge(Min, Max, Child->m_BoundMin, Child->m_BoundMax);
    }
    if (!SameBounds(Min, Max, E->m_BoundMin, E->m_BoundMax)) {
      return "an entry's bounds are not the union of its box and its children";
    }
    Vec Cen, Ext;
    vkr_EngMiscSplitAxis Split;
    Space.CalcCenExtSplitFromGeo(Cen, Ext, Split, E->m_Pos, EntryExt);
    if (HasExactGrid(N->m_Cen, N->m_Ext) && HasExactGrid(Cen, Ext) &&
        !LiesWithin(Cen, Ext, N->m_Cen, N->m_Ext)) {
      return "an entry's cell does not lie within its node's cell";
    }
    return nullptr;
  }
};

bool vkr_CEngMiscSpace::Validate(const char*& Reason) const {
  Reason = vkr_CTreeWalk::Check(*this);
  return Reason == nullptr;
}

void vkr_CEngMiscSpace::GetStats(vkr_CEngMiscSpaceStats& Stats) const {
  Stats = vkr_CEngMiscSpaceStats();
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
