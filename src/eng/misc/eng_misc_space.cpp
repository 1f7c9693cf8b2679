// The space object: its lifetime, creating entries, taking them all out,
// and the calls of Enum and GetTotalBounds on the tree.
#include "eng_misc_space_use.h"
#include "snapshot/eng_misc_space_snapshots.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"
#include "walk/eng_misc_space_walk.h"

vkr_CEngMiscSpace::vkr_CEngMiscSpace()
    : m_FreeNodeList(nullptr),
      m_RootNode(nullptr),
      m_NodeCount(0),
      m_InterleaveFromNodes(vkr_EngMiscInterleaveFromNodes),
      m_ChangeCnt(0),
      m_RestoreUndo(nullptr),
      m_Use(0) {}

vkr_CEngMiscSpace::~vkr_CEngMiscSpace() {
  // Every entry holds the space and takes itself out when destroyed, so the
  // count reaches zero only with an empty tree. The cleanup below runs
  // whatever the assertions find, so that nothing leaks.
  VKR_ASSERT(m_RootNode == nullptr);
  ExtractAll();
  FreeNode();
  FreeNode();
  VKR_ASSERT(m_FreeNodeList == nullptr);
  FreeAll();
  vkr_CEngMiscSpaceSnapshots(*this).ReleaseRestoreUndo();
}

// The engine's own RttiCast, which the space inherits unchanged, knows only
// the component base; the language's cast knows the class.
vkr_CEngMiscSpace* vkr_EngMiscSpaceCast(vkr_CEngSpace* Space) {
  return dynamic_cast<vkr_CEngMiscSpace*>(Space);
}

const vkr_CEngMiscSpace* vkr_EngMiscSpaceCast(const vkr_CEngSpace* Space) {
  return dynamic_cast<const vkr_CEngMiscSpace*>(Space);
}

vkr_CUtilPtr<vkr_CEngSpaceEntry> vkr_CEngMiscSpace::CreateEntry() {
  return vkr_CUtilPtr<vkr_CEngSpaceEntry>(VKR_ENG_MISC_NEW vkr_CEngMiscSpaceEntry(this));
}

void vkr_CEngMiscSpace::ExtractAll() {
  const vkr_CUse Use(*this, vkr_CUse::kChange, "ExtractAll during a walk of its space");
  if (Use.IsRefused()) return;
  if (m_RootNode) ++m_ChangeCnt;
  ExtractRecNode(m_RootNode);
  m_RootNode = nullptr;
}

void vkr_CEngMiscSpace::GetTotalBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max) const {
  const vkr_CUse Use(*this, vkr_CUse::kWalk, "GetTotalBounds during a change of its space");
  if (Use.IsRefused() || !m_RootNode) {
    Min = vkr_CUtilVec3<float>(vkr_EngSpaceEmptyBound);
    Max = vkr_CUtilVec3<float>(-vkr_EngSpaceEmptyBound);
    return;
  }
  Min = m_RootNode->m_BoundMin;
  Max = m_RootNode->m_BoundMax;
}

void vkr_CEngMiscSpace::Enum(vkr_CEngSpaceJob* Job) const {
  const vkr_CUse Use(*this, vkr_CUse::kWalk, "Enum during a change of its space");
  if (!Use.IsRefused() && m_RootNode) EnumNode(Job, m_RootNode, false);
}
