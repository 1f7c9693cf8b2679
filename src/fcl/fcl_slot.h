// fcl_slot.h - one object of the FCL manager, and the AABB tests that both
// its registration and its queries make: the float box that holds an AABB,
// and FCL's own overlap test. Not installed.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "velkor/fcl/manager.h"
#include "velkor/math/vec3.h"
#include "velkor/sys/alloc.h"
#include "velkor/util/eye.h"

/// One registered object: its AABB as last read, and the tracker entry that
/// holds it rounded outward to float. The entry watches the slot, so a job
/// gets from an entry to its object through GetUser.
template <class S>
class vkr_CFclSlot final : public vkr_CUtilRecogEyeBase {
 public:
  VKR_SYS_INLINE_ALLOC_OPERATORS

  fcl::CollisionObject<S>* m_Object = nullptr;
  fcl::AABB<S> m_Aabb;
  vkr_TEngJobsTrackerHandle m_Handle = vkr_EngJobsTrackerNoHandle;  ///< none: not attached
  std::uint64_t m_Seq = 0;                                          ///< registration order, from 1
  std::size_t m_Index = 0;               ///< place in the manager's slots
  std::size_t m_AsideIndex = kNotAside;  ///< place among the slots kept aside

  static constexpr std::size_t kNotAside = ~std::size_t{0};
};

/// A slot's copy for self collision, by tracker index, so that each partner
/// of a pair is read from one record of a dense array (a cache line for
/// double) rather than through its slot.
template <class S>
struct vkr_CFclPairRec {
  fcl::AABB<S> m_Aabb;
  fcl::CollisionObject<S>* m_Object = nullptr;
  std::uint64_t m_Seq = 0;
};

namespace vkr_fcl {

/// Starts loading both ends of a slot, which an update reads.
template <class S>
void PrefetchSlot(const vkr_CFclSlot<S>& Item) {
  __builtin_prefetch(&Item);
  __builtin_prefetch(&Item.m_AsideIndex);
}

// A float just below or above a double, so that float bounds hold it.
inline float FloorFloat(double V) {
  const float F = static_cast<float>(V);
  return F > V ? std::nextafter(F, -HUGE_VALF) : F;
}
inline float CeilFloat(double V) {
  const float F = static_cast<float>(V);
  return F < V ? std::nextafter(F, HUGE_VALF) : F;
}

// The float box that holds Box, rounded outward; false when there is none:
// a component not finite or beyond the float range, or a minimum above its
// maximum.
template <class S>
bool CalcFloatBox(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max, const fcl::AABB<S>& Box) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    const double Lo = Box.min_[Axis], Hi = Box.max_[Axis];
    if (!(Lo <= Hi) || !(std::fabs(Lo) <= FLT_MAX) || !(std::fabs(Hi) <= FLT_MAX)) return false;
    (&Min.x)[Axis] = FloorFloat(Lo);
    (&Max.x)[Axis] = CeilFloat(Hi);
  }
  return true;
}

// fcl::AABB<S>::overlap, comparison for comparison (closed boxes; a NaN
// compares as FCL's test makes it), inline.
template <class S>
bool Overlaps(const fcl::AABB<S>& A, const fcl::AABB<S>& B) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (A.min_[Axis] > B.max_[Axis]) return false;
  }
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (A.max_[Axis] < B.min_[Axis]) return false;
  }
  return true;
}

}  // namespace vkr_fcl
