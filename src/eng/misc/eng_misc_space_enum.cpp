// Enumeration: the depth-first walk that lets a job prune by bounds, order
// branches, test boxes and receive what it accepts, in Enum's order or with
// the pruning walk's extra bound tests of entry subtrees. The walk writes nothing,
// so several threads may enumerate one unchanging space at once.
#include <cstddef>

#include "eng_misc_space_reach.h"
#include "eng_misc_space_use.h"
#include "eng_misc_space_walk.h"
#include "tree/eng_misc_space_records.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"

namespace {

const vkr_CUtilVec3<float> kCheckMargin(vkr_EngSpaceCheckMargin);
constexpr bool kCheckConsistency = vkr_EngMiscWalkChecksConsistency;

// Walks of a batch in flight at once: enough to cover a miss to memory with
// the work of the others, few enough that their stacks stay in the first
// cache level.
constexpr std::size_t kWalksInFlight = 8;

// Runs the walks of a batch kWalksInFlight at a time, one step each in
// turn; StartNext(Walk) starts the next job's walk and is false when none is
// left.
template <class TWalk, class TStartNext>
void RunInterleaved(TStartNext StartNext) {
  TWalk Walks[kWalksInFlight];
  TWalk* Running[kWalksInFlight];
  std::size_t RunningCount = 0;
  while (RunningCount < kWalksInFlight && StartNext(Walks[RunningCount])) {
    Running[RunningCount] = &Walks[RunningCount];
    ++RunningCount;
  }
  while (RunningCount != 0) {
    for (std::size_t i = 0; i < RunningCount;) {
      TWalk& Walk = *Running[i];
      Walk.Step();
      if (Walk.IsRunning() || StartNext(Walk)) {
        ++i;
      } else {
        Running[i] = Running[--RunningCount];
      }
    }
  }
}

}  // namespace

void vkr_CEngMiscSpace::EnumPruned(vkr_CEngSpaceJob* Job) const {
  const vkr_CUse Use(*this, vkr_CUse::kWalk, "EnumPruned during a change of its space");
  if (!Use.IsRefused() && m_RootNode) EnumNode(Job, m_RootNode, true);
}

void vkr_CEngMiscSpace::EnumBatch(vkr_CEngSpaceJob* const* Jobs, std::size_t Count,
                                  bool Pruned) const {
  const vkr_CUse Use(*this, vkr_CUse::kWalk, "EnumBatch during a change of its space");
  if (Use.IsRefused() || !m_RootNode) return;
  if (!IsWorthInterleaving()) {
    for (std::size_t i = 0; i < Count; ++i) {
      if (Jobs[i]) EnumNode(Jobs[i], m_RootNode, Pruned);
    }
    return;
  }
  std::size_t Next = 0;
  RunInterleaved<vkr_CEngMiscWalk<vkr_CRecords>>([&](auto& Walk) {
    for (; Next < Count; ++Next) {
      if (vkr_CEngSpaceJob* Job = Jobs[Next]) {
        Walk.Start(Job, m_RootNode, Pruned);
        ++Next;
        return true;
      }
    }
    return false;
  });
}

void vkr_CEngMiscSpace::EnumReach(vkr_CEngSpaceJob* const* Jobs, const vkr_CEngSpaceReach* Reaches,
                                  std::size_t Count) const {
  const vkr_CUse Use(*this, vkr_CUse::kWalk, "EnumReach during a change of its space");
  if (Use.IsRefused() || !m_RootNode) return;
  using Walk = vkr_CEngMiscReachWalk<vkr_CRecords>;
  std::size_t Next = 0;
  auto StartNext = [&](Walk& W) {
    for (; Next < Count; ++Next) {
      if (vkr_CEngSpaceJob* Job = Jobs[Next]) {
        // A walk whose root is clear of the reach has nothing to do.
        W.Start(Job, Reaches[Next], m_RootNode);
        if (W.IsRunning()) {
          ++Next;
          return true;
        }
      }
    }
    return false;
  };
  if (IsWorthInterleaving()) {
    RunInterleaved<Walk>(StartNext);
    return;
  }
  Walk W;
  while (StartNext(W)) {
    while (W.IsRunning()) W.Step();
  }
}

bool vkr_CEngMiscSpace::IsWorthInterleaving() const { return m_NodeCount >= m_InterleaveFromNodes; }

void vkr_CEngMiscSpace::EnumNode(vkr_CEngSpaceJob* Job, const vkr_CEngMiscSpaceNode* Node,
                                 bool Pruned) {
  VKR_ASSERT(Node != nullptr);
  // Links are read before any job call; the walk follows these values.
  const vkr_CEngMiscSpaceEntry* Root = Node->m_EntryRoot;
  const vkr_CEngMiscSpaceNode* Lo = Node->m_BrLo;
  const vkr_CEngMiscSpaceNode* Hi = Node->m_BrHi;
  // The walk needs these next, and jumps between records scattered in memory.
  if (Root) vkr_EngMiscPrefetchEntry(Root);
  if (Lo) vkr_EngMiscPrefetchNode(Lo);
  if (Hi) vkr_EngMiscPrefetchNode(Hi);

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
  if (Left) vkr_EngMiscPrefetchEntry(Left);
  if (Right) vkr_EngMiscPrefetchEntry(Right);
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
