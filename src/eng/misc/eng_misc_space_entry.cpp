// The entry: its box, its user reference and its lifetime.
#include "velkor/eng_misc/space.h"

vkr_CEngMiscSpaceEntry::vkr_CEngMiscSpaceEntry(vkr_CEngMiscSpace* Space)
    : m_EntryCnt(0),
      m_EntryLeft(nullptr),
      m_EntryRight(nullptr),
      m_Node(nullptr),
      m_BoundMin(0.0f),
      m_BoundMax(0.0f),
      m_EntryParent(nullptr),
      m_Space(Space) {
  SetZeroBox();
}

vkr_CEngMiscSpaceEntry::~vkr_CEngMiscSpaceEntry() {
  // The tree never keeps a destroyed entry. Releasing two free nodes per
  // destroyed entry keeps the node count within twice the living entries.
  vkr_CEngMiscSpaceEntry::Extract();
  if (m_Space) {
    m_Space->FreeNode();
    m_Space->FreeNode();
  }
}

void vkr_CEngMiscSpaceEntry::SetZeroBox() {
  m_Pos = vkr_CUtilVec3<float>(0.0f);
  m_Rot = vkr_CUtilQuat<float>(0.0f);
  m_Ext = vkr_CUtilVec3<float>(0.0f);
}

vkr_CUtilRecogEyeBase* vkr_CEngMiscSpaceEntry::GetUser() { return m_User.Get(); }

void vkr_CEngMiscSpaceEntry::SetUser(vkr_CUtilRecogEyeBase* User) { m_User = User; }

bool vkr_CEngMiscSpaceEntry::IsInserted() { return m_Node != nullptr; }

void vkr_CEngMiscSpaceEntry::GetBox(vkr_CUtilVec3<float>& Pos, vkr_CUtilQuat<float>& Rot,
                                    vkr_CUtilVec3<float>& Ext) const {
  Pos = m_Pos;
  Rot = m_Rot;
  Ext = m_Ext;
}

void vkr_CEngMiscSpaceEntry::Extract() {
  SetZeroBox();
  if (m_Space) m_Space->EntryExtract(this);
}

void vkr_CEngMiscSpaceEntry::Appoint(const vkr_CUtilVec3<float>& Pos,
                                     const vkr_CUtilQuat<float>& Rot,
                                     const vkr_CUtilVec3<float>& Ext) {
  if (!IsFinite(Pos) || !IsFinite(Rot) || !IsFinite(Ext)) {
    Extract();
    return;
  }
  m_Pos = Pos;
  m_Rot = Rot;
  m_Ext = Ext;
  m_Space->EntryInsert(this);
}

void vkr_CEngMiscSpaceEntry::GetBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max) const {
  // After ExtractAll the bounds keep their last values; a job must not see them.
  if (!m_Node) {
    Min = vkr_CUtilVec3<float>(0.0f);
    Max = vkr_CUtilVec3<float>(0.0f);
    return;
  }
  Min = m_BoundMin;
  Max = m_BoundMax;
}
