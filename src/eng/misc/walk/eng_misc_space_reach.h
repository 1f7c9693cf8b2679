// The walk of EnumReach, written over the same record-access policy as
// vkr_CEngMiscWalk (see eng_misc_space_walk.h), which it follows step for
// step, with the job's bound tests decided in float where its reach decides
// (eng_misc_space_reach_compare.h). Where it asks the job, it asks by the rules
// of vkr_CEngMiscWalkRules (the node's bound test, an entry subtree's); what
// it does with an entry whose box it meets is vkr_EngMiscReachOfferEntry,
// which the view's reach walks share.
//
// Only what straddles the reach reaches the job: its CheckBound where the
// pruning walk calls it and the reach does not decide the bounds, its
// CheckBox for every entry but the axis-aligned ones the reach takes by
// their bounds. An entry without entry children keeps exactly its own box's
// bounds, so for it the comparison is the whole answer except where its box
// straddles; for an entry with entry children, whose bounds hold theirs too,
// the bounds of its own box, computed as the space computes them, decide the
// same way (eng_misc_space_own_bounds.h gets there without the rotation
// matrix where it can).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/sys/assert.h"
#include "walk/eng_misc_space_own_bounds.h"
#include "walk/eng_misc_space_reach_compare.h"
#include "walk/eng_misc_space_walk.h"

/// What a reach walk does with an entry whose own box's bounds, Min..Max,
/// lie on side Own of the reach: inside the accepted bounds the job takes it
/// untested; straddling, it takes it when the reach takes its box by its
/// bounds (an axis-aligned one, or any with m_RotatedByBounds) or its
/// CheckBox accepts; clear, nothing. There is no
/// consistency check: the reach's comparison, not the job's bound test,
/// decided the bounds.
template <class TRecords>
void vkr_EngMiscReachOfferEntry(const TRecords& R, vkr_CEngSpaceJob* Job,
                                const vkr_CEngMiscReachAligned& Aligned, typename TRecords::Entry E,
                                vkr_EngMiscReachSide Own, const vkr_CUtilVec3<float>& Min,
                                const vkr_CUtilVec3<float>& Max) {
  vkr_CEngSpaceEntry* JobEntry = R.JobEntry(E);
  if (Own == vkr_EngMiscReachSide::kInside ||
      (Own == vkr_EngMiscReachSide::kStraddles &&
       (Aligned.Takes(R.Rot(E), Min, Max) ||
        Job->CheckBox(JobEntry, R.Pos(E), R.Rot(E), R.Ext(E))))) {
    Job->TakeEntry(JobEntry);
  }
}

/// One job's walk with its reach, a record a step, like vkr_CEngMiscWalk.
/// A record is compared with the reach by the step that finds it, so what
/// lies clear never goes on the stack.
template <class TRecords, std::size_t TStackSize = 96>
class vkr_CEngMiscReachWalk {
 public:
  using Node = std::remove_pointer_t<typename TRecords::Node>;
  using Entry = std::remove_pointer_t<typename TRecords::Entry>;

  vkr_CEngMiscReachWalk() : m_Test(vkr_CEngSpaceReach{}), m_Aligned(vkr_CEngSpaceReach{}) {}

  /// Starts Job's walk at Root with the reach it declares.
  void Start(vkr_CEngSpaceJob* Job, const vkr_CEngSpaceReach& Reach, const Node* Root) {
    m_Job = Job;
    m_Test = vkr_CEngMiscReachTest(Reach);
    m_Aligned = vkr_CEngMiscReachAligned(Reach);
    m_Near.Set(Reach, TRecords::NodeMin(Root), TRecords::NodeMax(Root));
    m_AskBounds = !Reach.m_BoundsByReach;
    m_Top = 0;
    Item Next[3];
    int Count = 0;
    OfferNode(Next, Count, Root);
    if (Count) Push(Next[0]);
  }
  /// True while records remain to be walked.
  bool IsRunning() const { return m_Top != 0; }
  /// Walks the record on top of the stack.
  void Step() {
    VKR_ASSERT(m_Top != 0);
    const Item Top = m_Stack[--m_Top];
    if (m_Top + 3 > TStackSize) {
      WalkWhole(Top);
      return;
    }
    Item Next[3];
    for (int i = Expand(Next, Top); i-- > 0;) Push(Next[i]);
  }

