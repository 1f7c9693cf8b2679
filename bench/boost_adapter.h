// bench/boost_adapter.h - Boost.Geometry's R-tree as a peer.
//
// Values are (box, id) pairs in an rtree with at most 16 values per node,
// split by the R* or the quadratic rule. A move is a remove of the old value
// and an insert of the new one. The packed R*-tree is the R*-tree bulk-loaded
// by Boost's packing construction: its inserts only gather values until Pack
// builds the tree from all of them at once; later inserts and moves go
// through the R* rule, and Pack may be called again to pack the tree anew
// from its current values. Segments are pruned with the tree's own
// segment-box test and accepted with the common slab test. The nearest boxes
// to a point come from the tree's own nearest query on the boxes' world
// bounds, refined to the exact distance to the oriented boxes (see Nearest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geom.h"
#include "ready_made.h"
#include "scene.h"

enum class vkr_EBenchRtreeSplit { RStar, Quadratic, PackedRStar };

template <vkr_EBenchRtreeSplit Split>
class vkr_CBenchBoostAdapter final : public vkr_CBenchCandidateSource {
 public:
  static constexpr const char* kName = Split == vkr_EBenchRtreeSplit::RStar ? "boost_rstar"
                                       : Split == vkr_EBenchRtreeSplit::Quadratic
                                           ? "boost_quadratic"
                                           : "boost_packed";
  /// Whether the tree is built by Pack rather than insert by insert.
  static constexpr bool kPacked = Split == vkr_EBenchRtreeSplit::PackedRStar;

  explicit vkr_CBenchBoostAdapter(std::size_t BoxCnt);
  ~vkr_CBenchBoostAdapter();

  void Insert(std::uint32_t Id, const vkr_CBenchBox& Box);
  void Move(std::uint32_t Id, const vkr_CBenchAabb& Old, const vkr_CBenchBox& Box,
            const vkr_CBenchVec3& Vel);
  void Remove(std::uint32_t Id, const vkr_CBenchBox& Box);
  /// Builds the tree at once from every value inserted or left in it (the
  /// packed tree; the others ignore it).
  void Pack();
  void Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const;
  void Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const;
  /// The Count boxes nearest to Point by exact distance, ties broken as the
  /// space's nearest job breaks them; Boxes are the current boxes by id.
  void Nearest(vkr_CBenchHits& Hits, const vkr_CBenchVec3& Point, std::size_t Count,
               const std::vector<vkr_CBenchBox>& Boxes) const;
  void VisitInBox(const vkr_CBenchAabb& Box, Visit Fn, void* Context) const override;
  void VisitOnSeg(const vkr_CBenchSeg& Seg, Visit Fn, void* Context) const override;

 private:
  struct Tree;
  std::unique_ptr<Tree> m_Tree;  ///< kept out of this header: Boost.Geometry is slow to compile
};

extern template class vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>;
extern template class vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::Quadratic>;
extern template class vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::PackedRStar>;
