// The walks over the view: the one walk of the space (eng_misc_space_walk.h)
// over the copy's flat arrays, for Enum, EnumPruned and EnumBatch, and the
// reach walk of EnumReach where its packed nodes cannot serve, each making
// the space's calls call for call.
#include <cstddef>
#include <cstdint>

#include "velkor/eng_misc/space_view.h"
#include "velkor/sys/assert.h"
#include "view/eng_misc_space_view_copy.h"
#include "walk/eng_misc_space_reach.h"
#include "walk/eng_misc_space_walk.h"

// The copy keeps a node's two branches side by side and its entries in
// their tree's pre-order, so an entry tree is a loop over its records and
// skipping a rejected subtree a jump past it.
class vkr_CEngMiscSpaceView::vkr_CCopy::vkr_CRecords {
 public:
  using Node = std::uint32_t;
  /// An entry's record and its index, which also finds its bounds.
  struct Entry {
    const vkr_CEngMiscSpaceView::Entry* m_Record;
    std::uint32_t m_Index;
  };
  using Vec = vkr_CUtilVec3<float>;

  // One pointer, so that the walk passes the policy in a register.
  explicit vkr_CRecords(const vkr_CEngMiscSpaceView& View) : m_View(&View) {}

  /// A node's record: the copy changes under no walk, so its links are read
  /// where they are used.
  using Links = const vkr_CEngMiscSpaceView::Node*;
  /// A node's entries: its record, which holds their range.
  using Entries = const vkr_CEngMiscSpaceView::Node*;

  Links LinksOf(Node N) const { return &m_View->m_Nodes[N]; }
  static Node Lo(Links L) { return L->m_Lo; }
  static Node Hi(Links L) { return L->m_Hi; }
  static bool Has(Node N) { return N != kNone; }
  static Entries EntriesOf(Links L) { return L; }
  static bool HasEntries(Entries Own) { return Own->m_EntryBegin != Own->m_EntryEnd; }
  static bool HasSeveralEntries(Entries Own) { return Own->m_EntryEnd - Own->m_EntryBegin > 1; }
  static const void* NodeId(Links L) { return L->m_Id; }
  static const Vec& NodeMin(Links L) { return L->m_BoundMin; }
  static const Vec& NodeMax(Links L) { return L->m_BoundMax; }
  const Vec& NodeMin(Node N) const { return m_View->m_Nodes[N].m_BoundMin; }
  const Vec& NodeMax(Node N) const { return m_View->m_Nodes[N].m_BoundMax; }
  // The next records the walk may read: the node's entries and the pair of
  // its branches, 96 bytes that may straddle three cache lines. Always
  // inlined: the compiler takes a function that only prefetches for one
  // without effect, and drops its calls.
  __attribute__((always_inline)) void Prefetch(Links L) const {
    if (L->m_EntryBegin != L->m_EntryEnd) __builtin_prefetch(&m_View->m_Entries[L->m_EntryBegin]);
    const std::uint32_t First = L->m_Lo != kNone ? L->m_Lo : L->m_Hi;
    if (First == kNone) return;
    __builtin_prefetch(&m_View->m_Nodes[First]);
    __builtin_prefetch(reinterpret_cast<const char*>(&m_View->m_Nodes[First]) +
                       2 * sizeof(vkr_CEngMiscSpaceView::Node) - 1);
  }

  template <class TVisit>
  void EachEntry(Entries Own, TVisit Visit) const {
    const vkr_CEngMiscSpaceView::Entry* Records = m_View->m_Entries;
    Entry E{Records + Own->m_EntryBegin, Own->m_EntryBegin};
    do {
      if (Visit.Prunes(E)) {
        const std::uint32_t SubtreeEnd = E.m_Record->m_SubtreeEnd;
        E = {Records + SubtreeEnd, SubtreeEnd};
        continue;
      }
      Visit.Offer(E);
      ++E.m_Record;
      ++E.m_Index;
    } while (E.m_Index < Own->m_EntryEnd);
  }

  static bool HasChildren(Entry E) { return E.m_Record->m_SubtreeEnd > E.m_Index + 1; }
  static const void* EntryId(Entry E) { return E.m_Record->m_Entry; }
  const Vec& EntryMin(Entry E) const { return m_View->m_Bounds[E.m_Index].m_Min; }
  const Vec& EntryMax(Entry E) const { return m_View->m_Bounds[E.m_Index].m_Max; }
  static const Vec& Pos(Entry E) { return E.m_Record->m_Pos; }
  static const vkr_CUtilQuat<float>& Rot(Entry E) { return E.m_Record->m_Rot; }
  static const Vec& Ext(Entry E) { return E.m_Record->m_Ext; }
  static vkr_CEngSpaceEntry* JobEntry(Entry E) { return E.m_Record->m_Entry; }

