// The view's copy of a space's tree: the records of its arrays, and
// vkr_CEngMiscSpaceView::vkr_CCopy, which holds what the view's files do
// with its fields beyond its public members. Everything in vkr_CCopy is
// static, over the view it is given: the copy (eng_misc_space_view.cpp), its
// walks (eng_misc_space_view_walk.cpp), the packing of its wide nodes
// (eng_misc_space_view_pack.cpp) and the walk over them
// (eng_misc_space_view_packed_walk.cpp). As a member of the view, vkr_CCopy
// reads the space's records as the view may.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor/eng_misc/space_view.h"

class vkr_CEngMiscSpaceView::vkr_CCopy {
 public:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  /// The flag bit of a reach node's and a packed slot's indices.
  static constexpr std::uint32_t kTopBit = 0x80000000u;
  /// Slots of a packed node: 8, 16 and 32 were measured, 16 walked fastest.
  static constexpr std::uint32_t kPackedSlots = 16;
  /// Set in a slot count where the record is a packed node of its own.
  static constexpr std::uint8_t kSealed = 0x80;

  /// A record of the copy as the packing sees it: a node, an entry with its
  /// subtree, or an entry's own box alone.
  struct PackedRecord {
    enum Kind : std::uint32_t { kNode, kSubtree, kOwnBox };
    Kind m_Kind;
    std::uint32_t m_Index;
  };

  // The copy (eng_misc_space_view.cpp).
  static bool Reserve(vkr_CEngMiscSpaceView& View, std::size_t NodeCnt, std::size_t EntryCnt);
  static bool CopyRoot(vkr_CEngMiscSpaceView& View, const vkr_CEngMiscSpaceNode* Root);
  static void CopyNode(vkr_CEngMiscSpaceView& View, const vkr_CEngMiscSpaceNode* Source,
                       std::uint32_t Index);
  static bool CopyBranches(vkr_CEngMiscSpaceView& View);
  static bool CopyEntries(vkr_CEngMiscSpaceView& View, std::size_t Base,
                          const vkr_CEngMiscSpaceEntry* Root);
  static bool CopyWalkEntries(vkr_CEngMiscSpaceView& View);
  static bool ReservePending(vkr_CEngMiscSpaceView& View, std::size_t Top, std::size_t Cnt);
  static bool BuildReachNodes(vkr_CEngMiscSpaceView& View);
  static void ReleaseArrays(vkr_CEngMiscSpaceView& View);

  // The packing (eng_misc_space_view_pack.cpp).
  static bool BuildPackedNodes(vkr_CEngMiscSpaceView& View);
  static PackedRecord OfEntry(const vkr_CEngMiscSpaceView& View, std::uint32_t Index);
  static PackedRecord OfNode(const vkr_CEngMiscSpaceView& View, std::uint32_t Index);
  static int ExpandRecord(PackedRecord (&Children)[3], const vkr_CEngMiscSpaceView& View,
                          PackedRecord Record);
  static std::uint32_t GatherSlots(PackedRecord (&Slots)[kPackedSlots],
                                   const vkr_CEngMiscSpaceView& View, PackedRecord Record);
  static void FillSlot(PackedNode& Packed, const vkr_CEngMiscSpaceView& View, std::uint32_t Slot,
                       PackedRecord Record, std::uint32_t Ref);
  static void FillEmptySlot(PackedNode& Packed, std::uint32_t Slot);
  static Bounds GetRecordBounds(const vkr_CEngMiscSpaceView& View, PackedRecord Record);
  static void CountSlots(vkr_CEngMiscSpaceView& View, PackedRecord Record);
  static std::uint8_t* GetSlotCnt(const vkr_CEngMiscSpaceView& View, PackedRecord Record);
  static bool IsSlot(const vkr_CEngMiscSpaceView& View, PackedRecord Record);
  static std::uint32_t GetRecordBegin(const vkr_CEngMiscSpaceView& View, PackedRecord Record);
  static std::uint32_t GetRecordEnd(const vkr_CEngMiscSpaceView& View, PackedRecord Record);

