// Enumeration: the depth-first walk that lets a job prune by bounds, order
// branches, test boxes and receive what it accepts, in Enum's order or with
// the pruning walk's extra bound tests of entry subtrees. The walk writes nothing,
// so several threads may enumerate one unchanging space at once.
#include <cstddef>

#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"

namespace {

const vkr_CUtilVec3<float> kCheckMargin(vkr_EngSpaceCheckMargin);

// The consistency check of an accepted entry exists for its assertion; where
// assertions are compiled out, its job call would only cost time.
#if defined(VKR_DISABLE_ASSERT)
constexpr bool kCheckConsistency = false;
#else
constexpr bool kCheckConsistency = true;
#endif

// What the walk reads of a node: its links and bounds, the first 48 bytes,
// which may straddle two cache lines.
void PrefetchNode(const vkr_CEngMiscSpaceNode* Node) {
  __builtin_prefetch(Node);
  __builtin_prefetch(reinterpret_cast<const char*>(Node) +
                     offsetof(vkr_CEngMiscSpaceNode, m_Parent) - 1);
}

// Both lines of an entry: the links the walk reads, and the box the job's
// test reads.
void PrefetchEntry(const vkr_CEngMiscSpaceEntry* Entry) {
  __builtin_prefetch(Entry);
  __builtin_prefetch(reinterpret_cast<const char*>(Entry) + sizeof(vkr_CEngMiscSpaceEntry) - 1);
}

}  // namespace

void vkr_CEngMiscSpace::EnumPruned(vkr_CEngSpaceJob* Job) const {
  if (m_RootNode) EnumNode(Job, m_RootNode, true);
}

void vkr_CEngMiscSpace::EnumBatch(vkr_CEngSpaceJob* const* Jobs, std::size_t Count,
                                  bool Pruned) const {
  if (!m_RootNode) return;
  for (std::size_t i = 0; i < Count; ++i) {
    if (Jobs[i]) EnumNode(Jobs[i], m_RootNode, Pruned);
  }
}

void vkr_CEngMiscSpace::EnumNode(vkr_CEngSpaceJob* Job, const vkr_CEngMiscSpaceNode* Node,
                                 bool Pruned) {
  VKR_ASSERT(Node != nullptr);
  // Links are read before any job call; the walk follows these values.
  const vkr_CEngMiscSpaceEntry* Root = Node->m_EntryRoot;
  const vkr_CEngMiscSpaceNode* Lo = Node->m_BrLo;
  const vkr_CEngMiscSpaceNode* Hi = Node->m_BrHi;
  // The walk needs these next, and jumps between records scattered in memory.
  if (Root) PrefetchEntry(Root);
  if (Lo) PrefetchNode(Lo);
  if (Hi) PrefetchNode(Hi);

  if (Lo && Hi) {
    if (!Job->CheckBound(Node, Node->m_BoundMin, Node->m_BoundMax)) return;
    if (Root) EnumEntry(Job, Root, Pruned);
    const bool LoFirst =
        Job->PreferFirst(Lo->m_BoundMin, Lo->m_BoundMax, Hi->m_BoundMin, Hi->m_BoundMax);
    EnumNode(Job, LoFirst ? Lo : Hi, Pruned);
    EnumNode(Job, LoFirst ? Hi : Lo, Pruned);
    return;
  }
  if (const vkr_CEngMiscSpaceNode* Only = Lo ? Lo : Hi) {
    if (Root) {
      if (!Job->CheckBound(Node, Node->m_BoundMin, Node->m_BoundMax)) return;
      EnumEntry(Job, Root, Pruned);
    }
    EnumNode(Job, Only, Pruned);
    return;
  }
  if (!Root) return;
  // A leaf with a single entry gets no bound test: it could not prune more
  // than the box test that follows.
  if ((Root->m_EntryLeft || Root->m_EntryRight) &&
      !Job->CheckBound(Node, Node->m_BoundMin, Node->m_BoundMax)) {
    return;
  }
  EnumEntry(Job, Root, Pruned);
}

void vkr_CEngMiscSpace::EnumEntry(vkr_CEngSpaceJob* Job, const vkr_CEngMiscSpaceEntry* Entry,
                                  bool Pruned) {
  VKR_ASSERT(Entry != nullptr);
  const vkr_CEngMiscSpaceEntry* Left = Entry->m_EntryLeft;
  const vkr_CEngMiscSpaceEntry* Right = Entry->m_EntryRight;
  // A subtree's bounds can only prune where there is more than the entry's
  // own box below them.
  if (Pruned && (Left || Right) && !Job->CheckBound(Entry, Entry->m_BoundMin, Entry->m_BoundMax)) {
    return;
  }
  if (Left) PrefetchEntry(Left);
  if (Right) PrefetchEntry(Right);
  // The job receives the entry itself, through which it may call the entry's
  // interface; the walk itself never changes it.
  auto* Mutable = const_cast<vkr_CEngMiscSpaceEntry*>(Entry);
  if (Job->CheckBox(Mutable, Entry->m_Pos, Entry->m_Rot, Entry->m_Ext)) {
    if (kCheckConsistency) {
      // A bound test may never reject what the box test accepted.
      const bool Consistent = Job->CheckBound(Entry, Entry->m_BoundMin - kCheckMargin,
                                              Entry->m_BoundMax + kCheckMargin);
      VKR_ASSERT(Consistent);
      (void)Consistent;
    }
    Job->TakeEntry(Mutable);
  }
  if (Left) EnumEntry(Job, Left, Pruned);
  if (Right) EnumEntry(Job, Right, Pruned);
}
