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
  void Remove(std::uint32_t Id, const vkr_CBenchBox& Box);
  void Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const;
  void Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const;
  /// The Count boxes nearest to Point, by the ready-made nearest job.
  void Nearest(vkr_CBenchHits& Hits, const vkr_CBenchVec3& Point, std::size_t Count,
               const std::vector<vkr_CBenchBox>& Boxes) const;
  /// A hash of every call a walk over the whole tree makes to its job, with
  /// all bounds and boxes: equal hashes mean the same tree, whatever the build.
  std::uint64_t HashWalk() const;
  /// The sizes of the space's tree.
  void GetStats(vkr_CEngMiscSpaceStats& Stats) const;

 private:
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;  ///< by box id
};
