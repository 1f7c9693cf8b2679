// bench/bullet_adapter.h - Bullet's dynamic AABB tree btDbvt as a peer.
//
// One leaf per box, its data the box id. The tight form refits a moved leaf to
// the exact box with update(leaf, volume). The margin form moves it as
// btDbvtBroadphase does, with update(leaf, volume, velocity, margin): a leaf
// whose stored volume still contains the new box stays put, otherwise it gets
// the box widened by kMargin (the broadphase's default, 0.05) and stretched by
// the box's velocity per frame (a prediction of one frame). Leaves are then
// larger than their boxes, so that form keeps the exact boxes beside the tree
// and tests hits against those.
#pragma once

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geom.h"
#include "ready_made.h"
#include "scene.h"

template <bool Margin>
class vkr_CBenchBulletAdapter final : public vkr_CBenchCandidateSource {
 public:
  static constexpr const char* kName = Margin ? "bullet_margin" : "bullet";
  static constexpr float kMargin = 0.05f;

  explicit vkr_CBenchBulletAdapter(std::size_t BoxCnt);

  void Insert(std::uint32_t Id, const vkr_CBenchBox& Box);
  void Move(std::uint32_t Id, const vkr_CBenchAabb& Old, const vkr_CBenchBox& Box,
            const vkr_CBenchVec3& Vel);
  void Remove(std::uint32_t Id, const vkr_CBenchBox& Box);
  void Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const;
  void Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg);
  /// The leaves whose volume meets Box (the margin form: the widened volume).
  void VisitInBox(const vkr_CBenchAabb& Box, Visit Fn, void* Context) const override;
  /// The leaves whose volume the segment meets, padded as Ray pads them.
  void VisitOnSeg(const vkr_CBenchSeg& Seg, Visit Fn, void* Context) const override;

 private:
  btDbvt m_Tree;
  std::vector<btDbvtNode*> m_Leaves;    ///< by box id
  std::vector<vkr_CBenchAabb> m_Exact;  ///< by box id; margin form only
  mutable btAlignedObjectArray<const btDbvtNode*> m_RayStack;
};

extern template class vkr_CBenchBulletAdapter<false>;
extern template class vkr_CBenchBulletAdapter<true>;