 private:
  // A record that meets the reach, still to be walked, or one whose whole
  // subtree lies inside it, to be taken.
  struct Item {
    enum Kind : std::uintptr_t { kNode, kEntry, kTakeNode, kTakeEntry };
    static constexpr std::uintptr_t kKindMask = 3;
    static_assert(alignof(Node) > kKindMask && alignof(Entry) > kKindMask,
                  "the kind fits in the low bits of a record's address");

    static Item Of(Kind K, const void* Record) {
      return {reinterpret_cast<std::uintptr_t>(Record) | K};
    }
    Kind GetKind() const { return Kind(m_Bits & kKindMask); }
    bool IsNode() const { return GetKind() == kNode || GetKind() == kTakeNode; }
    const Node* GetNode() const { return reinterpret_cast<const Node*>(m_Bits & ~kKindMask); }
    const Entry* GetEntry() const { return reinterpret_cast<const Entry*>(m_Bits & ~kKindMask); }

    std::uintptr_t m_Bits;
  };

  // Prefetches what the item's step reads first. A node that straddles was
  // read when its bounds were compared, so its step reads the records below
  // it; the others may be unread.
  void Push(Item It) {
    if (It.GetKind() == Item::kNode) {
      const Node* N = It.GetNode();
      if (const Entry* Root = TRecords::EntryRoot(N)) TRecords::PrefetchEntry(Root);
      if (const Node* Lo = TRecords::Lo(N)) TRecords::PrefetchNode(Lo);
      if (const Node* Hi = TRecords::Hi(N)) TRecords::PrefetchNode(Hi);
    } else if (It.IsNode()) {
      TRecords::PrefetchNode(It.GetNode());
    } else {
      TRecords::PrefetchEntry(It.GetEntry());
    }
    m_Stack[m_Top++] = It;
  }

  void WalkWhole(Item It) {
    Item Next[3];
    const int Count = Expand(Next, It);
    for (int i = 0; i < Count; ++i) WalkWhole(Next[i]);
  }

  // Does one record and gives what is to be walked after it, in walk order
  // (the node's entries, then its low and high branch); returns how many.
  int Expand(Item (&Next)[3], Item It) {
    switch (It.GetKind()) {
      case Item::kNode:
        return ExpandNode(Next, It.GetNode());
      case Item::kEntry:
        return ExpandEntry(Next, It.GetEntry(), m_AskBounds);
      case Item::kTakeNode:
        return TakeNode(Next, It.GetNode());
      case Item::kTakeEntry:
        return TakeEntry(Next, It.GetEntry());
    }
    return 0;
  }

  // The reach's comparison, after the test that finds most clear bounds
  // (every record lies inside the root's bounds).
  vkr_EngMiscReachSide Classify(const vkr_CUtilVec3<float>& Min,
                                const vkr_CUtilVec3<float>& Max) const {
    if (m_Near.IsFar(Min, Max)) return vkr_EngMiscReachSide::kClear;
    return m_Test.Classify(Min, Max);
  }

  // Adds a node to Next as its bounds decide. A leaf's bounds are its entry
  // tree's, so its root entry stands in for it, except where the pruning
  // walk would ask the leaf's bound test: a leaf of several entries.
  // The links are read only for a node that is not clear: most are.
  void OfferNode(Item (&Next)[3], int& Count, const Node* N) const {
    const vkr_EngMiscReachSide Side = Classify(TRecords::NodeMin(N), TRecords::NodeMax(N));
    if (Side == vkr_EngMiscReachSide::kClear) return;
    const Entry* Root = TRecords::EntryRoot(N);
    const bool IsLeaf = !TRecords::Lo(N) && !TRecords::Hi(N) &&
                        !(m_AskBounds && (TRecords::Left(Root) || TRecords::Right(Root)));
    if (Side == vkr_EngMiscReachSide::kInside) {
      Next[Count++] = IsLeaf ? Item::Of(Item::kTakeEntry, Root) : Item::Of(Item::kTakeNode, N);
    } else {
      Next[Count++] = IsLeaf ? Item::Of(Item::kEntry, Root) : Item::Of(Item::kNode, N);
    }
  }

