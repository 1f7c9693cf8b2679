// Frustum culling: planes from a camera, the classification of bounds and
// the per-plane test of oriented boxes.
#include <cmath>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/frustum_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

Vec Normalised(const Vec& a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

vkr_CEngJobsPlane PlaneThrough(const Vec& Point, const Vec& Normal) {
  const Vec N = Normalised(Normal);
  return {vkr_CUtilVec3<float>(float(N.x), float(N.y), float(N.z)), float(-Dot(N, Point))};
}

// The corner of Bounds farthest along Normal, and the one farthest against it.
void ExtremeCorners(Vec& Far, Vec& Near, const vkr_CEngJobsBounds& Bounds, const Vec& Normal) {
  Far = Bounds.m_Max;
  Near = Bounds.m_Min;
  if (Normal.x < 0.0) std::swap(Far.x, Near.x);
  if (Normal.y < 0.0) std::swap(Far.y, Near.y);
  if (Normal.z < 0.0) std::swap(Far.z, Near.z);
}

}  // namespace

vkr_CEngJobsFrustum vkr_CEngJobsFrustum::FromPerspective(const vkr_CUtilVec3<float>& Eye,
                                                         const vkr_CUtilVec3<float>& Forward,
                                                         const vkr_CUtilVec3<float>& Up, float FovY,
                                                         float Aspect, float Near, float Far) {
  const Vec E = ToDouble(Eye);
  const Vec F = Normalised(ToDouble(Forward));
  const Vec R = Normalised(Cross(F, ToDouble(Up)));
  const Vec U = Cross(R, F);
  const double TanY = std::tan(0.5 * double(FovY));
  const double TanX = TanY * double(Aspect);
  vkr_CEngJobsFrustum Frustum;
  Frustum.m_Planes[0] = PlaneThrough(E + F * double(Near), F);
  Frustum.m_Planes[1] = PlaneThrough(E + F * double(Far), F * -1.0);
  // A side plane holds the eye and an edge direction F +- R * TanX (or U);
  // its inward normal F * Tan -+ R is orthogonal to that edge.
  Frustum.m_Planes[2] = PlaneThrough(E, F * TanX + R);
  Frustum.m_Planes[3] = PlaneThrough(E, F * TanX - R);
  Frustum.m_Planes[4] = PlaneThrough(E, F * TanY + U);
  Frustum.m_Planes[5] = PlaneThrough(E, F * TanY - U);
  return Frustum;
}

vkr_CEngJobsFrustumJob::vkr_CEngJobsFrustumJob(const vkr_CEngJobsFrustum& Frustum) : m_Inside{} {
  for (int i = 0; i < 6; ++i) {
    const vkr_CEngJobsPlane& P = Frustum.m_Planes[i];
    if (!IsFinite(P.m_Normal) || !vkr_UtilIsFinite(P.m_Dist)) SetWantsNothing();
    m_Planes[i] = {ToDouble(P.m_Normal), P.m_Dist};
  }
}

bool vkr_CEngJobsFrustumJob::IsInsideKnown(const vkr_CEngJobsBounds& Bounds) const {
  return m_HasInside && IsCompLessEqual(m_Inside.m_Min, Bounds.m_Min) &&
         IsCompLessEqual(Bounds.m_Max, m_Inside.m_Max);
}

bool vkr_CEngJobsFrustumJob::OverlapsBounds(const vkr_CEngJobsBounds& Bounds) {
  // The walk is depth first and bounds contain what lies below them, so the
  // last bounds found inside usually hold the next ones too.
  if (IsInsideKnown(Bounds)) {
    m_LastInside = true;
    return true;
  }
  bool Inside = true;
  for (const Plane& P : m_Planes) {
    Vec Far, Near;
    ExtremeCorners(Far, Near, Bounds, P.m_Normal);
    if (Dot(P.m_Normal, Far) + P.m_Dist < 0.0) return false;
    if (Dot(P.m_Normal, Near) + P.m_Dist < 0.0) Inside = false;
  }
  if (Inside) {
    m_Inside = Bounds;
    m_HasInside = true;
  }
  m_LastInside = Inside;
  return true;
}

bool vkr_CEngJobsFrustumJob::OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) {
  // Bounds wholly inside leave nothing to cull.
  if (m_LastInside) return true;
  for (const Plane& P : m_Planes) {
    const double Reach = std::fabs(Dot(P.m_Normal, Box.m_Axis[0])) * Box.m_Half.x +
                         std::fabs(Dot(P.m_Normal, Box.m_Axis[1])) * Box.m_Half.y +
                         std::fabs(Dot(P.m_Normal, Box.m_Axis[2])) * Box.m_Half.z;
    if (Dot(P.m_Normal, Box.m_Cen) + P.m_Dist + Reach < 0.0) return false;
  }
  return true;
}
