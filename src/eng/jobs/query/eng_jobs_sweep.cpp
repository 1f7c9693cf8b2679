// Swept spheres and boxes as casts: their tests against bounds and boxes.
#include <algorithm>
#include <cmath>
#include <utility>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/overlap_jobs.h"
#include "velkor/eng_jobs/sweep_jobs.h"

using namespace vkr_eng_jobs_geom;

namespace {

// Narrows [Lo, Hi] to the times at which Start + t * Rate lies in [Min, Max];
// false when nothing is left. Wider intervals never give a later entry.
bool ClipSlab(double& Lo, double& Hi, double Start, double Rate, double Min, double Max) {
  if (Rate == 0.0) return Min <= Start && Start <= Max;
  double T1 = (Min - Start) / Rate, T2 = (Max - Start) / Rate;
  if (T1 > T2) std::swap(T1, T2);
  if (T1 > Lo) Lo = T1;
  if (T2 < Hi) Hi = T2;
  return Lo <= Hi;
}

// Narrows [Lo, Hi] to the times at which |Dist - t * Rate| <= Reach: the
// times one separating axis does not separate.
bool ClipAxis(double& Lo, double& Hi, double Dist, double Rate, double Reach) {
  return ClipSlab(Lo, Hi, Dist, -Rate, -Reach, Reach);
}

double Comp(const Vec& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// The moving point S + t * V against the box [-Half, Half] rounded by Radius,
// for t in [Lo, Hi]; the box grown by Radius already holds the point over that
// interval. The squared distance of the point to the box is convex in t and
// a quadratic between the times the point crosses a face plane, so walking
// those pieces in order, the first piece that comes within Radius holds the
// entry time as the smaller root of its quadratic. Where the path only grazes
// the rounded box, the root's discriminant is a difference of nearly equal
// terms and may round below zero; the distance at the closest approach,
// computed directly, then decides, and that time is the entry time.
bool EnterRounded(double& Time, const Vec& S, const Vec& V, const double Half[3], double Radius,
                  double Lo, double Hi) {
  double Breaks[8];
  int BreakCount = 0;
  Breaks[BreakCount++] = Lo;
  for (int i = 0; i < 3; ++i) {
    if (Comp(V, i) == 0.0) continue;
    for (double Plane : {-Half[i], Half[i]}) {
      const double t = (Plane - Comp(S, i)) / Comp(V, i);
      if (!(t > Lo && t < Hi)) continue;
      int k = BreakCount++;
      for (; Breaks[k - 1] > t; --k) Breaks[k] = Breaks[k - 1];
      Breaks[k] = t;
    }
  }
  Breaks[BreakCount] = Hi;
  const double RadiusSq = Radius * Radius;
  for (int k = 0; k < BreakCount; ++k) {
    const double a = Breaks[k], b = Breaks[k + 1];
    const double Mid = 0.5 * (a + b);
    // Over the piece, the squared distance is A u^2 + 2 B u + C for u = t - a;
    // Sign[i] is zero on the axes where the point is between the faces.
    double A = 0.0, B = 0.0, C = 0.0, Sign[3];
    for (int i = 0; i < 3; ++i) {
      const double Side = Comp(S, i) + Mid * Comp(V, i);
      Sign[i] = std::fabs(Side) <= Half[i] ? 0.0 : (Side > 0.0 ? 1.0 : -1.0);
      if (Sign[i] == 0.0) continue;
      const double Slope = Sign[i] * Comp(V, i);
      const double Out = Sign[i] * (Comp(S, i) + a * Comp(V, i)) - Half[i];
      A += Slope * Slope;
      B += Slope * Out;
      C += Out * Out;
    }
    if (C <= RadiusSq) {
      Time = a;
      return true;
    }
    if (A == 0.0 || B >= 0.0) continue;
    const double Disc = B * B - A * (C - RadiusSq);
    if (Disc >= 0.0) {
      // The smaller root, in the form without cancellation.
      const double u = (C - RadiusSq) / (-B + std::sqrt(Disc));
      if (a + u <= b) {
        Time = a + u;
        return true;
      }
      continue;
    }
    const double Closest = a + std::fmin(-B / A, b - a);
    double DistSq = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double Out = Sign[i] * (Comp(S, i) + Closest * Comp(V, i)) - Half[i];
      if (Sign[i] != 0.0) DistSq += Out * Out;
    }
    if (DistSq <= RadiusSq) {
      Time = Closest;
      return true;
    }
  }
  return false;
}

}  // namespace

