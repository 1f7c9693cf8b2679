// velkor/eng_jobs/ray_jobs.h - casting a ray or a segment through a space.
//
// A ray starts at Origin and runs along Dir (any length; distances are
// measured in world units along it) for at most MaxDist; a segment (made by
// FromSegment) runs from its start to its end itself. A box hit at distance
// t is entered at t, or at 0 when the ray starts inside it. A zero Dir finds
// the boxes Origin touches, at distance 0.
//
// Touching, exactly: the ray touches a box when they are separated by no
// more than the rounding of the test's own numbers. Along each world axis
// the box's extent meets the ray's within the rounding of the box's numbers
// and its offsets from the ray's ends; along each of the box's axes the ray
// comes within the rounding of its position there (2^-47 of the magnitudes
// of its offset from the origin and of the distance along it, and of the
// half extent) and of the box's axes (as for vkr_EngJobsBoxesOverlap). So a
// ray at exactly zero separation (through a point box turned any way, across
// an edge, along a face) always touches, and a box farther off than about
// 2^-45 of its distance from the origin and of its size never does; both ray
// jobs and every walk find the same boxes. The distance is the box's own
// entry where the ray reaches the box itself, else the entry into the
// allowance. The bounds tests and the reach leave room for it, 2^-44 of the
// distance along the ray.
#pragma once

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/cast_jobs.h"
#include "velkor/eng_jobs/export.h"

struct VKR_ENG_JOBS_API vkr_CEngJobsRay {
  vkr_CUtilVec3<float> m_Origin;
  vkr_CUtilVec3<float> m_Dir;
  float m_MaxDist;  ///< may be infinite
  /// Whether the ray is the segment from m_Origin to m_To. It then runs
  /// towards m_To itself, for at most the segment's length (and m_MaxDist):
  /// m_Dir is To - From rounded to float, for reading.
  bool m_IsSegment = false;
  vkr_CUtilVec3<float> m_To{0.0f};

  /// The segment from From to To: distances are measured from From.
  static vkr_CEngJobsRay FromSegment(const vkr_CUtilVec3<float>& From,
                                     const vkr_CUtilVec3<float>& To);
};

struct vkr_CEngJobsRayHit {
  vkr_CEngSpaceEntry* m_Entry;  ///< null for no hit
  float m_Dist;                 ///< entry distance along the ray
};

/// The ray as a cast (see cast_jobs.h): its unit direction and slab test.
/// Parameters are distances along the ray.
class VKR_ENG_JOBS_API vkr_CEngJobsRayCast {
 public:
  using Query = vkr_CEngJobsRay;
  using Hit = vkr_CEngJobsRayHit;

  explicit vkr_CEngJobsRayCast(const vkr_CEngJobsRay& Ray);

  bool IsValid() const { return m_Valid; }
  /// The ray's MaxDist.
  double GetEnd() const { return m_MaxDist; }
  /// Entry distance of the ray into Bounds if it enters them no later than
  /// Limit (and no later than the ray's end): true and Dist set, else false.
  bool Enter(double& Dist, const vkr_CEngJobsBounds& Bounds, double Limit) const;
  /// The same for an oriented box.
  bool Enter(double& Dist, const vkr_CEngJobsBox& Box, double Limit) const;
  /// Float bounds around the part of the ray up to Dist (and its end).
  void CalcReach(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max, double Dist) const;

 private:
  /// Whether the box's extent along each world axis meets the ray's, up to
  /// the rounding of the box's numbers and of its offsets from the ray's ends.
  bool MeetsAlongWorldAxes(const vkr_CEngJobsBox& Box) const;

  vkr_CUtilVec3<double> m_Origin;
  vkr_CUtilVec3<double> m_Dir;  ///< unit length, or zero
  double m_MaxDist;
  vkr_CUtilVec3<double> m_Along{0.0};  ///< from the origin to the far end, each axis
  bool m_Valid;
};

/// Every box the ray hits, with its entry distance, in walk order.
using vkr_CEngJobsRayJob = vkr_CEngJobsCastJob<vkr_CEngJobsRayCast>;

/// The nearest box the ray hits: the nearer branch first, pruning every
/// bounds the ray enters beyond the best hit so far. Of boxes entered at the
/// same distance, the first one walked wins. With no hit, GetHit gives a null
/// entry at MaxDist.
using vkr_CEngJobsRayClosestJob = vkr_CEngJobsCastFirstJob<vkr_CEngJobsRayCast>;
