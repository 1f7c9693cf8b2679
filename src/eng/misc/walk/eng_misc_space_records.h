// The space's linked records as the walks read them: the record-access
// policy of eng_misc_space_walk.h.
#pragma once

#include <cstddef>

#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"

// What the walk reads of a node: its links and bounds, the first 48 bytes,
// which may straddle two cache lines.
__attribute__((always_inline)) inline void vkr_EngMiscPrefetchNode(
    const vkr_CEngMiscSpaceNode* Node) {
  __builtin_prefetch(Node);
  __builtin_prefetch(reinterpret_cast<const char*>(Node) +
                     offsetof(vkr_CEngMiscSpaceNode, m_Parent) - 1);
}

// Both lines of an entry: the links the walk reads, and the box the job's
// test reads (the caller's tag at the end, which the walk never reads, aside).
__attribute__((always_inline)) inline void vkr_EngMiscPrefetchEntry(
    const vkr_CEngMiscSpaceEntry* Entry) {
  __builtin_prefetch(Entry);
  __builtin_prefetch(reinterpret_cast<const char*>(Entry) + sizeof(vkr_CEngMiscSpaceEntry) -
                     sizeof(std::uintptr_t) - 1);
}

class vkr_CEngMiscSpace::vkr_CRecords {
 public:
  using Node = const vkr_CEngMiscSpaceNode*;
  using Entry = const vkr_CEngMiscSpaceEntry*;
  /// A node's entries: the root of its entry tree, or null.
  using Entries = const vkr_CEngMiscSpaceEntry*;
  using Vec = vkr_CUtilVec3<float>;

  /// A node's links, read at once: the walk follows these values whatever
  /// a job does.
  struct Links {
    Node m_Node;
    Entries m_Root;
    Node m_Lo;
    Node m_Hi;
  };

  static Links LinksOf(Node N) { return {N, N->m_EntryRoot, N->m_BrLo, N->m_BrHi}; }
  static Node Lo(const Links& L) { return L.m_Lo; }
  static Node Hi(const Links& L) { return L.m_Hi; }
  static bool Has(Node N) { return N != nullptr; }
  static Entries EntriesOf(const Links& L) { return L.m_Root; }
  static bool HasEntries(Entries Root) { return Root != nullptr; }
  static bool HasSeveralEntries(Entries Root) { return Root->m_EntryLeft || Root->m_EntryRight; }
  static const void* NodeId(const Links& L) { return L.m_Node; }
  static const Vec& NodeMin(const Links& L) { return L.m_Node->m_BoundMin; }
  static const Vec& NodeMax(const Links& L) { return L.m_Node->m_BoundMax; }
  static const Vec& NodeMin(Node N) { return N->m_BoundMin; }
  static const Vec& NodeMax(Node N) { return N->m_BoundMax; }
  // Always inlined, as every prefetch of the walks: the compiler takes a
  // function that only prefetches for one without effect, and drops its
  // calls.
  __attribute__((always_inline)) static void Prefetch(const Links& L) {
    if (L.m_Root) vkr_EngMiscPrefetchEntry(L.m_Root);
    if (L.m_Lo) vkr_EngMiscPrefetchNode(L.m_Lo);
    if (L.m_Hi) vkr_EngMiscPrefetchNode(L.m_Hi);
  }

  /// The entry tree below E in pre-order, by recursion along the left links
  /// and a loop along the right ones.
  template <class TVisit>
  static void EachEntry(Entry E, TVisit Visit) {
    for (;;) {
      VKR_ASSERT(E != nullptr);
      const Entry Left = E->m_EntryLeft;
      const Entry Right = E->m_EntryRight;
      if (Visit.Prunes(E)) return;
      if (Left) vkr_EngMiscPrefetchEntry(Left);
      if (Right) vkr_EngMiscPrefetchEntry(Right);
      Visit.Offer(E);
      if (Left) EachEntry(Left, Visit);
      if (!Right) return;
      E = Right;
    }
  }

  static bool HasChildren(Entry E) { return E->m_EntryLeft || E->m_EntryRight; }
  static const void* EntryId(Entry E) { return E; }
  static const Vec& EntryMin(Entry E) { return E->m_BoundMin; }
  static const Vec& EntryMax(Entry E) { return E->m_BoundMax; }
  static const Vec& Pos(Entry E) { return E->m_Pos; }
  static const vkr_CUtilQuat<float>& Rot(Entry E) { return E->m_Rot; }
  static const Vec& Ext(Entry E) { return E->m_Ext; }
  // The job receives the entry itself, through which it may call the
  // entry's interface; the walk itself never changes it.
  static vkr_CEngSpaceEntry* JobEntry(Entry E) { return const_cast<vkr_CEngMiscSpaceEntry*>(E); }

  // The links the stack walks follow.
  static Entries EntryRoot(Node N) { return N->m_EntryRoot; }
  static Node Lo(Node N) { return N->m_BrLo; }
  static Node Hi(Node N) { return N->m_BrHi; }
  static Entry Left(Entry E) { return E->m_EntryLeft; }
  static Entry Right(Entry E) { return E->m_EntryRight; }
  __attribute__((always_inline)) static void PrefetchNode(Node N) { vkr_EngMiscPrefetchNode(N); }
  __attribute__((always_inline)) static void PrefetchEntry(Entry E) { vkr_EngMiscPrefetchEntry(E); }
};
