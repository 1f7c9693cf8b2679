// velkor/eng_jobs/frustum_job.h - culling a space against a view frustum.
//
// A frustum is six planes whose normals point inwards. A box is culled when
// it lies wholly on the outer side of one plane; every other box is kept.
// This is the usual conservative cull: a box near a corner of the frustum
// that is outside all the same may be kept, a box that reaches inside is
// never culled.
#pragma once

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/query_job.h"

/// The points x with Dot(m_Normal, x) + m_Dist >= 0 are on the inner side.
/// A plane with a zero normal and m_Dist >= 0 keeps everything.
struct vkr_CEngJobsPlane {
  vkr_CUtilVec3<float> m_Normal;
  float m_Dist;
};

struct VKR_ENG_JOBS_API vkr_CEngJobsFrustum {
  vkr_CEngJobsPlane m_Planes[6];

  /// The frustum of a perspective camera at Eye looking along Forward with
  /// Up roughly upwards (neither need be of unit length, they must not be
  /// parallel), a vertical field of view FovY in radians, width over height
  /// Aspect, and near and far distances along Forward. Planes are near, far,
  /// left, right, bottom, top.
  static vkr_CEngJobsFrustum FromPerspective(const vkr_CUtilVec3<float>& Eye,
                                             const vkr_CUtilVec3<float>& Forward,
                                             const vkr_CUtilVec3<float>& Up, float FovY,
                                             float Aspect, float Near, float Far);
};

/// The entries whose box the frustum does not cull. Bounds are classified as
/// outside, intersecting or inside; below bounds found inside, boxes are kept
/// without testing them again.
class VKR_ENG_JOBS_API vkr_CEngJobsFrustumJob : public vkr_CEngJobsCollectJob {
 public:
  explicit vkr_CEngJobsFrustumJob(const vkr_CEngJobsFrustum& Frustum);

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override;
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  struct Plane {
    vkr_CUtilVec3<double> m_Normal;
    double m_Dist;
  };

  bool IsInsideKnown(const vkr_CEngJobsBounds& Bounds) const;

  Plane m_Planes[6];
  /// Bounds last found wholly inside: anything within them is inside too.
  vkr_CEngJobsBounds m_Inside;
  bool m_HasInside = false;
  /// Whether the bounds of the last OverlapsBounds call were wholly inside.
  bool m_LastInside = false;
};
