// Vector helpers in double shared by the jobs' sources; not installed.
#pragma once

#include <cmath>

#include "velkor/eng_jobs/box.h"
#include "velkor/math/vec3.h"

namespace vkr_eng_jobs_geom {

using Vec = vkr_CUtilVec3<double>;

inline Vec ToDouble(const vkr_CUtilVec3<float>& a) { return {a.x, a.y, a.z}; }

inline double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// Bounds enclosing Box, rounded outwards by far more than double rounding.
vkr_CEngJobsBounds EnclosingBounds(const vkr_CEngJobsBox& Box);

/// The float bounds enclosing double bounds: each coordinate rounded outwards.
void OutwardBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                   const vkr_CEngJobsBounds& Bounds);
/// The float at or above a.
float RoundUp(double a);
/// The largest float bounds inside Bounds; Min above Max where none fit.
void InwardBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                  const vkr_CEngJobsBounds& Bounds);

inline bool BoundsOverlap(const vkr_CEngJobsBounds& a, const vkr_CEngJobsBounds& b) {
  return IsCompLessEqual(a.m_Min, b.m_Max) && IsCompLessEqual(b.m_Min, a.m_Max);
}

/// The rounding allowance of touching. Two shapes whose centres lie Offset
/// apart (along any three orthogonal unit axes, the 1-norm taken) count as
/// touching when they are separated by no more than this: 2^-40 of |Offset|.
/// The exact tests work in the frame of one box, and their projections
/// round by a few double steps of |Offset|; the allowance covers that many
/// times over, so shapes that touch exactly (a point on a face, a sphere
/// grazing an edge) are never separated by rounding.
inline double CalcTouchSlack(const double (&Offset)[3]) {
  return 0x1p-40 * ((std::fabs(Offset[0]) + std::fabs(Offset[1])) + std::fabs(Offset[2]));
}

/// An allowance of at least CalcTouchSlack for the shape at Point against
/// any box inside Bounds: 2^-39 of the largest 1-norm distance from Point to
/// the bounds, which grows with the bounds, as a bound test must.
inline double CalcBoundsTouchSlack(const Vec& Point, const vkr_CEngJobsBounds& Bounds) {
  auto Far = [](double p, double Lo, double Hi) {
    return std::fmax(std::fabs(p - Lo), std::fabs(p - Hi));
  };
  return 0x1p-39 * (Far(Point.x, Bounds.m_Min.x, Bounds.m_Max.x) +
                    Far(Point.y, Bounds.m_Min.y, Bounds.m_Max.y) +
                    Far(Point.z, Bounds.m_Min.z, Bounds.m_Max.z));
}

/// Whether a sphere touches a box: its centre lies within Radius of the box
/// (plus the allowance of CalcTouchSlack), or the box's centre within Radius
/// of the sphere's. The test of the sphere job, and of a sweep at its start.
bool SphereTouchesBox(const Vec& Centre, double Radius, const vkr_CEngJobsBox& Box);

}  // namespace vkr_eng_jobs_geom