 private:
  const vkr_CEngMiscSpaceView* m_View;
};

bool vkr_CEngMiscSpaceView::Enum(vkr_CEngSpaceJob* Job) const {
  if (!IsCurrent()) return false;
  using Records = vkr_CCopy::vkr_CRecords;
  if (m_NodeCnt) vkr_CEngMiscDepthWalk<Records, false>::WalkNode(Records(*this), Job, 0);
  return true;
}

bool vkr_CEngMiscSpaceView::EnumPruned(vkr_CEngSpaceJob* Job) const {
  if (!IsCurrent()) return false;
  using Records = vkr_CCopy::vkr_CRecords;
  if (m_NodeCnt) vkr_CEngMiscDepthWalk<Records, true>::WalkNode(Records(*this), Job, 0);
  return true;
}

bool vkr_CEngMiscSpaceView::EnumBatch(vkr_CEngSpaceJob* const* Jobs, std::size_t Count,
                                      bool Pruned) const {
  if (!IsCurrent()) return false;
  if (!m_NodeCnt) return true;
  // One job after another: the whole copy of a mesh-sized tree stays in the
  // caches between them, which is what a batch can gain here.
  using Records = vkr_CCopy::vkr_CRecords;
  const Records Copy(*this);
  for (std::size_t i = 0; i < Count; ++i) {
    if (!Jobs[i]) continue;
    if (Pruned) {
      vkr_CEngMiscDepthWalk<Records, true>::WalkNode(Copy, Jobs[i], 0);
    } else {
      vkr_CEngMiscDepthWalk<Records, false>::WalkNode(Copy, Jobs[i], 0);
    }
  }
  return true;
}

// The walk of the space's EnumReach (eng_misc_space_reach.h), call for call,
// over the copy: the same comparisons with the reach on the same bounds, in
// the same order, and the same rules where it asks the job
// (vkr_CEngMiscWalkRules) or meets an entry's box
// (vkr_EngMiscReachOfferEntry). Records are met in the order the copy keeps them, so an
// entry tree is a loop over its records, and a rejected or clear subtree a
// jump past it.
class vkr_CEngMiscSpaceView::vkr_CCopy::vkr_CReachWalk {
 public:
  vkr_CReachWalk(const vkr_CEngMiscSpaceView& View, vkr_CEngSpaceJob* Job,
                 const vkr_CEngSpaceReach& Reach)
      : m_Nodes(View.m_Nodes),
        m_ReachNodes(View.m_ReachNodes),
        m_Entries(View.m_Entries),
        m_Bounds(View.m_Bounds),
        m_OwnBounds(View.m_OwnBounds),
        m_Records(View),
        m_Job(Job),
        m_Test(Reach),
        m_Aligned(Reach),
        m_AskBounds(!Reach.m_BoundsByReach),
        m_OnlyStraddles(Reach.m_SphereRadius < 0.0f &&
                        !(Reach.m_AcceptMin.x <= Reach.m_AcceptMax.x &&
                          Reach.m_AcceptMin.y <= Reach.m_AcceptMax.y &&
                          Reach.m_AcceptMin.z <= Reach.m_AcceptMax.z)) {
    m_Near.Set(Reach, View.m_Nodes[0].m_BoundMin, View.m_Nodes[0].m_BoundMax);
  }

  void Run() {
    const vkr_EngMiscReachSide Side = ClassifyNode(0);
    if (Side == vkr_EngMiscReachSide::kClear) return;
    m_AskBounds ? WalkNode(0, Side) : WalkReachNode(0, Side);
  }

 private:
  using Side = vkr_EngMiscReachSide;

  Side ClassifyNode(std::uint32_t Index) const {
    return Classify(m_Nodes[Index].m_BoundMin, m_Nodes[Index].m_BoundMax);
  }
  Side ClassifyEntry(std::uint32_t Index) const {
    return Classify(m_Bounds[Index].m_Min, m_Bounds[Index].m_Max);
  }

