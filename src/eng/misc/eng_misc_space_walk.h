// The space's depth-first walk with an explicit stack, written once over a
// small record-access policy, so that any store of the same two-level tree
// (nodes with an entry tree and two branches) walks with the same calls.
//
// A vkr_CEngMiscWalk runs one job and makes exactly the calls, in exactly the
// order, of the recursive walk of Enum (Pruned false) or EnumPruned (Pruned
// true): it keeps the records still to visit on a stack, so a step does one
// record and several walks can take turns on one thread while the records
// they need next arrive from memory. Where the stack is full, a step walks
// the record's whole subtree at once, recursively, with the same calls.
//
// TRecords provides, as static functions: the types Node and Entry; for a
// node EntryRoot, Lo, Hi, BoundMin, BoundMax; for an entry Left, Right,
// BoundMin, BoundMax, Pos, Rot, Ext and JobEntry (the entry a job receives);
// PrefetchNode and PrefetchEntry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/sys/assert.h"

// The consistency check of an accepted entry exists for its assertion; where
// assertions are compiled out, its job call would only cost time.
#if defined(VKR_DISABLE_ASSERT)
inline constexpr bool vkr_EngMiscWalkChecksConsistency = false;
#else
inline constexpr bool vkr_EngMiscWalkChecksConsistency = true;
#endif

// From this many nodes (each with an entry or two of 128 bytes beside its own
// 80) the records of a tree no longer stay in the last cache level between
// two queries, and interleaved walks, which hide the misses, are the faster.
// Below it one walk at a time is: every record it needs is near.
inline constexpr std::size_t vkr_EngMiscInterleaveFromNodes = 200000;

template <class TRecords, std::size_t TStackSize = 96>
class vkr_CEngMiscWalk {
 public:
  using Node = typename TRecords::Node;
  using Entry = typename TRecords::Entry;

  /// Records a walk keeps waiting before it walks the rest recursively: by
  /// default far more than the depth of any tree built from real data.
  static constexpr std::size_t kStackSize = TStackSize;

  /// Starts Job's walk at Root; Pruned: the walk of EnumPruned.
  void Start(vkr_CEngSpaceJob* Job, const Node* Root, bool Pruned) {
    m_Job = Job;
    m_Pruned = Pruned;
    m_Top = 0;
    Push(Item::OfNode(Root));
  }
  /// True while records remain to be walked.
  bool IsRunning() const { return m_Top != 0; }
  /// Walks the record on top of the stack.
  void Step() {
    VKR_ASSERT(m_Top != 0);
    const Item Top = m_Stack[--m_Top];
    if (m_Top + 2 > kStackSize) {
      WalkWhole(Top);
      return;
    }
    Item Next[2];
    // The stack gives back last what went on first.
    for (int i = Expand(Next, Top); i-- > 0;) Push(Next[i]);
  }

 private:
  // A record still to be walked: a node, an entry, or the branches of a node
  // whose entries are done (PreferFirst is asked only then).
  struct Item {
    enum Kind : std::uintptr_t { kNode, kEntry, kBranches };
    static constexpr std::uintptr_t kKindMask = 3;
    static_assert(alignof(Node) > kKindMask && alignof(Entry) > kKindMask,
                  "the kind fits in the low bits of a record's address");

    static Item OfNode(const Node* N) { return {reinterpret_cast<std::uintptr_t>(N) | kNode}; }
    static Item OfEntry(const Entry* E) { return {reinterpret_cast<std::uintptr_t>(E) | kEntry}; }
    static Item OfBranches(const Node* N) {
      return {reinterpret_cast<std::uintptr_t>(N) | kBranches};
    }
    Kind GetKind() const { return Kind(m_Bits & kKindMask); }
    const Node* GetNode() const { return reinterpret_cast<const Node*>(m_Bits & ~kKindMask); }
    const Entry* GetEntry() const { return reinterpret_cast<const Entry*>(m_Bits & ~kKindMask); }

    std::uintptr_t m_Bits;
  };

