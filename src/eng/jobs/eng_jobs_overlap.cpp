// Point, axis-aligned box, sphere and oriented box queries, and the
// separating-axis test they share.
#include <cmath>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/overlap_jobs.h"

using namespace vkr_eng_jobs_geom;

namespace {

double SquaredOutside(double Value, double Lo, double Hi) {
  const double d = Value < Lo ? Lo - Value : (Value > Hi ? Value - Hi : 0.0);
  return d * d;
}

// Whether an axis on which the centres lie Dist apart (summed from terms of
// magnitude DistMag) and the boxes reach Reach separates them: by more than
// the rounding of both sides, where AxisRoundOff is that of the boxes' axes.
bool Separates(double Dist, double DistMag, double Reach, double AxisRoundOff) {
  return std::fabs(Dist) > Reach + (AxisRoundOff + kRoundRel * (DistMag + Reach));
}

// The separating-axis test of A and B given B's axes in A's frame: R[i][j]
// is axis j of B along axis i of A, T the centre offset along A's axes and
// TMag[i] the sum of the magnitudes of the products T[i] was summed from;
// Axes is the rounding of both boxes' axes (CalcAxisRoundOff). Where an edge
// pair is parallel, its cross axis is rounding noise on both sides, which
// the allowance of the boxes' axes covers.
bool AxesOverlap(const double (&R)[3][3], const double (&T)[3], const double (&TMag)[3],
                 const vkr_CEngJobsBox& A, const vkr_CEngJobsBox& B, double Axes) {
  double AbsR[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) AbsR[i][j] = std::fabs(R[i][j]);
  }
  const double a[3] = {A.m_Half.x, A.m_Half.y, A.m_Half.z};
  const double b[3] = {B.m_Half.x, B.m_Half.y, B.m_Half.z};

  for (int i = 0; i < 3; ++i) {
    const double Rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
    if (Separates(T[i], TMag[i], a[i] + Rb, Axes)) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const double Ra = a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j];
    const double Dist = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
    const double DistMag = TMag[0] * AbsR[0][j] + TMag[1] * AbsR[1][j] + TMag[2] * AbsR[2][j];
    if (Separates(Dist, DistMag, Ra + b[j], Axes)) return false;
  }
  // The axes A.Axis[i] x B.Axis[j], expressed in A's frame.
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const double Ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
      const double Rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
      const double Dist = T[i2] * R[i1][j] - T[i1] * R[i2][j];
      const double DistMag = TMag[i2] * AbsR[i1][j] + TMag[i1] * AbsR[i2][j];
      if (Separates(Dist, DistMag, Ra + Rb, Axes)) return false;
    }
  }
  return true;
}

// The separating-axis test of a box against axis-aligned bounds, on the
// fifteen axes, each axis L compared with the corner of the bounds farthest
// along it: the box lies beyond that corner when L . (Cen - Corner) exceeds
// its reach along L. The differences of the box's centre and the bounds'
// faces are exact, so every comparison rounds by the box's own numbers and
// its offset from the corner alone, whatever the size of the bounds.
class BoundsSat {
 public:
  BoundsSat(const vkr_CEngJobsBox& Box, const Vec& Lo, const Vec& Hi)
      : m_ToLo{Box.m_Cen.x - Lo.x, Box.m_Cen.y - Lo.y, Box.m_Cen.z - Lo.z},
        m_ToHi{Box.m_Cen.x - Hi.x, Box.m_Cen.y - Hi.y, Box.m_Cen.z - Hi.z},
        m_AxisRoundOff(CalcAxisRoundOff(Box)) {}

  /// Whether the axis L, along which the box reaches Reach, separates.
  bool Separates(const double (&L)[3], double Reach) const {
    double Above = 0.0, AboveMag = 0.0, Below = 0.0, BelowMag = 0.0;
    for (int k = 0; k < 3; ++k) {
      const bool Up = L[k] >= 0.0;
      const double ToFar = Up ? m_ToHi[k] : m_ToLo[k], ToNear = Up ? m_ToLo[k] : m_ToHi[k];
      Above += L[k] * ToFar;
      AboveMag += std::fabs(L[k] * ToFar);
      Below += L[k] * ToNear;
      BelowMag += std::fabs(L[k] * ToNear);
    }
    return Above > Reach + (m_AxisRoundOff + kRoundRel * (AboveMag + Reach)) ||
           -Below > Reach + (m_AxisRoundOff + kRoundRel * (BelowMag + Reach));
  }

