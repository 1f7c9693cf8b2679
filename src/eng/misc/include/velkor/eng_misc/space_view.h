// velkor/eng_misc/space_view.h - a read-only copy of a space's tree, for geometry that does not
// move.
//
// A view copies the tree of one space into contiguous arrays: the nodes
// depth first, low branch before high branch, each node's two branches side
// by side, 48 bytes each (and again in 32 bytes, without the space's node,
// for the reach walk of jobs asked no bound test); and the entries in the
// order the walk meets them, every node's side by side in the pre-order of
// its entry tree, with their boxes, their subtree bounds and the bounds of
// their own boxes. A walk then reads memory mostly front to back instead of
// chasing records scattered over the heap, which is where a space of many
// small static boxes (the triangles of level geometry) spends most of a
// query.
//
// The reach walk of jobs asked no bound test goes over packed nodes instead:
// each of up to sixteen slots holds, in walk order, either the bounds of
// a record further down (a node of the space or an entry subtree, itself a
// packed node) or the bounds of one entry's own box, and a walk compares all
// slots of a packed node with the reach at once (AVX2 where the processor has
// it, SSE2 otherwise; both give the same answers). Records the packing
// skips only group slots: every record the space's walk would compare lies
// above a slot whose comparison gives the same verdict, so the job sees the
// space's calls.
//
// What always holds:
// - Enum, EnumPruned, EnumBatch and EnumReach of a current view make exactly
//   the job calls, in exactly the order and with the same arguments, that the
//   same operations of the space would make of each job: the jobs receive the
//   space's own entries, and CheckBound receives the addresses of the space's
//   nodes and entries as its Id, as the space passes them. Only the argument
//   addresses differ: bounds and boxes come from the view's copies. The
//   batches run one job after another (the space may interleave the calls of
//   different jobs; each job's own calls are the same).
// - A view is current while its space's change count (see
//   vkr_CEngMiscSpace::GetChangeCnt) is the one it was built at. Any change
//   of the space makes it stale: every Appoint (of AppointBatch too),
//   Extract, ExtractAll, or destruction of an inserted entry. The walks of a
//   stale view call no job operation and return false; they read nothing of
//   the space but its change count, so a view never hands out an entry that
//   has moved, left the tree or been destroyed. Build again to refresh it,
//   in time and memory proportional to the entries.
// - A built view holds a counted reference to its space, so the space lives
//   at least as long as the view. User objects are read through the
//   entries, as in any walk; SetUser does not make a view stale.
//
// A view is a vkr_CEngSpaceReader, so the ready-made query jobs run over it
// with their Run as over the space.
//
// Threading: as for the space's own walks. Several threads may walk one
// view at once while no thread changes the space; Build needs the view to
// itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_misc/export.h"
#include "velkor/eng_misc/space.h"

class VKR_ENG_MISC_API vkr_CEngMiscSpaceView final : public vkr_CEngSpaceReader {
 public:
  VKR_ENG_MISC_ALLOC_OPERATORS;

  /// Not built: holds no space and is stale.
  vkr_CEngMiscSpaceView();
  ~vkr_CEngMiscSpaceView() override;
  vkr_CEngMiscSpaceView(const vkr_CEngMiscSpaceView&) = delete;
  vkr_CEngMiscSpaceView& operator=(const vkr_CEngMiscSpaceView&) = delete;

  /// Copies Space's tree as it is now, replacing what the view held. False
  /// when the allocation hook yields no memory or the space holds more than
  /// 2^31 - 2 nodes or entries: the view is then left not built.
  bool Build(vkr_CEngMiscSpace& Space);
  /// Drops the copy and the reference to the space: not built again.
  void Clear();
  /// True when built and the space has not changed since.
  bool IsCurrent() const;

  /// Runs Job as the space's Enum would; false when stale, with no call made.
  bool Enum(vkr_CEngSpaceJob* Job) const override;
  /// Runs Job as the space's EnumPruned would; false when stale, no call made.
  bool EnumPruned(vkr_CEngSpaceJob* Job) const override;
  /// Runs the jobs as the space's EnumBatch would; false when stale, no call
  /// made. Null jobs are skipped.
  bool EnumBatch(vkr_CEngSpaceJob* const* Jobs, std::size_t Count, bool Pruned) const override;
  /// Runs the jobs as the space's EnumReach would, Jobs[i] with Reaches[i];
  /// false when stale, no call made. Null jobs are skipped.
  bool EnumReach(vkr_CEngSpaceJob* const* Jobs, const vkr_CEngSpaceReach* Reaches,
                 std::size_t Count) const override;

  /// Nodes and entries of the copy (0 when not built).
  std::size_t GetNodeCnt() const { return m_NodeCnt; }
  std::size_t GetEntryCnt() const { return m_EntryCnt; }
  /// Bytes the copy's arrays take, and the scratch a rebuild reuses.
  std::size_t GetMemoryBytes() const;

 private:
  friend class vkr_CEngMiscSpaceProbe;
  // The copy's build, its packing and its walks, everything static over the
  // view it is given (view/eng_misc_space_view_copy.h), which also defines
  // the records of the arrays below.
  class vkr_CCopy;
  struct Node;
  struct ReachNode;
  struct Entry;
  struct Bounds;
  struct PackedNode;
  struct PackedTask;
  struct PendingCopy;

  vkr_CUtilPtr<vkr_CEngMiscSpace> m_Space;  ///< null when not built
  std::uint64_t m_ChangeCnt;                ///< the space's change count at Build
  Node* m_Nodes;
  ReachNode* m_ReachNodes;  ///< parallel to m_Nodes
  Entry* m_Entries;
  Bounds* m_Bounds;     ///< parallel to m_Entries
  Bounds* m_OwnBounds;  ///< parallel to m_Entries: the bounds of each entry's own box
  PackedNode* m_Packed;
  /// Parallel to m_Entries: the entries alone, for the packed walk's takes,
  /// eight to a cache line.
  vkr_CEngMiscSpaceEntry** m_Takes;
  std::uint32_t m_NodeCnt;
  std::uint32_t m_EntryCnt;
  std::uint32_t m_PackedCnt;
  std::size_t m_NodeCap;
  std::size_t m_EntryCap;
  std::size_t m_PackedCap;
  std::size_t m_TakeCap;
  // Scratch of the copy and the packing, kept so that a rebuild at the same
  // size allocates nothing: each node's end of entries, the packed nodes to
  // fill, the slot counts, the records still to copy.
  std::uint32_t* m_SubtreeEnds;
  std::size_t m_SubtreeEndCap;
  PackedTask* m_Tasks;
  std::size_t m_TaskCap;
  /// Per node, then per entry: the slots its records take in the packed
  /// node above, with kSealed set where it is a packed node of its own.
  std::uint8_t* m_SlotCnts;
  std::size_t m_SlotCntCap;
  PendingCopy* m_Pending;  ///< the records still to copy, a stack
  std::size_t m_PendingCap;
  bool m_UseAvx2;  ///< whether the processor compares eight slots at once
};
