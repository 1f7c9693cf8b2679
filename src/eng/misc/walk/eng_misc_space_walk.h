// The walk of a job over a two-level tree (nodes with an entry tree and two
// branches), written once over a record-access policy so that the space's
// linked records and the view's flat arrays make the same job calls.
//
// vkr_CEngMiscWalkRules holds the rules every walk keeps, each in one place:
// which node gets a bound test, when PreferFirst is asked, when an entry
// subtree's bounds are tested, and what an entry's box test leads to (the
// consistency check, then TakeEntry). vkr_CEngMiscDepthWalk is the walk of
// Enum, EnumPruned and a batch taken one job after another, in the space and
// in the view; vkr_CEngMiscWalk below runs the same rules a record a step,
// for the interleaved batches of the space. The reach walks
// (eng_misc_space_reach.h) keep the node rule and the entry rule too, with the
// bound tests their reach decides left out.
//
// A policy TRecords gives, for a node N (type Node, a pointer or an index),
// LinksOf(N) (type Links): what the walk reads of the node before it calls
// the job about it. Of those links: Lo(L), Hi(L) (Nodes, Has(branch) tells
// whether there is one), EntriesOf(L) (type Entries, with HasEntries and
// HasSeveralEntries), NodeId(L), NodeMin(L), NodeMax(L) and Prefetch(L); of
// a branch B, NodeMin(B) and NodeMax(B). EachEntry(Entries, Visit) walks an
// entry tree in pre-order (an entry, its left subtree, its right subtree),
// skipping the subtree of every entry E for which Visit.Prunes(E) is true and calling
// Visit.Offer(E) for every other; the walk calls it only on a node that holds entries. For an entry
// E (type Entry): HasChildren(E) (whether it has entry children), EntryId(E), EntryMin(E),
// EntryMax(E), Pos(E), Rot(E), Ext(E) and JobEntry(E), the entry a job receives. The linked records
// add, for the stack walks, EntryRoot(N), Left(E), Right(E), PrefetchNode and PrefetchEntry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

/// The call rules of a walk. Every walk reads a record's links before it
/// calls the job about the record, and follows the values it read.
class vkr_CEngMiscWalkRules {
 public:
  /// Whether a node with Branches branches (0, 1 or 2) passes its bound
  /// test, where it gets one: a node with two branches always; with one
  /// branch, when it holds entries; a leaf only with several entries, since
  /// for one entry the box test that follows decides no less. Its entries
  /// are walked next, then its branches.
  template <class TRecords>
  static bool PassesNode(const TRecords& R, vkr_CEngSpaceJob* Job,
                         const typename TRecords::Links& L, int Branches) {
    const typename TRecords::Entries Own = R.EntriesOf(L);
    const bool Asks =
        Branches == 2 || (R.HasEntries(Own) && (Branches == 1 || R.HasSeveralEntries(Own)));
    return !Asks || Job->CheckBound(R.NodeId(L), R.NodeMin(L), R.NodeMax(L));
  }

  /// Which of a node's two branches is walked first, after the node's
  /// entries: PreferFirst is asked only where there are two (one branch is
  /// simply walked after the entries).
  template <class TRecords>
  static void OrderBranches(typename TRecords::Node& First, typename TRecords::Node& Second,
                            const TRecords& R, vkr_CEngSpaceJob* Job, typename TRecords::Node Lo,
                            typename TRecords::Node Hi) {
    const bool LoFirst =
        Job->PreferFirst(R.NodeMin(Lo), R.NodeMax(Lo), R.NodeMin(Hi), R.NodeMax(Hi));
    First = LoFirst ? Lo : Hi;
    Second = LoFirst ? Hi : Lo;
  }

  /// Whether the pruning walk drops an entry's whole subtree: its bounds are
  /// tested only there, and only where more than the entry's own box lies
  /// below them (HasChildren).
  template <class TRecords>
  static bool PrunesEntry(const TRecords& R, vkr_CEngSpaceJob* Job, typename TRecords::Entry E,
                          bool Pruned) {
    return Pruned && R.HasChildren(E) &&
           !Job->CheckBound(R.EntryId(E), R.EntryMin(E), R.EntryMax(E));
  }

  /// An entry's box test and, if it accepts, the consistency check of its
  /// widened bounds and its delivery.
  template <class TRecords>
  static void OfferEntry(const TRecords& R, vkr_CEngSpaceJob* Job, typename TRecords::Entry E) {
    vkr_CEngSpaceEntry* JobEntry = R.JobEntry(E);
    if (!Job->CheckBox(JobEntry, R.Pos(E), R.Rot(E), R.Ext(E))) return;
    if (vkr_EngMiscWalkChecksConsistency) {
      // A bound test may never reject what the box test accepted.
      const vkr_CUtilVec3<float> Margin(vkr_EngSpaceCheckMargin);
      const bool Consistent =
          Job->CheckBound(R.EntryId(E), R.EntryMin(E) - Margin, R.EntryMax(E) + Margin);
      VKR_ASSERT(Consistent);
      (void)Consistent;
    }
    Job->TakeEntry(JobEntry);
  }
};

/// The depth-first walk of Enum (TPruned false) and EnumPruned (true) over
/// the records of TRecords, recursive along the first branch of a node and a
/// loop along the last. A policy is passed by value: it is empty or a
/// pointer.
template <class TRecords, bool TPruned>
class vkr_CEngMiscDepthWalk {
 public:
  using Node = typename TRecords::Node;
  using Entry = typename TRecords::Entry;
  using Entries = typename TRecords::Entries;
  using Links = typename TRecords::Links;

