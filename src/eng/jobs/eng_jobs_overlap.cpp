// Point, axis-aligned box, sphere and oriented box queries, and the
// separating-axis test they share.
#include <cmath>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/overlap_jobs.h"

using namespace vkr_eng_jobs_geom;

namespace {

// Added to the absolute axis cosines so that an edge pair parallel up to
// rounding, whose cross axis is then pure rounding noise, never separates.
constexpr double kParallelSlack = 1e-12;

double SquaredOutside(double Value, double Lo, double Hi) {
  const double d = Value < Lo ? Lo - Value : (Value > Hi ? Value - Hi : 0.0);
  return d * d;
}

// The separating-axis test of A and B given B's axes in A's frame: R[i][j]
// is axis j of B along axis i of A, T the centre offset along A's axes.
// Near-parallel pairs are never separated by their cross axis.
bool AxesOverlap(const double (&R)[3][3], const double (&T)[3], const vkr_CEngJobsBox& A,
                 const vkr_CEngJobsBox& B) {
  double AbsR[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) AbsR[i][j] = std::fabs(R[i][j]) + kParallelSlack;
  }
  const double a[3] = {A.m_Half.x, A.m_Half.y, A.m_Half.z};
  const double b[3] = {B.m_Half.x, B.m_Half.y, B.m_Half.z};
  const double Slack = CalcTouchSlack(T);

  for (int i = 0; i < 3; ++i) {
    const double Rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
    if (std::fabs(T[i]) > (a[i] + Rb) + Slack) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const double Ra = a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j];
    const double Dist = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
    if (std::fabs(Dist) > (Ra + b[j]) + Slack) return false;
  }
  // The axes A.Axis[i] x B.Axis[j], expressed in A's frame.
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const double Ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
      const double Rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
      const double Dist = T[i2] * R[i1][j] - T[i1] * R[i2][j];
      if (std::fabs(Dist) > (Ra + Rb) + Slack) return false;
    }
  }
  return true;
}

// Whether a comes before b, component by component (centre, half extents,
// axes): the order that makes the pair test independent of its arguments'.
bool IsBoxBefore(const vkr_CEngJobsBox& a, const vkr_CEngJobsBox& b) {
  const Vec* VecsA[5] = {&a.m_Cen, &a.m_Half, &a.m_Axis[0], &a.m_Axis[1], &a.m_Axis[2]};
  const Vec* VecsB[5] = {&b.m_Cen, &b.m_Half, &b.m_Axis[0], &b.m_Axis[1], &b.m_Axis[2]};
  for (int k = 0; k < 5; ++k) {
    const Vec &u = *VecsA[k], &v = *VecsB[k];
    if (u.x != v.x) return u.x < v.x;
    if (u.y != v.y) return u.y < v.y;
    if (u.z != v.z) return u.z < v.z;
  }
  return false;
}

}  // namespace

bool vkr_EngJobsBoxesOverlap(const vkr_CEngJobsBox& First, const vkr_CEngJobsBox& Second) {
  // Rounding makes the test in one box's frame differ from the test in the
  // other's by a hair; always taking the same frame keeps it symmetric.
  const bool Swap = IsBoxBefore(Second, First);
  const vkr_CEngJobsBox& A = Swap ? Second : First;
  const vkr_CEngJobsBox& B = Swap ? First : Second;
  double R[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[i][j] = Dot(A.m_Axis[i], B.m_Axis[j]);
  }
  const Vec D = B.m_Cen - A.m_Cen;
  const double T[3] = {Dot(D, A.m_Axis[0]), Dot(D, A.m_Axis[1]), Dot(D, A.m_Axis[2])};
  return AxesOverlap(R, T, A, B);
}

vkr_CEngJobsPointJob::vkr_CEngJobsPointJob(const vkr_CUtilVec3<float>& Point)
    : m_Point(ToDouble(Point)) {
  if (!IsFinite(Point)) SetWantsNothing();
  SetReachDecides(Point, Point);
  SetReachWalk();
  // Bounds inside a point are the point, and the test below holds for it.
  SetAcceptInside(Point, Point);
}

bool vkr_CEngJobsPointJob::OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) {
  const Vec D = m_Point - Box.m_Cen;
  return std::fabs(Dot(D, Box.m_Axis[0])) <= Box.m_Half.x &&
         std::fabs(Dot(D, Box.m_Axis[1])) <= Box.m_Half.y &&
         std::fabs(Dot(D, Box.m_Axis[2])) <= Box.m_Half.z;
}

vkr_CEngJobsAabbJob::vkr_CEngJobsAabbJob(const vkr_CUtilVec3<float>& Min,
                                         const vkr_CUtilVec3<float>& Max)
    : m_Box(vkr_CEngJobsBox::FromBounds(ToDouble(Min), ToDouble(Max))) {
  if (!IsFinite(Min) || !IsFinite(Max) || !IsCompLessEqual(Min, Max)) SetWantsNothing();
  SetReachDecides(Min, Max);
  SetReachWalk();
  // A box's centre lies within its tree bounds (the centre -/+ a half
  // extent of at least zero, rounded), so bounds inside the query hold a
  // centre inside it, which the test below accepts.
  SetAcceptInside(Min, Max);
}

