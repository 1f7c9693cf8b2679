// velkor/eng_misc/space_entry.h - an oriented box placed in a space.
//
// The entry stores the box the caller gave (centre, orientation, half extent
// along the box's own axes), a counted pointer to its space (an entry keeps
// its space alive), a weak reference to a user object and a plain tag of the
// caller's. Its tree fields
// are maintained by the space.
//
// Invariants, whenever no operation of the space runs:
// - m_Node is null exactly when the entry is not inserted, and then its
//   three entry links are null too;
// - an inserted entry's bounds are exactly the union of its world box and
//   its entry children's bounds;
// - m_EntryCnt only grows while the entry stays inserted (it is a balancing
//   weight, not a count) and saturates at the largest 32-bit value.
#pragma once

#include <cstdint>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_misc/export.h"
#include "velkor/eng_misc/space_node.h"

class vkr_CEngMiscSpace;
class vkr_CEngMiscSpaceProbe;
class vkr_CEngMiscSpaceView;

class VKR_ENG_MISC_API vkr_CEngMiscSpaceEntry : public vkr_CEngSpaceEntry {
 public:
  VKR_ENG_MISC_ALLOC_OPERATORS;

  explicit vkr_CEngMiscSpaceEntry(vkr_CEngMiscSpace* Space);
  ~vkr_CEngMiscSpaceEntry() override;

  vkr_CUtilRecogEyeBase* GetUser() override;
  void SetUser(vkr_CUtilRecogEyeBase* User) override;
  bool IsInserted() override;
  void GetBox(vkr_CUtilVec3<float>& Pos, vkr_CUtilQuat<float>& Rot,
              vkr_CUtilVec3<float>& Ext) const override;
  void Extract() override;
  void Appoint(const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
               const vkr_CUtilVec3<float>& Ext) override;
  void GetBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max) const override;
  void AppointBounds(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) override;
  void SetTag(std::uintptr_t Tag) override { m_Tag = Tag; }
  std::uintptr_t GetTag() const override { return m_Tag; }

 private:
  friend class vkr_CEngMiscSpace;
  friend class vkr_CEngMiscSpaceProbe;
  friend class vkr_CEngMiscSpaceView;
  friend class vkr_CEngMiscSpaceTree;
  friend class vkr_CEngMiscSpaceSnapshots;

  // Ordered for the walk: the links it reads and the bounds a job's cheap
  // test reads share the first cache line, the box an exact test reads the
  // second.
  std::int32_t m_EntryCnt;                             ///< subtree weight
  vkr_CEngMiscSpaceEntry* m_EntryLeft;                 ///< first child, filled before the second
  vkr_CEngMiscSpaceEntry* m_EntryRight;                ///< second child
  vkr_CEngMiscSpaceNode* m_Node;                       ///< node whose entry tree holds this entry
  vkr_CUtilVec3<float> m_BoundMin;                     ///< lower corner of the subtree, world space
  vkr_CUtilVec3<float> m_BoundMax;                     ///< upper corner of the subtree, world space
  vkr_CUtilVec3<float> m_Pos;                          ///< centre of the box, world space
  vkr_CUtilQuat<float> m_Rot;                          ///< orientation of the box
  vkr_CUtilVec3<float> m_Ext;                          ///< half extent along the box's own axes
  vkr_CEngMiscSpaceEntry* m_EntryParent;               ///< parent in the entry tree
  vkr_CUtilEyeRefTyped<vkr_CUtilRecogEyeBase> m_User;  ///< watches the user object
  vkr_CUtilPtr<vkr_CEngMiscSpace> m_Space;             ///< released before m_User stops watching
  std::uintptr_t m_Tag;  ///< the caller's value, never read by the space
};