vkr_CEngJobsSweep vkr_CEngJobsSweep::Sphere(const vkr_CUtilVec3<float>& From,
                                            const vkr_CUtilVec3<float>& To, float Radius) {
  vkr_CEngJobsSweep Sweep;
  Sweep.m_Valid = IsFinite(From) && IsFinite(To) && vkr_UtilIsFinite(Radius) && Radius >= 0.0f;
  if (!Sweep.m_Valid) return Sweep;
  Sweep.m_From = ToDouble(From);
  Sweep.m_Motion = ToDouble(To) - Sweep.m_From;
  Sweep.m_Radius = Radius;
  Sweep.m_Reach = Vec(Radius);
  Sweep.m_Room = CalcTouchRoom(CalcNorm1(Sweep.m_Reach), CalcNorm1(Sweep.m_Motion));
  return Sweep;
}

vkr_CEngJobsSweep vkr_CEngJobsSweep::Box(const vkr_CUtilVec3<float>& From,
                                         const vkr_CUtilQuat<float>& Rot,
                                         const vkr_CUtilVec3<float>& Ext,
                                         const vkr_CUtilVec3<float>& To) {
  vkr_CEngJobsSweep Sweep;
  Sweep.m_Valid = IsFinite(From) && IsFinite(Rot) && IsFinite(Ext) && IsFinite(To);
  if (!Sweep.m_Valid) return Sweep;
  Sweep.m_IsBox = true;
  Sweep.m_Shape = vkr_CEngJobsBox::FromEntry(From, Rot, Ext);
  Sweep.m_From = Sweep.m_Shape.m_Cen;
  Sweep.m_Motion = ToDouble(To) - Sweep.m_From;
  const vkr_CEngJobsBounds Around = EnclosingBounds(Sweep.m_Shape);
  Sweep.m_Reach = CompMax(Sweep.m_From - Around.m_Min, Around.m_Max - Sweep.m_From);
  Sweep.m_Room = CalcTouchRoom(CalcNorm1(Sweep.m_Reach), CalcNorm1(Sweep.m_Motion));
  Sweep.m_ShapeAligned = IsAxisAligned(Sweep.m_Shape);
  Sweep.m_ShapeRoundOff = CalcAxisRoundOff(Sweep.m_Shape);
  Sweep.m_MotionAlong = CalcAlongMag(Sweep.m_Motion, Sweep.m_ShapeAligned);
  return Sweep;
}

bool vkr_CEngJobsSweep::Enter(double& Time, const vkr_CEngJobsBounds& Bounds, double Limit) const {
  double Lo = 0.0, Hi = std::min(Limit, 1.0);
  for (int i = 0; i < 3; ++i) {
    const double Reach = Comp(m_Reach, i) + m_Room;
    if (!ClipSlab(Lo, Hi, Comp(m_From, i), Comp(m_Motion, i), Comp(Bounds.m_Min, i) - Reach,
                  Comp(Bounds.m_Max, i) + Reach)) {
      return false;
    }
  }
  Time = Lo;
  return true;
}

bool vkr_CEngJobsSweep::Enter(double& Time, const vkr_CEngJobsBox& Box, double Limit) const {
  // What the static test of the shape accepts is touched at the start; a
  // sweep that does not move finds exactly that.
  if (m_IsBox) {
    if (vkr_EngJobsBoxesOverlap(m_Shape, Box)) {
      Time = 0.0;
      return true;
    }
    return m_Motion != Vec(0.0) && EnterBox(Time, Box, Limit);
  }
  return EnterSphere(Time, Box, Limit);
}