  static void WalkNode(TRecords R, vkr_CEngSpaceJob* Job, Node N) {
    for (;;) {
      const Links L = R.LinksOf(N);
      // The walk needs these next, and jumps between records in memory.
      R.Prefetch(L);
      const Node Lo = R.Lo(L);
      const Node Hi = R.Hi(L);
      if (!R.Has(Lo) && !R.Has(Hi)) {
        if (!R.HasEntries(R.EntriesOf(L)) || !vkr_CEngMiscWalkRules::PassesNode(R, Job, L, 0)) {
          return;
        }
        WalkEntries(R, Job, R.EntriesOf(L));
        return;
      }
      if (R.Has(Lo) && R.Has(Hi)) {
        if (!vkr_CEngMiscWalkRules::PassesNode(R, Job, L, 2)) return;
        if (R.HasEntries(R.EntriesOf(L))) WalkEntries(R, Job, R.EntriesOf(L));
        Node First, Second;
        vkr_CEngMiscWalkRules::OrderBranches(First, Second, R, Job, R.Lo(L), R.Hi(L));
        WalkNode(R, Job, First);
        N = Second;
        continue;
      }
      if (!vkr_CEngMiscWalkRules::PassesNode(R, Job, L, 1)) return;
      if (R.HasEntries(R.EntriesOf(L))) WalkEntries(R, Job, R.EntriesOf(L));
      N = R.Has(R.Lo(L)) ? R.Lo(L) : R.Hi(L);
    }
  }

  static void WalkEntries(TRecords R, vkr_CEngSpaceJob* Job, const Entries& Own) {
    R.EachEntry(Own, Visit{R, Job});
  }

 private:
  // What EachEntry asks of an entry; small enough to pass by value.
  struct Visit {
    bool Prunes(Entry E) const {
      return vkr_CEngMiscWalkRules::PrunesEntry(m_Records, m_Job, E, TPruned);
    }
    void Offer(Entry E) const { vkr_CEngMiscWalkRules::OfferEntry(m_Records, m_Job, E); }

    TRecords m_Records;
    vkr_CEngSpaceJob* m_Job;
  };
};

// The same walk with an explicit stack, over linked records.
//
// A vkr_CEngMiscWalk runs one job and makes exactly the calls, in exactly the
// order, of vkr_CEngMiscDepthWalk (Pruned false or true): it keeps the
// records still to visit on a stack, so a step does one record and several
// walks can take turns on one thread while the records they need next arrive
// from memory. Where the stack is full, a step walks the record's whole
// subtree at once, recursively, with the same calls.
template <class TRecords, std::size_t TStackSize = 96>
class vkr_CEngMiscWalk {
 public:
  using Node = std::remove_pointer_t<typename TRecords::Node>;
  using Entry = std::remove_pointer_t<typename TRecords::Entry>;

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

  // A node's bound test and its entries; its branches follow as one item
  // where there are two, so that PreferFirst is asked after the entries.
  int ExpandNode(Item (&Next)[2], const Node* N) {
    const typename TRecords::Links L = m_Records.LinksOf(N);
    const Entry* Root = m_Records.EntriesOf(L);
    const Node* Lo = m_Records.Lo(L);
    const Node* Hi = m_Records.Hi(L);
    int Count = 0;
    if (Lo && Hi) {
      if (!vkr_CEngMiscWalkRules::PassesNode(m_Records, m_Job, L, 2)) return 0;
      if (Root) Next[Count++] = Item::OfEntry(Root);
      Next[Count++] = Item::OfBranches(N);
      return Count;
    }
    if (Lo || Hi) {
      if (!vkr_CEngMiscWalkRules::PassesNode(m_Records, m_Job, L, 1)) return 0;
      if (Root) Next[Count++] = Item::OfEntry(Root);
      Next[Count++] = Item::OfNode(Lo ? Lo : Hi);
      return Count;
    }
    if (!Root || !vkr_CEngMiscWalkRules::PassesNode(m_Records, m_Job, L, 0)) return 0;
    Next[0] = Item::OfEntry(Root);
    return 1;
  }

  int ExpandBranches(Item (&Next)[2], const Node* N) {
    const Node *First, *Second;
    vkr_CEngMiscWalkRules::OrderBranches(First, Second, m_Records, m_Job, TRecords::Lo(N),
                                         TRecords::Hi(N));
    Next[0] = Item::OfNode(First);
    Next[1] = Item::OfNode(Second);
    return 2;
  }

  int ExpandEntry(Item (&Next)[2], const Entry* E) {
    const Entry* Left = TRecords::Left(E);
    const Entry* Right = TRecords::Right(E);
    if (vkr_CEngMiscWalkRules::PrunesEntry(m_Records, m_Job, E, m_Pruned)) return 0;
    vkr_CEngMiscWalkRules::OfferEntry(m_Records, m_Job, E);
    int Count = 0;
    if (Left) Next[Count++] = Item::OfEntry(Left);
    if (Right) Next[Count++] = Item::OfEntry(Right);
    return Count;
  }

  TRecords m_Records;

  vkr_CEngSpaceJob* m_Job = nullptr;
  bool m_Pruned = false;
  std::size_t m_Top = 0;
  Item m_Stack[kStackSize];
};
