// The entry: its box, its user reference and its lifetime.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "eng_misc_space_use.h"
#include "tree/eng_misc_space_tree.h"
#include "velkor/eng_misc/space.h"

vkr_CEngMiscSpaceEntry::vkr_CEngMiscSpaceEntry(vkr_CEngMiscSpace* Space)
    : m_EntryCnt(0),
      m_EntryLeft(nullptr),
      m_EntryRight(nullptr),
      m_Node(nullptr),
      m_BoundMin(0.0f),
      m_BoundMax(0.0f),
      m_EntryParent(nullptr),
      m_Space(Space),
      m_Tag(0) {
  vkr_CEngMiscSpaceTree::SetZeroBox(this);
}

vkr_CEngMiscSpaceEntry::~vkr_CEngMiscSpaceEntry() {
  if (!m_Space) return;
  // A destruction cannot be refused: a misuse is reported, and the entry
  // still leaves the tree, which never keeps a destroyed entry. Releasing two
  // free nodes per destroyed entry keeps the node count within twice the
  // living entries.
  const vkr_CEngMiscSpace::vkr_CUse Use(*m_Space, vkr_CEngMiscSpace::vkr_CUse::kChange,
                                        "the destruction of an entry during a walk of its space");
  m_Space->EntryExtract(this);
  m_Space->FreeNode();
  m_Space->FreeNode();
}

vkr_CUtilRecogEyeBase* vkr_CEngMiscSpaceEntry::GetUser() { return m_User.Get(); }

void vkr_CEngMiscSpaceEntry::SetUser(vkr_CUtilRecogEyeBase* User) {
  const vkr_CEngMiscSpace::vkr_CUse Use(*m_Space, vkr_CEngMiscSpace::vkr_CUse::kChange,
                                        "SetUser during a walk of its space");
  if (!Use.IsRefused()) m_User = User;
}

bool vkr_CEngMiscSpaceEntry::IsInserted() { return m_Node != nullptr; }

void vkr_CEngMiscSpaceEntry::GetBox(vkr_CUtilVec3<float>& Pos, vkr_CUtilQuat<float>& Rot,
                                    vkr_CUtilVec3<float>& Ext) const {
  Pos = m_Pos;
  Rot = m_Rot;
  Ext = m_Ext;
}

void vkr_CEngMiscSpaceEntry::Extract() {
  if (!m_Space) {
    vkr_CEngMiscSpaceTree::SetZeroBox(this);
    return;
  }
  const vkr_CEngMiscSpace::vkr_CUse Use(*m_Space, vkr_CEngMiscSpace::vkr_CUse::kChange,
                                        "Extract during a walk of its space");
  if (Use.IsRefused()) return;
  vkr_CEngMiscSpaceTree::SetZeroBox(this);
  m_Space->EntryExtract(this);
}

void vkr_CEngMiscSpaceEntry::Appoint(const vkr_CUtilVec3<float>& Pos,
                                     const vkr_CUtilQuat<float>& Rot,
                                     const vkr_CUtilVec3<float>& Ext) {
  const vkr_CEngMiscSpace::vkr_CUse Use(*m_Space, vkr_CEngMiscSpace::vkr_CUse::kChange,
                                        "Appoint during a walk of its space");
  if (Use.IsRefused()) return;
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

namespace {

// A centre C and half extent H with C - H <= Lo and C + H >= Hi in float, the
// arithmetic the space bounds a box with. H starts at the nearest float to the
// distance from C and grows by units in the last place until both hold; an
// interval too wide for that (H would overflow) gets the whole float range.
void CalcOutwardHalf(float& C, float& H, float Lo, float Hi) {
  C = static_cast<float>(0.5 * (static_cast<double>(Lo) + static_cast<double>(Hi)));
  H = static_cast<float>(std::max(static_cast<double>(C) - Lo, Hi - static_cast<double>(C)));
  while (C - H > Lo || C + H < Hi) {
    if (H == FLT_MAX) {
      C = 0.0f;
      return;
    }
    H = std::nextafter(H, FLT_MAX);
  }
}

}  // namespace

void vkr_CEngMiscSpaceEntry::AppointBounds(const vkr_CUtilVec3<float>& Min,
                                           const vkr_CUtilVec3<float>& Max) {
  const vkr_CEngMiscSpace::vkr_CUse Use(*m_Space, vkr_CEngMiscSpace::vkr_CUse::kChange,
                                        "AppointBounds during a walk of its space");
  if (Use.IsRefused()) return;
  if (!IsFinite(Min) || !IsFinite(Max) || Min.x > Max.x || Min.y > Max.y || Min.z > Max.z) {
    Extract();
    return;
  }
  CalcOutwardHalf(m_Pos.x, m_Ext.x, Min.x, Max.x);
  CalcOutwardHalf(m_Pos.y, m_Ext.y, Min.y, Max.y);
  CalcOutwardHalf(m_Pos.z, m_Ext.z, Min.z, Max.z);
  m_Rot = vkr_CUtilQuat<float>(1.0f);
  m_Space->EntryInsert(this);
}
