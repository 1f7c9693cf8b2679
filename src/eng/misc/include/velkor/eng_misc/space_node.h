// velkor/eng_misc/space_node.h - a node of the space's cell tree.
//
// A node is a cell of the upper tree level: an axis-aligned cube (halved on
// some axes) in cell space, holding the entries whose boxes fit it in a small
// entry tree, and at most two branches ordered on its split axis.
//
// Invariants, whenever no operation of the space runs:
// - a node in the tree holds at least one entry or has both branches;
// - m_Parent points back to the node whose m_BrLo or m_BrHi holds this one;
// - m_BoundMin/m_BoundMax are exactly the union of the root entry's bounds
//   and both branches' bounds (the empty bounds when there is none);
// - every cell extent is zero or a power of two on each axis, and the split
//   axis is the first axis of the largest extent (see GetSplit);
// - on the free list, m_BrLo links to the next free node and every other
//   field keeps its last value until insertion overwrites it.
//
// What the walk reads (the entry root, both branches, the bounds) comes
// first; what only insertion reads follows.
#pragma once

#include "velkor/eng_misc/export.h"
#include "velkor/math/vec3.h"

class vkr_CEngMiscSpaceEntry;

/// Selects the x, y or z member of a vector: the axis a cell is halved on next.
using vkr_EngMiscSplitAxis = float vkr_CUtilVec3<float>::*;

class VKR_ENG_MISC_API vkr_CEngMiscSpaceNode {
 public:
  VKR_ENG_MISC_ALLOC_OPERATORS;

  /// Links null; cell and bounds are set when the node enters the tree.
  vkr_CEngMiscSpaceNode();
  ~vkr_CEngMiscSpaceNode();

  /// The axis that orders the two branches. Cells are halved x, y, z, x, ...
  /// until the halving stops at their split axis, so the axes before it are
  /// one halving smaller than it and the ones after it: the split axis is the
  /// first axis of the largest extent, and no field needs to keep it.
  vkr_EngMiscSplitAxis GetSplit() const {
    if (m_Ext.x >= m_Ext.y && m_Ext.x >= m_Ext.z) return &vkr_CUtilVec3<float>::x;
    return m_Ext.y >= m_Ext.z ? &vkr_CUtilVec3<float>::y : &vkr_CUtilVec3<float>::z;
  }

  vkr_CEngMiscSpaceEntry* m_EntryRoot;  ///< root of the entry tree; null when empty
  vkr_CEngMiscSpaceNode* m_BrLo;        ///< low branch; next free node on the free list
  vkr_CEngMiscSpaceNode* m_BrHi;        ///< high branch
  vkr_CUtilVec3<float> m_BoundMin;      ///< lower corner of everything below, world space
  vkr_CUtilVec3<float> m_BoundMax;      ///< upper corner of everything below, world space
  vkr_CEngMiscSpaceNode* m_Parent;      ///< parent node; null for the root
  vkr_CUtilVec3<float> m_Cen;           ///< cell centre, cell space
  vkr_CUtilVec3<float> m_Ext;           ///< cell edge length per axis, cell space
};
