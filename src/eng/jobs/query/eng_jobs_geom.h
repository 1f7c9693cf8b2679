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

/// Bounds enclosing Box, widened on every axis by 2^-40 of the 1-norms of
/// its centre and half extents: far more than double rounding, and more than
/// any touching allowance of the box tests can reach past them.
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

/// The rounding bound of one comparison of an exact test, as a fraction of
/// the sum of the magnitudes of the terms on both of its sides. Each side is
/// a short sum of products of the shapes' numbers and rounds by a few units
/// of 2^-53 of that sum (the centres and ends are floats, the half extents
/// and directions carry a few roundings of their own); 2^-47 covers that
/// many times over, so shapes that touch exactly are never separated.
constexpr double kRoundRel = 0x1p-47;

/// How far a box's axes leave the world axes: the sum of the magnitudes of
/// their six components off the diagonal. Zero exactly when the box is
/// axis-aligned, and then its axes are the world axes exactly up to their
/// length: its quaternion's rotation has no off-diagonal part, each of which
/// the box's axes round once.
double CalcOffAxis(const vkr_CEngJobsBox& Box);
/// Whether CalcOffAxis(Box) is zero.
inline bool IsAxisAligned(const vkr_CEngJobsBox& Box) {
  const Vec* const A = Box.m_Axis;
  return A[0].y == 0.0 && A[0].z == 0.0 && A[1].x == 0.0 && A[1].z == 0.0 && A[2].x == 0.0 &&
         A[2].y == 0.0;
}

/// The rounding of a box's axes, which come from its float quaternion in
/// double: each component is off by a few units of 2^-53, of itself off the
/// diagonal and of the whole unit vector on it, so an axis leans towards
/// another only by that much of its own off-diagonal components. What this
/// does to any projection of the box is at most this allowance: 2^-46 of
/// its half extents times CalcOffAxis(Box); zero for an axis-aligned box.
double CalcAxisRoundOff(const vkr_CEngJobsBox& Box);

/// Box B seen from box A's frame, where every separating-axis test between
/// them starts: R[i][j] is A's axis i along B's axis j, AbsR its magnitude,
/// D the offset of B's centre from A's and T that offset along A's axes.
struct vkr_CEngJobsBoxFrame {
  double m_R[3][3];
  double m_AbsR[3][3];
  Vec m_D;
  double m_T[3];
};
inline vkr_CEngJobsBoxFrame CalcBoxFrame(const vkr_CEngJobsBox& A, const vkr_CEngJobsBox& B) {
  vkr_CEngJobsBoxFrame F;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      F.m_R[i][j] = Dot(A.m_Axis[i], B.m_Axis[j]);
      F.m_AbsR[i][j] = std::fabs(F.m_R[i][j]);
    }
  }
  F.m_D = B.m_Cen - A.m_Cen;
  for (int i = 0; i < 3; ++i) F.m_T[i] = Dot(F.m_D, A.m_Axis[i]);
  return F;
}

/// The 1-norm of v.
inline double CalcNorm1(const Vec& v) { return (std::fabs(v.x) + std::fabs(v.y)) + std::fabs(v.z); }

/// The magnitudes of the terms an exact test sums when it takes Offset
/// along each axis of a box, for the rounding bound of that axis: an
/// axis-aligned box's axes are the world's, so each takes the offset's own
/// component; a turned box's axes round each component by a few units of
/// 2^-53 of the whole unit vector (the diagonal ones by that much of 1, not
/// of themselves), so each takes the offset's 1-norm.
inline Vec CalcAlongMag(const Vec& Offset, bool Aligned) {
  return Aligned ? CompAbs(Offset) : Vec(CalcNorm1(Offset));
}

/// Room a bound test leaves for the touching allowance of a shape of reach
/// Reach (the 1-norm of its half extents or radius) over a path of length
/// Path (1-norm): 2^-36 of their sum. A box the shape touches lies within
/// Reach plus Path plus the box's own size of the path's start, so its
/// allowance (the rounding of the offsets and sizes it compares, see
/// SphereTouchesBox and the sweeps) is at most 2^-43 of that; the part of
/// the box's size is far inside the margin every bounds are widened by (see
/// query_job.h), which grows with their edges.
inline double CalcTouchRoom(double Reach, double Path) { return 0x1p-36 * (Reach + Path); }

/// Whether a sphere touches a box: its centre lies within Radius of the box
/// grown for rounding, or the box's centre within Radius of the sphere's.
/// Along each of the box's axes the box grows by 2^-47 of the magnitudes of
/// the terms of the offset there (CalcAlongMag) and of its half extent, and
/// the radius by 2^-48 of itself: the rounding of the numbers the test
/// compares, so a sphere that touches exactly always does, and one farther
/// off than that never. The test of the sphere job, and of a sweep at its
/// start.
bool SphereTouchesBox(const Vec& Centre, double Radius, const vkr_CEngJobsBox& Box);
/// The same, given Offset = Centre - Box.m_Cen and its components S along
/// the box's axes.
bool SphereTouchesBoxAt(const Vec& Offset, const double (&S)[3], double Radius,
                        const vkr_CEngJobsBox& Box);

}  // namespace vkr_eng_jobs_geom