  // The reach's comparison, after the test that finds most clear bounds.
  Side Classify(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const {
    if (m_Near.IsFar(Min, Max)) return Side::kClear;
    // Bounds that overlap a reach without a sphere or an accepted box
    // straddle it, as its comparison finds first.
    if (m_OnlyStraddles && m_Near.Overlaps(Min, Max)) return Side::kStraddles;
    return m_Test.Classify(Min, Max);
  }

  // What the walk reads of a node it will enter: its entries' first records
  // and the pair of its branches, which may straddle three cache lines.
  void Prefetch(const Node& N) const {
    if (N.m_EntryBegin != N.m_EntryEnd) {
      __builtin_prefetch(&m_Bounds[N.m_EntryBegin]);
      __builtin_prefetch(&m_Entries[N.m_EntryBegin]);
    }
    const std::uint32_t First = N.m_Lo != kNone ? N.m_Lo : N.m_Hi;
    if (First == kNone) return;
    __builtin_prefetch(&m_Nodes[First]);
    __builtin_prefetch(reinterpret_cast<const char*>(&m_Nodes[First]) + 2 * sizeof(Node) - 1);
  }

  // A node whose bounds meet the reach (S, not clear). A leaf's bounds are
  // its entry tree's, so they decide for its root entry. The last branch to
  // be walked is walked by the loop instead of a call.
  void WalkNode(std::uint32_t Index, Side S) {
    for (;;) {
      const Node& N = m_Nodes[Index];
      const bool HasEntries = N.m_EntryBegin != N.m_EntryEnd;
      if (N.m_Lo == kNone && N.m_Hi == kNone) {
        // The pruning walk asks a leaf of several entries by the leaf, and
        // the same bounds by its root entry after that; the reach walk
        // asks the leaf. (A leaf of one entry is not asked, and its entry
        // has no subtree to ask about.)
        const bool AskLeaf = m_AskBounds && S == Side::kStraddles;
        if (AskLeaf && !vkr_CEngMiscWalkRules::PassesNode(m_Records, m_Job, &N, 0)) return;
        WalkEntries(N.m_EntryBegin, N.m_EntryEnd, S, AskLeaf);
        return;
      }
      if (S == Side::kInside) {
        TakeNode(Index);
        return;
      }
      if (m_AskBounds && !vkr_CEngMiscWalkRules::PassesNode(
                             m_Records, m_Job, &N, int{N.m_Lo != kNone} + int{N.m_Hi != kNone})) {
        return;
      }
      const Side EntrySide = HasEntries ? ClassifyEntry(N.m_EntryBegin) : Side::kClear;
      const Side LoSide = N.m_Lo != kNone ? ClassifyNode(N.m_Lo) : Side::kClear;
      const Side HiSide = N.m_Hi != kNone ? ClassifyNode(N.m_Hi) : Side::kClear;
      if (LoSide != Side::kClear) Prefetch(m_Nodes[N.m_Lo]);
      if (HiSide != Side::kClear) Prefetch(m_Nodes[N.m_Hi]);
      if (EntrySide != Side::kClear) WalkEntries(N.m_EntryBegin, N.m_EntryEnd, EntrySide);
      if (LoSide != Side::kClear && HiSide != Side::kClear) WalkNode(N.m_Lo, LoSide);
      if (HiSide != Side::kClear) {
        Index = N.m_Hi;
        S = HiSide;
      } else if (LoSide != Side::kClear) {
        Index = N.m_Lo;
        S = LoSide;
      } else {
        return;
      }
    }
  }

  // The entry tree in [Begin, End), its root's bounds on side S. An entry
  // without entry children keeps exactly its box's bounds, which then decide
  // alone; an entry with children is decided by its own box's bounds.
  // RootAsked: the bounds of the root entry were just asked by the leaf.
  void WalkEntries(std::uint32_t Begin, std::uint32_t End, Side S, bool RootAsked = false) {
    std::uint32_t i = Begin;
    for (;;) {
      const Entry& E = m_Entries[i];
      if (S == Side::kStraddles) {
        Side Own = Side::kStraddles;
        if (E.m_SubtreeEnd > i + 1) {
          if (!(RootAsked && i == Begin) &&
              vkr_CEngMiscWalkRules::PrunesEntry(m_Records, m_Job, {&E, i}, m_AskBounds)) {
            i = E.m_SubtreeEnd;
            if (i >= End) return;
            S = ClassifyEntry(i);
            continue;
          }
          Own = Classify(m_OwnBounds[i].m_Min, m_OwnBounds[i].m_Max);
        }
        vkr_EngMiscReachOfferEntry(m_Records, m_Job, m_Aligned, {&E, i}, Own, m_OwnBounds[i].m_Min,
                                   m_OwnBounds[i].m_Max);
        ++i;
      } else {
        if (S == Side::kInside) TakeEntries(i, E.m_SubtreeEnd);
        i = E.m_SubtreeEnd;
      }
      if (i >= End) return;
      S = ClassifyEntry(i);
    }
  }

  void TakeEntries(std::uint32_t Begin, std::uint32_t End) {
    for (std::uint32_t i = Begin; i < End; ++i) m_Job->TakeEntry(m_Entries[i].m_Entry);
  }

  // Every entry below a node inside the reach, in walk order.
  // WalkNode for a job that is asked no bound test, on the nodes of 32 bytes.
  void WalkReachNode(std::uint32_t Index, Side S) {
    for (;;) {
      const ReachNode& N = m_ReachNodes[Index];
      const std::uint32_t Begin = N.m_EntryBegin & ~kTopBit;
      if (N.m_Next & kTopBit) {
        WalkEntries(Begin, N.m_Next & ~kTopBit, S);
        return;
      }
      if (S == Side::kInside) {
        TakeReachNode(Index);
        return;
      }
      const std::uint32_t First = N.m_Next;
      const bool Pair = (N.m_EntryBegin & kTopBit) != 0;
      const std::uint32_t End = m_ReachNodes[First].m_EntryBegin & ~kTopBit;
      const Side EntrySide = Begin != End ? ClassifyEntry(Begin) : Side::kClear;
      const Side FirstSide = ClassifyReachNode(First);
      const Side SecondSide = Pair ? ClassifyReachNode(First + 1) : Side::kClear;
      if (FirstSide != Side::kClear) Prefetch(m_ReachNodes[First]);
      if (SecondSide != Side::kClear) Prefetch(m_ReachNodes[First + 1]);
      if (EntrySide != Side::kClear) WalkEntries(Begin, End, EntrySide);
      if (FirstSide != Side::kClear && SecondSide != Side::kClear) WalkReachNode(First, FirstSide);
      if (SecondSide != Side::kClear) {
        Index = First + 1;
        S = SecondSide;
      } else if (FirstSide != Side::kClear) {
        Index = First;
        S = FirstSide;
      } else {
        return;
      }
    }
  }

  Side ClassifyReachNode(std::uint32_t Index) const {
    return Classify(m_ReachNodes[Index].m_BoundMin, m_ReachNodes[Index].m_BoundMax);
  }

  void Prefetch(const ReachNode& N) const {
    __builtin_prefetch(&m_Bounds[N.m_EntryBegin & ~kTopBit]);
    if (N.m_Next & kTopBit) return;
    __builtin_prefetch(&m_ReachNodes[N.m_Next]);
    __builtin_prefetch(reinterpret_cast<const char*>(&m_ReachNodes[N.m_Next]) +
                       2 * sizeof(ReachNode) - 1);
  }

  void TakeReachNode(std::uint32_t Index) {
    const ReachNode& N = m_ReachNodes[Index];
    const std::uint32_t Begin = N.m_EntryBegin & ~kTopBit;
    if (N.m_Next & kTopBit) {
      TakeEntries(Begin, N.m_Next & ~kTopBit);
      return;
    }
    TakeEntries(Begin, m_ReachNodes[N.m_Next].m_EntryBegin & ~kTopBit);
    TakeReachNode(N.m_Next);
    if (N.m_EntryBegin & kTopBit) TakeReachNode(N.m_Next + 1);
  }

  void TakeNode(std::uint32_t Index) {
    const Node& N = m_Nodes[Index];
    TakeEntries(N.m_EntryBegin, N.m_EntryEnd);
    if (N.m_Lo != kNone) TakeNode(N.m_Lo);
    if (N.m_Hi != kNone) TakeNode(N.m_Hi);
  }

  const Node* m_Nodes;
  const ReachNode* m_ReachNodes;
  const Entry* m_Entries;
  const Bounds* m_Bounds;
  const Bounds* m_OwnBounds;
  vkr_CRecords m_Records;
  vkr_CEngSpaceJob* m_Job;
  vkr_CEngMiscReachTest m_Test;
  vkr_CEngMiscReachAligned m_Aligned;
  bool m_AskBounds;
  bool m_OnlyStraddles;          ///< no sphere and no accepted box: nothing compares as inside
  vkr_CEngMiscReachNear m_Near;  ///< set with the root's bounds
};

bool vkr_CEngMiscSpaceView::EnumReach(vkr_CEngSpaceJob* const* Jobs,
                                      const vkr_CEngSpaceReach* Reaches, std::size_t Count) const {
  if (!IsCurrent()) return false;
  if (!m_NodeCnt) return true;
  for (std::size_t i = 0; i < Count; ++i) {
    if (!Jobs[i]) continue;
    if (!vkr_CCopy::RunPackedWalk(*this, Jobs[i], Reaches[i])) {
      vkr_CCopy::vkr_CReachWalk(*this, Jobs[i], Reaches[i]).Run();
    }
  }
  return true;
}