bool vkr_CEngJobsSweep::EnterSphere(double& Time, const vkr_CEngJobsBox& Box, double Limit) const {
  const Vec D = m_From - Box.m_Cen;
  const double Start[3] = {Dot(D, Box.m_Axis[0]), Dot(D, Box.m_Axis[1]), Dot(D, Box.m_Axis[2])};
  if (SphereTouchesBoxAt(D, Start, m_Radius, Box)) {
    Time = 0.0;
    return true;
  }
  if (m_Motion == Vec(0.0)) return false;
  const Vec S(Start[0], Start[1], Start[2]);
  const Vec V(Dot(m_Motion, Box.m_Axis[0]), Dot(m_Motion, Box.m_Axis[1]),
              Dot(m_Motion, Box.m_Axis[2]));
  // The box grown along each of its axes by the rounding of the path's
  // position there over the whole sweep: 2^-47 of the magnitudes of the
  // terms of the offset at the start and of the motion, and of the half
  // extent; the radius by 2^-48 of itself, as in the static test.
  const bool Aligned = IsAxisAligned(Box);
  const Vec Mag = CalcAlongMag(D, Aligned) + CalcAlongMag(m_Motion, Aligned);
  const double Half[3] = {Box.m_Half.x, Box.m_Half.y, Box.m_Half.z};
  const double Grown[3] = {Half[0] + kRoundRel * (Mag.x + Half[0]),
                           Half[1] + kRoundRel * (Mag.y + Half[1]),
                           Half[2] + kRoundRel * (Mag.z + Half[2])};
  const double Touching = m_Radius * (1.0 + 0.5 * kRoundRel);
  double Lo = 0.0, Hi = std::min(Limit, 1.0);
  for (int i = 0; i < 3; ++i) {
    if (!ClipSlab(Lo, Hi, Comp(S, i), Comp(V, i), -Grown[i] - Touching, Grown[i] + Touching)) {
      return false;
    }
  }
  if (!EnterRounded(Time, S, V, Grown, Touching, Lo, Hi)) return false;
  // The exact radius gives the exact time; only a path that misses it by no
  // more than the allowance keeps the time at the allowance, where a graze
  // may come earlier by about sqrt(2 * Radius * allowance) along the path.
  double Exact;
  if (EnterRounded(Exact, S, V, Half, m_Radius, Time, Hi)) Time = Exact;
  return true;
}

bool vkr_CEngJobsSweep::EnterBox(double& Time, const vkr_CEngJobsBox& Box, double Limit) const {
  // The separating-axis test in the moving box's frame, where the offset of
  // the other box's centre falls linearly with time, so each axis's distance
  // does too. An axis separates the boxes only by more than the rounding of
  // its comparison over the whole sweep, as vkr_EngJobsBoxesOverlap allows
  // at one time (it decides time 0, before this).
  const vkr_CEngJobsBox& A = m_Shape;
  const vkr_CEngJobsBoxFrame Frame = CalcBoxFrame(A, Box);
  const auto& R = Frame.m_R;
  const auto& AbsR = Frame.m_AbsR;
  const Vec& D = Frame.m_D;
  const auto& T = Frame.m_T;
  const double W[3] = {Dot(m_Motion, A.m_Axis[0]), Dot(m_Motion, A.m_Axis[1]),
                       Dot(m_Motion, A.m_Axis[2])};
  // An axis's reach with the rounding of its comparison is the reach of
  // both boxes with their half extents grown: the moving box's by 2^-47 of
  // themselves and of the offset's and the motion's magnitudes along its
  // axes, which the axis weighs as it weighs those extents, the other's by
  // 2^-47 of themselves; plus the rounding of both boxes' axes.
  const Vec Mag = CalcAlongMag(D, m_ShapeAligned) + m_MotionAlong;
  const double a[3] = {A.m_Half.x + kRoundRel * (Mag.x + A.m_Half.x),
                       A.m_Half.y + kRoundRel * (Mag.y + A.m_Half.y),
                       A.m_Half.z + kRoundRel * (Mag.z + A.m_Half.z)};
  const double b[3] = {Box.m_Half.x * (1.0 + kRoundRel), Box.m_Half.y * (1.0 + kRoundRel),
                       Box.m_Half.z * (1.0 + kRoundRel)};
  const double Axes = m_ShapeRoundOff + CalcAxisRoundOff(Box);

  double Lo = 0.0, Hi = std::min(Limit, 1.0);
  for (int i = 0; i < 3; ++i) {
    const double Rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
    if (!ClipAxis(Lo, Hi, T[i], W[i], (a[i] + Rb) + Axes)) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const double Ra = a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j];
    const double Dist = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
    const double Rate = W[0] * R[0][j] + W[1] * R[1][j] + W[2] * R[2][j];
    if (!ClipAxis(Lo, Hi, Dist, Rate, (Ra + b[j]) + Axes)) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const double Ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
      const double Rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
      const double Dist = T[i2] * R[i1][j] - T[i1] * R[i2][j];
      const double Rate = W[i2] * R[i1][j] - W[i1] * R[i2][j];
      if (!ClipAxis(Lo, Hi, Dist, Rate, (Ra + Rb) + Axes)) return false;
    }
  }
  Time = Lo;
  return true;
}

void vkr_CEngJobsSweep::CalcReach(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                                  double Limit) const {
  const double Time = std::min(Limit, 1.0);
  const Vec To = m_From + m_Motion * Time;
  Vec Lo = m_From;
  CompSetMin(Lo, To);
  const Vec Reach = m_Reach + Vec(m_Room);
  OutwardBounds(Min, Max, {Lo - Reach, CompMax(m_From, To) + Reach});
}