bool vkr_CEngJobsAabbJob::OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) {
  // A box whose centre lies in the query overlaps it; the float coordinates
  // are the exact ones, so this needs no margin.
  if (IsCompLessEqual(ToDouble(GetReachMin()), Box.m_Cen) &&
      IsCompLessEqual(Box.m_Cen, ToDouble(GetReachMax()))) {
    return true;
  }
  // With the query's axes the world axes, the dot products of the general
  // test are the components themselves, exactly: the same answer, cheaper.
  const double R[3][3] = {{Box.m_Axis[0].x, Box.m_Axis[1].x, Box.m_Axis[2].x},
                          {Box.m_Axis[0].y, Box.m_Axis[1].y, Box.m_Axis[2].y},
                          {Box.m_Axis[0].z, Box.m_Axis[1].z, Box.m_Axis[2].z}};
  const Vec D = Box.m_Cen - m_Box.m_Cen;
  const double T[3] = {D.x, D.y, D.z};
  return AxesOverlap(R, T, m_Box, Box);
}

namespace vkr_eng_jobs_geom {

bool SphereTouchesBox(const Vec& Centre, double Radius, const vkr_CEngJobsBox& Box) {
  const Vec D = Centre - Box.m_Cen;
  // A box whose centre lies in the sphere reaches it.
  if (Dot(D, D) <= Radius * Radius) return true;
  const double S[3] = {Dot(D, Box.m_Axis[0]), Dot(D, Box.m_Axis[1]), Dot(D, Box.m_Axis[2])};
  const double Reach = Radius + CalcTouchSlack(S);
  const double DistSq = SquaredOutside(S[0], -Box.m_Half.x, Box.m_Half.x) +
                        SquaredOutside(S[1], -Box.m_Half.y, Box.m_Half.y) +
                        SquaredOutside(S[2], -Box.m_Half.z, Box.m_Half.z);
  return DistSq <= Reach * Reach;
}

}  // namespace vkr_eng_jobs_geom

vkr_CEngJobsSphereJob::vkr_CEngJobsSphereJob(const vkr_CUtilVec3<float>& Centre, float Radius)
    : m_Centre(ToDouble(Centre)), m_Radius(Radius) {
  if (!IsFinite(Centre) || !vkr_UtilIsFinite(Radius) || !(Radius >= 0.0f)) {
    SetWantsNothing();
    return;
  }
  // Room for the touching allowance of boxes the sphere reaches.
  const double Reach = m_Radius * (1.0 + 0x1p-36);
  vkr_CUtilVec3<float> Min, Max;
  OutwardBounds(Min, Max, {m_Centre - Vec(Reach), m_Centre + Vec(Reach)});
  SetReach(Min, Max);
  SetReachWalk();
  // The cube inscribed in the sphere, a little smaller: a box's centre lies
  // within its tree bounds, so bounds inside it hold a centre inside the
  // sphere, which SphereTouchesBox accepts first. The shrinking covers the
  // double rounding of that test many times over.
  const double Half = m_Radius * (1.0 - 0x1p-20) / std::sqrt(3.0);
  InwardBounds(Min, Max, {m_Centre - Vec(Half), m_Centre + Vec(Half)});
  SetAcceptInside(Min, Max);
  // The touching allowance of a box is 2^-40 of its centre's offset, which
  // is at most the radius plus the box's size: within the room above.
  SetReachSphere(Centre, RoundUp(Reach));
}

bool vkr_CEngJobsSphereJob::OverlapsBounds(const vkr_CEngJobsBounds& Bounds) {
  const double DistSq = SquaredOutside(m_Centre.x, Bounds.m_Min.x, Bounds.m_Max.x) +
                        SquaredOutside(m_Centre.y, Bounds.m_Min.y, Bounds.m_Max.y) +
                        SquaredOutside(m_Centre.z, Bounds.m_Min.z, Bounds.m_Max.z);
  const double Reach = m_Radius + CalcBoundsTouchSlack(m_Centre, Bounds);
  return DistSq <= Reach * Reach;
}

bool vkr_CEngJobsSphereJob::OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) {
  return SphereTouchesBox(m_Centre, m_Radius, Box);
}

vkr_CEngJobsBoxJob::vkr_CEngJobsBoxJob(const vkr_CUtilVec3<float>& Pos,
                                       const vkr_CUtilQuat<float>& Rot,
                                       const vkr_CUtilVec3<float>& Ext)
    : m_Box{} {
  if (!IsFinite(Pos) || !IsFinite(Rot) || !IsFinite(Ext)) {
    SetWantsNothing();
    return;
  }
  m_Box = vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext);
  vkr_CUtilVec3<float> Min, Max;
  OutwardBounds(Min, Max, EnclosingBounds(m_Box));
  SetReachDecides(Min, Max);
  SetReachWalk();
  // A cube about the centre inside the box, a little smaller: along each
  // axis of the box its corners reach no farther than the half extent. A
  // box whose centre lies inside the query overlaps it on every axis of the
  // separating test, and its centre lies within its tree bounds.
  double Half = HUGE_VAL;
  for (int i = 0; i < 3; ++i) {
    const Vec& A = m_Box.m_Axis[i];
    const double Norm1 = std::fabs(A.x) + std::fabs(A.y) + std::fabs(A.z);
    const double h = i == 0 ? m_Box.m_Half.x : (i == 1 ? m_Box.m_Half.y : m_Box.m_Half.z);
    Half = std::min(Half, h / Norm1);
  }
  Half *= 1.0 - 0x1p-20;
  InwardBounds(Min, Max, {m_Box.m_Cen - Vec(Half), m_Box.m_Cen + Vec(Half)});
  SetAcceptInside(Min, Max);
}

bool vkr_CEngJobsBoxJob::OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) {
  return vkr_EngJobsBoxesOverlap(m_Box, Box);
}
