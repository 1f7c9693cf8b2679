// Bound propagation: recompute a record from its own box and its children's
// stored bounds, then its parent, and stop at the first record whose bounds
// come out unchanged, since nothing above it can change then.
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"

namespace {

const vkr_CUtilVec3<float> kEmptyMin(vkr_EngSpaceEmptyBound);
const vkr_CUtilVec3<float> kEmptyMax(-vkr_EngSpaceEmptyBound);

// Merging keeps the running component on ties and NaNs.
void Merge(vkr_CUtilVec3<float>& TreeMin, vkr_CUtilVec3<float>& TreeMax,
           const vkr_CUtilVec3<float>& BoundMin, const vkr_CUtilVec3<float>& BoundMax) {
  CompSetMin(TreeMin, BoundMin);
  CompSetMax(TreeMax, BoundMax);
}

// Stores the bounds; false when they were stored already.
bool Store(vkr_CUtilVec3<float>& BoundMin, vkr_CUtilVec3<float>& BoundMax,
           const vkr_CUtilVec3<float>& TreeMin, const vkr_CUtilVec3<float>& TreeMax) {
  if (BoundMin == TreeMin && BoundMax == TreeMax) return false;
  BoundMin = TreeMin;
  BoundMax = TreeMax;
  return true;
}

}  // namespace

void vkr_CEngMiscSpace::UpdateNodeUpwards(vkr_CEngMiscSpaceNode* Node) {
  VKR_ASSERT(Node != nullptr);
  for (; Node; Node = Node->m_Parent) {
    // The parent is the next record unless the bounds come out unchanged.
    __builtin_prefetch(Node->m_Parent, 1);
    vkr_CUtilVec3<float> TreeMin = kEmptyMin, TreeMax = kEmptyMax;
    if (const vkr_CEngMiscSpaceEntry* Root = Node->m_EntryRoot) {
      TreeMin = Root->m_BoundMin;
      TreeMax = Root->m_BoundMax;
    }
    if (const vkr_CEngMiscSpaceNode* Lo = Node->m_BrLo) {
      Merge(TreeMin, TreeMax, Lo->m_BoundMin, Lo->m_BoundMax);
    }
    if (const vkr_CEngMiscSpaceNode* Hi = Node->m_BrHi) {
      Merge(TreeMin, TreeMax, Hi->m_BoundMin, Hi->m_BoundMax);
    }
    if (!Store(Node->m_BoundMin, Node->m_BoundMax, TreeMin, TreeMax)) return;
  }
}

// ForceThrough names an entry below which the climb may not stop: the stop
// test trusts a record's stored bounds to describe it as it was linked, and
// that does not hold for an entry just linked at a new place, nor for the
// entries whose children an extraction rearranged. Null when every stored
// bound on the way can be trusted.
void vkr_CEngMiscSpace::UpdateEntryUpwards(vkr_CEngMiscSpaceEntry* Entry,
                                           const vkr_CEngMiscSpaceEntry* ForceThrough) {
  VKR_ASSERT(Entry != nullptr);
  for (; Entry; Entry = Entry->m_EntryParent) {
    const vkr_CUtilVec3<float> EntryExt = CalcEntryExt(Entry);
    vkr_CUtilVec3<float> TreeMin = Entry->m_Pos - EntryExt;
    vkr_CUtilVec3<float> TreeMax = Entry->m_Pos + EntryExt;
    if (const vkr_CEngMiscSpaceEntry* Left = Entry->m_EntryLeft) {
      Merge(TreeMin, TreeMax, Left->m_BoundMin, Left->m_BoundMax);
    }
    if (const vkr_CEngMiscSpaceEntry* Right = Entry->m_EntryRight) {
      Merge(TreeMin, TreeMax, Right->m_BoundMin, Right->m_BoundMax);
    }
    const bool Changed = Store(Entry->m_BoundMin, Entry->m_BoundMax, TreeMin, TreeMax);
    const bool Forced = ForceThrough != nullptr;
    if (Entry == ForceThrough) ForceThrough = nullptr;
    if (!Changed && !Forced) return;
    if (!Entry->m_EntryParent) {
      UpdateNodeUpwards(Entry->m_Node);
      return;
    }
  }
}
