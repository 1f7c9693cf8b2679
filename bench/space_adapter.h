// bench/space_adapter.h - the space under measurement, driven like its peers.
//
// Every box is an entry of one space. Inserting creates the entry and appoints
// it, moving appoints the new centre, removing releases the entry. Queries run
// a small job that prunes on node bounds and accepts an entry by its world box,
// |R| * |Ext| around its centre, recomputed from the entry's own box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geom.h"
#include "scene.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"

class vkr_CBenchSpaceAdapter {
 public:
  static constexpr const char* kName = "space";

  explicit vkr_CBenchSpaceAdapter(std::size_t BoxCnt);

  void Insert(std::uint32_t Id, const vkr_CBenchBox& Box);
  void Move(std::uint32_t Id, const vkr_CBenchAabb& Old, const vkr_CBenchBox& Box,
            const vkr_CBenchVec3& Vel);
  /// Moves the boxes Ids names to their places in Boxes with one AppointBatch.
  void MoveBatch(const std::vector<std::uint32_t>& Ids, const std::vector<vkr_CBenchBox>& Boxes);
  void Remove(std::uint32_t Id, const vkr_CBenchBox& Box);
  void Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const;
  /// The same job through the pruning walk, EnumPruned.
  void QueryPruned(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const;
  void Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const;
  /// The Count boxes nearest to Point, by the ready-made nearest job.
  void Nearest(vkr_CBenchHits& Hits, const vkr_CBenchVec3& Point, std::size_t Count,
               const std::vector<vkr_CBenchBox>& Boxes) const;
  /// Hashes of a walk over the whole tree: of every call it makes to its job,
  /// with all bounds and boxes, and of the same calls without the consistency
  /// checks but with every entry's bounds. Equal hashes mean the same tree;
  /// the second is the same whether or not the build checks assertions.
  void HashWalk(std::uint64_t& Calls, std::uint64_t& Tree) const;
  /// The sizes of the space's tree.
  void GetStats(vkr_CEngMiscSpaceStats& Stats) const;
  const vkr_CEngSpace& GetSpace() const { return *m_Space; }
  vkr_CEngSpaceEntry* GetEntry(std::uint32_t Id) const { return m_Entries[Id].Get(); }

 private:
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;  ///< by box id
  // The arrays of one batch, kept so that a frame allocates nothing.
  std::vector<vkr_CEngSpaceEntry*> m_BatchEntries;
  std::vector<vkr_CBenchVec3> m_BatchPos, m_BatchExt;
  std::vector<vkr_CBenchQuat> m_BatchRot;
};