  /// Runs Job's reach walk over the packed nodes; false, with no call made,
  /// when the reach asks for bound tests or its packing could change a call
  /// (eng_misc_space_view_packed_walk.cpp).
  static bool RunPackedWalk(const vkr_CEngMiscSpaceView& View, vkr_CEngSpaceJob* Job,
                            const vkr_CEngSpaceReach& Reach);

  // The copy's arrays as the walks of eng_misc_space_walk.h read them, the
  // reach walk over them (eng_misc_space_view_walk.cpp), and the reach walk
  // over the packed nodes (eng_misc_space_view_packed_walk.cpp).
  class vkr_CRecords;
  class vkr_CReachWalk;
  class vkr_CPackedWalk;
};

/// A node of the space; its branches lie side by side, low first, and its
/// entries are [m_EntryBegin, m_EntryEnd).
struct vkr_CEngMiscSpaceView::Node {
  vkr_CUtilVec3<float> m_BoundMin;
  vkr_CUtilVec3<float> m_BoundMax;
  const vkr_CEngMiscSpaceNode* m_Id;  ///< the space's node, named to CheckBound
  std::uint32_t m_EntryBegin;
  std::uint32_t m_EntryEnd;
  std::uint32_t m_Lo;  ///< index of the low branch, or kNone
  std::uint32_t m_Hi;  ///< index of the high branch, or kNone
};

/// An entry in its node's entry-tree pre-order, with the box CheckBox gets.
struct vkr_CEngMiscSpaceView::Entry {
  vkr_CEngMiscSpaceEntry* m_Entry;
  vkr_CUtilVec3<float> m_Pos;
  vkr_CUtilQuat<float> m_Rot;
  vkr_CUtilVec3<float> m_Ext;
  std::uint32_t m_SubtreeEnd;  ///< index past its entry subtree
};

/// A node as the reach walk without bound tests reads it, in 32 bytes: a
/// leaf keeps the end of its entries in m_Next with kTopBit set; any other
/// node its first branch (the low one where it has one), and sets kTopBit
/// of m_EntryBegin when the high branch follows the low one. A node's
/// entries end where its first branch's begin.
struct vkr_CEngMiscSpaceView::ReachNode {
  vkr_CUtilVec3<float> m_BoundMin;
  vkr_CUtilVec3<float> m_BoundMax;
  std::uint32_t m_Next;
  std::uint32_t m_EntryBegin;
};

/// An entry's subtree bounds: read by bound tests of entries and by the
/// reach walk, so they stay out of the records Enum reads.
struct vkr_CEngMiscSpaceView::Bounds {
  vkr_CUtilVec3<float> m_Min;
  vkr_CUtilVec3<float> m_Max;
};

/// A packed node of the reach walk: slot k holds the bounds of its records
/// (one axis after another, so that one load reads a coordinate of several
/// slots) and, in m_Ref, the packed node below or, with kTopBit set, the
/// one entry whose own box it is. The entries of its records are
/// [m_Begin, m_End), a slot's those of its packed node or its one entry.
/// Unused slots hold NaN bounds, which meet no reach. m_NearPad is twice the
/// margin of the bounds of all its records, on each axis: no slot's margin
/// is larger.
struct vkr_CEngMiscSpaceView::PackedNode {
  float m_Min[3][vkr_CCopy::kPackedSlots];
  float m_Max[3][vkr_CCopy::kPackedSlots];
  std::uint32_t m_Ref[vkr_CCopy::kPackedSlots];
  std::uint32_t m_Aligned;  ///< a bit per own box of rotation (0, 0, 0, +-1)
  float m_NearPad[3];
  std::uint32_t m_Begin;
  std::uint32_t m_End;
};

/// A packed node still to be filled, and the record it packs.
struct vkr_CEngMiscSpaceView::PackedTask {
  std::uint32_t m_Packed;
  vkr_CCopy::PackedRecord m_Record;
};

/// A record still to copy: a node of the copy by its index, an entry of the
/// space, or the entry at m_Index whose subtree is copied.
struct vkr_CEngMiscSpaceView::PendingCopy {
  const void* m_Entry;
  std::uint32_t m_Index;
  bool m_SubtreeDone;
};
