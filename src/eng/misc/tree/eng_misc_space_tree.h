// The tree's internals beyond the space's own members: the record helpers
// that insertion, extraction and a restore share, the checks of the
// diagnostics, and the layout of the records that the walks rely on.
// vkr_CEngMiscSpaceTree is a friend of the space and of its entries, and the
// one way the tree's files reach their private records besides the space's
// members; everything in it is static.
//
// Layout on 64-bit targets. An entry, after the counted base's vtable pointer
// (0) and count (8): the weight (12, in the base's tail), the first and
// second child (16, 24), the node (32) and the bounds (40, 52) fill the first
// cache line, what the walk reads and what a job's cheap bound test reads
// through GetBounds; the box (64, 76, 92), which an exact test reads, and
// what only changes touch (the parent at 104, the user reference at 112, the
// space at 120) fill the second; the caller's tag ends it (128). A node: the
// entry root, both branches and the bounds fill the first 48 bytes, which
// the walk reads; the parent and the cell follow, 80 bytes in all.
#pragma once

#include <cstddef>

#include "velkor/eng_misc/space.h"

class vkr_CEngMiscSpaceTree {
 public:
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;
  using Vec = vkr_CUtilVec3<float>;

  /// Makes Entry the only entry of Node: no entry links, weight 1, bounds
  /// its world box.
  static void LinkAsOnlyEntry(vkr_CEngMiscSpaceNode* Node, vkr_CEngMiscSpaceEntry* Entry);
  /// Sets every field of a node taken from the free list; Split is the axis
  /// that Cen and Ext give (checked).
  static void FillNode(vkr_CEngMiscSpaceNode* Node, vkr_CEngMiscSpaceNode* Parent,
                       vkr_CEngMiscSpaceNode* BrLo, vkr_CEngMiscSpaceNode* BrHi,
                       vkr_CEngMiscSpaceEntry* EntryRoot, const vkr_CUtilVec3<float>& Cen,
                       const vkr_CUtilVec3<float>& Ext, vkr_EngMiscSplitAxis Split,
                       const vkr_CUtilVec3<float>& BoundMin, const vkr_CUtilVec3<float>& BoundMax);
  static void SetWorldBoxBounds(vkr_CEngMiscSpaceEntry* Entry,
                                const vkr_CUtilVec3<float>& EntryExt);
  /// The tree fields of an entry out of the tree: links null, weight 0,
  /// bounds zero.
  static void ClearTreeFields(vkr_CEngMiscSpaceEntry* Entry);
  /// The box of a new or extracted entry: all components 0, the four of the
  /// orientation too.
  static void SetZeroBox(vkr_CEngMiscSpaceEntry* Entry) {
    Entry->m_Pos = Vec(0.0f);
    Entry->m_Rot = vkr_CUtilQuat<float>(0.0f);
    Entry->m_Ext = Vec(0.0f);
  }

  /// Validate's check, for callers that hold the space already: the first
  /// broken invariant, or null (eng_misc_space_validate.cpp).
  static const char* CheckTree(const vkr_CEngMiscSpace& Space);
  /// The part of Validate that a build from records does not make true by
  /// itself: the free list ends and shares no node with the tree, whose
  /// root has no parent, and the node count is the tree's.
  static bool CheckNodeStorage(const char*& Fault, const vkr_CEngMiscSpace& Space);

  // The checks of one record, which Validate and Restore share
  // (eng_misc_space_record_check.h).
  class vkr_CRecordCheck;
  // The walks of the diagnostics (eng_misc_space_validate.cpp).
  class vkr_CTreeWalk;
};

static_assert(sizeof(void*) != 8 || sizeof(vkr_CEngMiscSpaceEntry) == 136,
              "an entry is two cache lines and the caller's tag");
static_assert(sizeof(void*) != 8 || sizeof(vkr_CEngMiscSpaceNode) == 80,
              "a node is its four links, its cell and its bounds");
static_assert(offsetof(vkr_CEngMiscSpaceNode, m_Parent) ==
                  3 * sizeof(void*) + 2 * sizeof(vkr_CUtilVec3<float>),
              "what the walk reads of a node comes first");
