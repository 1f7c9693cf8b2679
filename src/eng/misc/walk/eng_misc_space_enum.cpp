// Enumeration over the space's linked records: EnumPruned, EnumBatch and
// EnumReach (Enum is the space's own), and the members EnumNode and
// EnumEntry, which run the one walk of eng_misc_space_walk.h. The walks
// write nothing, so several threads may enumerate one unchanging space at
// once.
#include <cstddef>

#include "eng_misc_space_use.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"
#include "walk/eng_misc_space_reach.h"
#include "walk/eng_misc_space_records.h"
#include "walk/eng_misc_space_walk.h"

namespace {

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

// Whether a tree of NodeCount nodes is large enough for interleaved walks
// (see vkr_EngMiscInterleaveFromNodes; FromNodes is the space's copy).
bool IsWorthInterleaving(std::size_t NodeCount, std::size_t FromNodes) {
  return NodeCount >= FromNodes;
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
  if (!IsWorthInterleaving(m_NodeCount, m_InterleaveFromNodes)) {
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
  if (IsWorthInterleaving(m_NodeCount, m_InterleaveFromNodes)) {
    RunInterleaved<Walk>(StartNext);
    return;
  }
  Walk W;
  while (StartNext(W)) {
    while (W.IsRunning()) W.Step();
  }
}

void vkr_CEngMiscSpace::EnumNode(vkr_CEngSpaceJob* Job, const vkr_CEngMiscSpaceNode* Node,
                                 bool Pruned) {
  VKR_ASSERT(Node != nullptr);
  const vkr_CRecords Records;
  if (Pruned) {
    vkr_CEngMiscDepthWalk<vkr_CRecords, true>::WalkNode(Records, Job, Node);
  } else {
    vkr_CEngMiscDepthWalk<vkr_CRecords, false>::WalkNode(Records, Job, Node);
  }
}

void vkr_CEngMiscSpace::EnumEntry(vkr_CEngSpaceJob* Job, const vkr_CEngMiscSpaceEntry* Entry,
                                  bool Pruned) {
  VKR_ASSERT(Entry != nullptr);
  const vkr_CRecords Records;
  if (Pruned) {
    vkr_CEngMiscDepthWalk<vkr_CRecords, true>::WalkEntries(Records, Job, Entry);
  } else {
    vkr_CEngMiscDepthWalk<vkr_CRecords, false>::WalkEntries(Records, Job, Entry);
  }
}
