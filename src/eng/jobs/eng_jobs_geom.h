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

inline bool BoundsOverlap(const vkr_CEngJobsBounds& a, const vkr_CEngJobsBounds& b) {
  return IsCompLessEqual(a.m_Min, b.m_Max) && IsCompLessEqual(b.m_Min, a.m_Max);
}

/// How far two boxes whose centres are Offset apart (along any three
/// orthogonal unit axes) may be separated on a separating axis and still
/// count as touching: 2^-40 of |Offset| in the 1-norm. It covers the rounding
/// of the axis projections, each a few double steps of that size, many times
/// over, so boxes that touch exactly (a point on a face, a flat box on
/// another) are never separated by rounding.
inline double CalcTouchSlack(const double (&Offset)[3]) {
  return 0x1p-40 * ((std::fabs(Offset[0]) + std::fabs(Offset[1])) + std::fabs(Offset[2]));
}

}  // namespace vkr_eng_jobs_geom