  void OfferEntry(Item (&Next)[3], int& Count, const Entry* E) const {
    switch (Classify(TRecords::EntryMin(E), TRecords::EntryMax(E))) {
      case vkr_EngMiscReachSide::kClear:
        return;
      case vkr_EngMiscReachSide::kInside:
        Next[Count++] = Item::Of(Item::kTakeEntry, E);
        return;
      case vkr_EngMiscReachSide::kStraddles:
        Next[Count++] = Item::Of(Item::kEntry, E);
        return;
    }
  }

  // A node with branches, or a leaf of several entries, whose bounds
  // straddle the reach; the pruning walk offers them to the job. A leaf's
  // bounds are those of its root entry, which the job then is not asked
  // about again.
  int ExpandNode(Item (&Next)[3], const Node* N) {
    const int Branches = int{TRecords::Lo(N) != nullptr} + int{TRecords::Hi(N) != nullptr};
    if (m_AskBounds &&
        !vkr_CEngMiscWalkRules::PassesNode(m_Records, m_Job, TRecords::LinksOf(N), Branches)) {
      return 0;
    }
    if (!TRecords::Lo(N) && !TRecords::Hi(N))
      return ExpandEntry(Next, TRecords::EntryRoot(N), false);
    int Count = 0;
    if (const Entry* Root = TRecords::EntryRoot(N)) OfferEntry(Next, Count, Root);
    if (const Node* Lo = TRecords::Lo(N)) OfferNode(Next, Count, Lo);
    if (const Node* Hi = TRecords::Hi(N)) OfferNode(Next, Count, Hi);
    return Count;
  }

  // An entry whose bounds straddle the reach. Those of an entry with entry
  // children hold more than its box, whose own bounds then decide first.
  int ExpandEntry(Item (&Next)[3], const Entry* E, bool AskBounds) {
    const Entry* Left = TRecords::Left(E);
    const Entry* Right = TRecords::Right(E);
    vkr_EngMiscReachSide Own = vkr_EngMiscReachSide::kStraddles;
    vkr_CUtilVec3<float> Bounds[2] = {TRecords::EntryMin(E), TRecords::EntryMax(E)};
    if (Left || Right) {
      if (vkr_CEngMiscWalkRules::PrunesEntry(m_Records, m_Job, E, AskBounds)) return 0;
      Own = vkr_EngMiscCalcOwnBoundsNear(Bounds, m_Near, TRecords::Pos(E), TRecords::Rot(E),
                                         TRecords::Ext(E))
                ? Classify(Bounds[0], Bounds[1])
                : vkr_EngMiscReachSide::kClear;
    }
    vkr_EngMiscReachOfferEntry(m_Records, m_Job, m_Aligned, E, Own, Bounds[0], Bounds[1]);
    int Count = 0;
    if (Left) OfferEntry(Next, Count, Left);
    if (Right) OfferEntry(Next, Count, Right);
    return Count;
  }

  int TakeNode(Item (&Next)[3], const Node* N) {
    int Count = 0;
    if (const Entry* Root = TRecords::EntryRoot(N))
      Next[Count++] = Item::Of(Item::kTakeEntry, Root);
    if (const Node* Lo = TRecords::Lo(N)) Next[Count++] = Item::Of(Item::kTakeNode, Lo);
    if (const Node* Hi = TRecords::Hi(N)) Next[Count++] = Item::Of(Item::kTakeNode, Hi);
    return Count;
  }

  int TakeEntry(Item (&Next)[3], const Entry* E) {
    m_Job->TakeEntry(TRecords::JobEntry(E));
    int Count = 0;
    if (const Entry* Left = TRecords::Left(E)) Next[Count++] = Item::Of(Item::kTakeEntry, Left);
    if (const Entry* Right = TRecords::Right(E)) Next[Count++] = Item::Of(Item::kTakeEntry, Right);
    return Count;
  }

  TRecords m_Records;
  vkr_CEngSpaceJob* m_Job = nullptr;
  vkr_CEngMiscReachTest m_Test;
  vkr_CEngMiscReachAligned m_Aligned;
  vkr_CEngMiscReachNear m_Near;
  bool m_AskBounds = false;
  std::size_t m_Top = 0;
  Item m_Stack[TStackSize];
};
