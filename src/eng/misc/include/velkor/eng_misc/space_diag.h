// velkor/eng_misc/space_diag.h - what the space's diagnostics report.
//
// vkr_CEngMiscSpace::GetStats fills a vkr_CEngMiscSpaceStats, and
// vkr_CEngMiscSpace::VisitNodes hands each node of the tree to a
// vkr_CEngMiscSpaceNodeVisitor as a vkr_CEngMiscSpaceNodeView. Both read the
// tree and change nothing, in any build; they are meant for tests, tools and
// pictures, not for queries (a job is the way to search a space).
//
// Cells are given in cell space: world coordinates scaled by 1, 0.8 and
// 0.64 on x, y and z (the single-precision constants 1.0f, 0.8f, 0.64f).
// Bounds are in world coordinates.
#pragma once

#include <cstddef>

#include "velkor/math/vec3.h"

/// Sizes of a space's tree at one moment.
class vkr_CEngMiscSpaceStats {
 public:
  std::size_t m_EntryCount = 0;         ///< entries inserted
  std::size_t m_NodeCount = 0;          ///< nodes in the tree
  std::size_t m_FreeNodeCount = 0;      ///< nodes kept on the free list for reuse
  std::size_t m_Depth = 0;              ///< nodes on the longest root-to-leaf path; 0 when empty
  std::size_t m_MaxNodeEntryCount = 0;  ///< entries of the fullest node's entry tree
  /// Entries whose node the descent of a new insertion from the root misses:
  /// it goes by the cells (each node's cell holding the entry's, the side of
  /// each split its cell's centre lies on), and a node may sit where the
  /// descent does not look. A point on a cell's upper face belongs to that
  /// cell, but the finer cubes that hold it lie above the face, so a branch
  /// built from it lies outside its parent; far from the origin, and near
  /// zero at the bottom of the float range, cells round. Such an entry is
  /// still found by every query, which tests bounds alone, and is moved as
  /// any other; a second entry with its box may get a node of its own.
  std::size_t m_UnreachableEntryCount = 0;
};

/// One node of the tree as a visitor sees it.
class vkr_CEngMiscSpaceNodeView {
 public:
  vkr_CUtilVec3<float> m_CellCen;   ///< centre of the node's cell, cell space
  vkr_CUtilVec3<float> m_CellExt;   ///< edge length of the cell per axis, cell space
  vkr_CUtilVec3<float> m_BoundMin;  ///< lower corner of everything below, world space
  vkr_CUtilVec3<float> m_BoundMax;  ///< upper corner of everything below, world space
  std::size_t m_Depth;              ///< 0 for the root, 1 for its branches, ...
  std::size_t m_EntryCount;         ///< entries held by this node itself
  bool m_HasBrLo;                   ///< whether a branch lies on the low side of the split
  bool m_HasBrHi;                   ///< whether a branch lies on the high side
};

/// Receives the nodes of a tree, root first, each node before its branches,
/// the low branch's subtree before the high one's.
class vkr_CEngMiscSpaceNodeVisitor {
 public:
  virtual ~vkr_CEngMiscSpaceNodeVisitor() = default;
  virtual void VisitNode(const vkr_CEngMiscSpaceNodeView& Node) = 0;
};
