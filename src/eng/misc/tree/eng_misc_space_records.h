// What the space's walks read of its records, for vkr_CEngMiscWalk and the
// other walks written over a record-access policy (see eng_misc_space_walk.h).
#pragma once

#include <cstddef>

#include "velkor/eng_misc/space.h"

// What the walk reads of a node: its links and bounds, the first 48 bytes,
// which may straddle two cache lines.
inline void vkr_EngMiscPrefetchNode(const vkr_CEngMiscSpaceNode* Node) {
  __builtin_prefetch(Node);
  __builtin_prefetch(reinterpret_cast<const char*>(Node) +
                     offsetof(vkr_CEngMiscSpaceNode, m_Parent) - 1);
}

// Both lines of an entry: the links the walk reads, and the box the job's
// test reads (the caller's tag at the end, which the walk never reads, aside).
inline void vkr_EngMiscPrefetchEntry(const vkr_CEngMiscSpaceEntry* Entry) {
  __builtin_prefetch(Entry);
  __builtin_prefetch(reinterpret_cast<const char*>(Entry) + sizeof(vkr_CEngMiscSpaceEntry) -
                     sizeof(std::uintptr_t) - 1);
}

class vkr_CEngMiscSpace::vkr_CRecords {
 public:
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;
  using Vec = vkr_CUtilVec3<float>;

  static const Entry* EntryRoot(const Node* N) { return N->m_EntryRoot; }
  static const Node* Lo(const Node* N) { return N->m_BrLo; }
  static const Node* Hi(const Node* N) { return N->m_BrHi; }
  static const Vec& BoundMin(const Node* N) { return N->m_BoundMin; }
  static const Vec& BoundMax(const Node* N) { return N->m_BoundMax; }
  static const Entry* Left(const Entry* E) { return E->m_EntryLeft; }
  static const Entry* Right(const Entry* E) { return E->m_EntryRight; }
  static const Vec& BoundMin(const Entry* E) { return E->m_BoundMin; }
  static const Vec& BoundMax(const Entry* E) { return E->m_BoundMax; }
  static const Vec& Pos(const Entry* E) { return E->m_Pos; }
  static const vkr_CUtilQuat<float>& Rot(const Entry* E) { return E->m_Rot; }
  static const Vec& Ext(const Entry* E) { return E->m_Ext; }
  // The job receives the entry itself, through which it may call the
  // entry's interface; the walk itself never changes it.
  static vkr_CEngSpaceEntry* JobEntry(const Entry* E) { return const_cast<Entry*>(E); }
  static void PrefetchNode(const Node* N) { vkr_EngMiscPrefetchNode(N); }
  static void PrefetchEntry(const Entry* E) { vkr_EngMiscPrefetchEntry(E); }
};