 private:
  double m_ToLo[3];  ///< the box's centre minus the lower corner
  double m_ToHi[3];  ///< the box's centre minus the upper corner
  double m_AxisRoundOff;
};

// Whether Box touches the bounds Lo..Hi: no axis of the fifteen of a box
// and axis-aligned bounds separates them beyond its rounding (BoundsSat).
bool BoxTouchesBounds(const vkr_CEngJobsBox& Box, const Vec& Lo, const Vec& Hi) {
  const BoundsSat Sat(Box, Lo, Hi);
  const Vec* const B = Box.m_Axis;
  const double b[3] = {Box.m_Half.x, Box.m_Half.y, Box.m_Half.z};
  // The world axes, along which the box reaches |B[j]| . b.
  const double World[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  const double Along[3][3] = {
      {B[0].x, B[0].y, B[0].z}, {B[1].x, B[1].y, B[1].z}, {B[2].x, B[2].y, B[2].z}};
  for (int k = 0; k < 3; ++k) {
    const double Reach = b[0] * std::fabs(Along[0][k]) + b[1] * std::fabs(Along[1][k]) +
                         b[2] * std::fabs(Along[2][k]);
    if (Sat.Separates(World[k], Reach)) return false;
  }
  // The box's own axes.
  for (int j = 0; j < 3; ++j) {
    if (Sat.Separates(Along[j], b[j])) return false;
  }
  // World axis i cross the box's axis j, along which the box reaches
  // b[j1] |B[j2]_i| + b[j2] |B[j1]_i|.
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      double L[3];
      L[i] = 0.0;
      L[i1] = -Along[j][i2];
      L[i2] = Along[j][i1];
      const double Reach = b[j1] * std::fabs(Along[j2][i]) + b[j2] * std::fabs(Along[j1][i]);
      if (Sat.Separates(L, Reach)) return false;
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
  // other's by a hair; choosing the frame by the pair alone keeps it
  // symmetric. An axis-aligned box's frame is the world's, where the test
  // rounds by the offset's own components, so it is taken when only one
  // box is; otherwise the box first by its components.
  const double OffFirst = CalcOffAxis(First), OffSecond = CalcOffAxis(Second);
  const bool Swap =
      (OffFirst == 0.0) != (OffSecond == 0.0) ? OffSecond == 0.0 : IsBoxBefore(Second, First);
  const vkr_CEngJobsBox& A = Swap ? Second : First;
  const vkr_CEngJobsBox& B = Swap ? First : Second;
  double R[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[i][j] = Dot(A.m_Axis[i], B.m_Axis[j]);
  }
  const Vec D = B.m_Cen - A.m_Cen;
  const Vec AbsD = CompAbs(D);
  const double T[3] = {Dot(D, A.m_Axis[0]), Dot(D, A.m_Axis[1]), Dot(D, A.m_Axis[2])};
  const double TMag[3] = {Dot(AbsD, CompAbs(A.m_Axis[0])), Dot(AbsD, CompAbs(A.m_Axis[1])),
                          Dot(AbsD, CompAbs(A.m_Axis[2]))};
  const double Axes = CalcAxisRoundOff(First, OffFirst) + CalcAxisRoundOff(Second, OffSecond);
  return AxesOverlap(R, T, TMag, A, B, Axes);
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
                                         const vkr_CUtilVec3<float>& Max) {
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
  return BoxTouchesBounds(Box, ToDouble(GetReachMin()), ToDouble(GetReachMax()));
}

namespace vkr_eng_jobs_geom {

bool SphereTouchesBox(const Vec& Centre, double Radius, const vkr_CEngJobsBox& Box) {
  const Vec D = Centre - Box.m_Cen;
  const double S[3] = {Dot(D, Box.m_Axis[0]), Dot(D, Box.m_Axis[1]), Dot(D, Box.m_Axis[2])};
  return SphereTouchesBoxAt(D, S, Radius, Box);
}

bool SphereTouchesBoxAt(const Vec& Offset, const double (&S)[3], double Radius,
                        const vkr_CEngJobsBox& Box) {
  // A box whose centre lies in the sphere reaches it.
  if (Dot(Offset, Offset) <= Radius * Radius) return true;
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
  const double Reach = m_Radius + CalcTouchRoom(m_Radius, 0.0);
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
  const double Reach = m_Radius + CalcTouchRoom(m_Radius, 0.0);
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