  void Push(Item It) {
    // The records are read when the walk comes back to the item; by then
    // they are here.
    switch (It.GetKind()) {
      case Item::kNode:
        TRecords::PrefetchNode(It.GetNode());
        break;
      case Item::kEntry:
        TRecords::PrefetchEntry(It.GetEntry());
        break;
      case Item::kBranches:
        TRecords::PrefetchNode(TRecords::Lo(It.GetNode()));
        TRecords::PrefetchNode(TRecords::Hi(It.GetNode()));
        break;
    }
    m_Stack[m_Top++] = It;
  }

  void WalkWhole(Item It) {
    Item Next[2];
    const int Count = Expand(Next, It);
    for (int i = 0; i < Count; ++i) WalkWhole(Next[i]);
  }

  // Makes the job's calls for one record and gives what is to be walked
  // after it, in walk order; returns how many.
  int Expand(Item (&Next)[2], Item It) {
    switch (It.GetKind()) {
      case Item::kNode:
        return ExpandNode(Next, It.GetNode());
      case Item::kEntry:
        return ExpandEntry(Next, It.GetEntry());
      case Item::kBranches:
        return ExpandBranches(Next, It.GetNode());
    }
    return 0;
  }

  int ExpandNode(Item (&Next)[2], const Node* N) {
    const Entry* Root = TRecords::EntryRoot(N);
    const Node* Lo = TRecords::Lo(N);
    const Node* Hi = TRecords::Hi(N);
    int Count = 0;
    if (Lo && Hi) {
      if (!CheckNodeBound(N)) return 0;
      if (Root) Next[Count++] = Item::OfEntry(Root);
      Next[Count++] = Item::OfBranches(N);
      return Count;
    }
    if (const Node* Only = Lo ? Lo : Hi) {
      if (Root) {
        if (!CheckNodeBound(N)) return 0;
        Next[Count++] = Item::OfEntry(Root);
      }
      Next[Count++] = Item::OfNode(Only);
      return Count;
    }
    if (!Root) return 0;
    // A leaf with a single entry gets no bound test: it could not prune more
    // than the box test that follows.
    if ((TRecords::Left(Root) || TRecords::Right(Root)) && !CheckNodeBound(N)) return 0;
    Next[0] = Item::OfEntry(Root);
    return 1;
  }

  int ExpandBranches(Item (&Next)[2], const Node* N) {
    const Node* Lo = TRecords::Lo(N);
    const Node* Hi = TRecords::Hi(N);
    const bool LoFirst = m_Job->PreferFirst(TRecords::BoundMin(Lo), TRecords::BoundMax(Lo),
                                            TRecords::BoundMin(Hi), TRecords::BoundMax(Hi));
    Next[0] = Item::OfNode(LoFirst ? Lo : Hi);
    Next[1] = Item::OfNode(LoFirst ? Hi : Lo);
    return 2;
  }

  int ExpandEntry(Item (&Next)[2], const Entry* E) {
    const Entry* Left = TRecords::Left(E);
    const Entry* Right = TRecords::Right(E);
    if (m_Pruned && (Left || Right) &&
        !m_Job->CheckBound(E, TRecords::BoundMin(E), TRecords::BoundMax(E))) {
      return 0;
    }
    vkr_CEngSpaceEntry* JobEntry = TRecords::JobEntry(E);
    if (m_Job->CheckBox(JobEntry, TRecords::Pos(E), TRecords::Rot(E), TRecords::Ext(E))) {
      if (vkr_EngMiscWalkChecksConsistency) {
        // A bound test may never reject what the box test accepted.
        const vkr_CUtilVec3<float> Margin(vkr_EngSpaceCheckMargin);
        const bool Consistent =
            m_Job->CheckBound(E, TRecords::BoundMin(E) - Margin, TRecords::BoundMax(E) + Margin);
        VKR_ASSERT(Consistent);
        (void)Consistent;
      }
      m_Job->TakeEntry(JobEntry);
    }
    int Count = 0;
    if (Left) Next[Count++] = Item::OfEntry(Left);
    if (Right) Next[Count++] = Item::OfEntry(Right);
    return Count;
  }

  bool CheckNodeBound(const Node* N) {
    return m_Job->CheckBound(N, TRecords::BoundMin(N), TRecords::BoundMax(N));
  }

  vkr_CEngSpaceJob* m_Job = nullptr;
  bool m_Pruned = false;
  std::size_t m_Top = 0;
  Item m_Stack[kStackSize];
};
