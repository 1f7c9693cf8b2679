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

// Whether an axis along which the centres lie Dist apart and the boxes reach
// Reach separates them by more than the rounding of both sides: 2^-47 of
// DistMag (the magnitudes of the terms Dist was summed from) and Reach, and
// the rounding of both boxes' axes. Called only when Dist exceeds Reach, which
// is rare, so it is kept out of the tests' loops.
__attribute__((noinline)) bool ExceedsRounding(double Dist, double DistMag, double Reach,
                                               const vkr_CEngJobsBox& A, const vkr_CEngJobsBox* B) {
  const double Axes = CalcAxisRoundOff(A) + (B ? CalcAxisRoundOff(*B) : 0.0);
  return Dist > Reach + (Axes + kRoundRel * (DistMag + Reach));
}

// The separating-axis test of A and B, in A's frame. Each axis separates
// them only by more than the rounding of its own comparison (see
// vkr_EngJobsBoxesOverlap); a distance no larger than the reach cannot
// separate whatever the rounding, so that is worked out only for the axes
// where the distance exceeds it. The magnitudes of the terms of the offset
// along a combination W of A's axes are |D| . (sum of W[i] |A.Axis[i]|).
// Where an edge pair is parallel, its cross axis is rounding noise on both
// sides, which the allowance of the boxes' axes covers.
bool AxesOverlap(const vkr_CEngJobsBox& A, const vkr_CEngJobsBox& B) {
  const vkr_CEngJobsBoxFrame Frame = CalcBoxFrame(A, B);
  const auto& R = Frame.m_R;
  const auto& AbsR = Frame.m_AbsR;
  const Vec& D = Frame.m_D;
  const auto& T = Frame.m_T;
  const double a[3] = {A.m_Half.x, A.m_Half.y, A.m_Half.z};
  const double b[3] = {B.m_Half.x, B.m_Half.y, B.m_Half.z};
  // At least the rounding of any axis, from the 1-norms of the offset and
  // the half extents (an axis's terms are parts of them, the axes' rounding
  // at most 2^-43 of the extents): most separating axes separate by more.
  const double SumHalf = ((a[0] + a[1]) + a[2]) + ((b[0] + b[1]) + b[2]);
  const double AbsD1 = (std::fabs(D.x) + std::fabs(D.y)) + std::fabs(D.z);
  auto Separates = [&](double Dist, double Reach, double W0, double W1, double W2) {
    const double Most = 0x1p-43 * SumHalf + 2 * kRoundRel * (AbsD1 * ((W0 + W1) + W2) + Reach);
    if (std::fabs(Dist) > Reach + Most) return true;
    const Vec Mag =
        CompAbs(A.m_Axis[0]) * W0 + CompAbs(A.m_Axis[1]) * W1 + CompAbs(A.m_Axis[2]) * W2;
    return ExceedsRounding(std::fabs(Dist), Dot(CompAbs(D), Mag), Reach, A, &B);
  };

  for (int i = 0; i < 3; ++i) {
    const double Rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
    if (std::fabs(T[i]) > a[i] + Rb &&
        Separates(T[i], a[i] + Rb, i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0)) {
      return false;
    }
  }
  for (int j = 0; j < 3; ++j) {
    const double Ra = a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j];
    const double Dist = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
    if (std::fabs(Dist) > Ra + b[j] &&
        Separates(Dist, Ra + b[j], AbsR[0][j], AbsR[1][j], AbsR[2][j])) {
      return false;
    }
  }
  // The axes A.Axis[i] x B.Axis[j], expressed in A's frame.
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const double Ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
      const double Rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
      const double Dist = T[i2] * R[i1][j] - T[i1] * R[i2][j];
      if (std::fabs(Dist) <= Ra + Rb) continue;
      double W[3];
      W[i] = 0.0;
      W[i1] = AbsR[i2][j];
      W[i2] = AbsR[i1][j];
      if (Separates(Dist, Ra + Rb, W[0], W[1], W[2])) return false;
    }
  }
  return true;
}

// The separating-axis test of a box against axis-aligned bounds Lo..Hi, on
// the fifteen axes, each axis L compared with the corner of the bounds
// farthest along it: the box lies beyond that corner when L . (Cen - Corner)
// exceeds its reach along L. The differences of the box's centre and the
// bounds' faces are exact, so every comparison rounds by the box's own
// numbers and its offset from the corner alone, whatever the size of the
// bounds.
bool BoundsOverlapBox(const Vec& Lo, const Vec& Hi, const vkr_CEngJobsBox& Box) {
  const double ToLo[3] = {Box.m_Cen.x - Lo.x, Box.m_Cen.y - Lo.y, Box.m_Cen.z - Lo.z};
  const double ToHi[3] = {Box.m_Cen.x - Hi.x, Box.m_Cen.y - Hi.y, Box.m_Cen.z - Hi.z};
  const Vec* const B = Box.m_Axis;
  const double b[3] = {Box.m_Half.x, Box.m_Half.y, Box.m_Half.z};
  const double Along[3][3] = {
      {B[0].x, B[0].y, B[0].z}, {B[1].x, B[1].y, B[1].z}, {B[2].x, B[2].y, B[2].z}};
  // Whether the centre lies Dist beyond a corner (summed from terms of
  // magnitude DistMag) by more than Reach and the rounding; the extents
  // bound the rounding of the box's axes, which most boxes beyond clear.
  const double Most = 0x1p-43 * ((b[0] + b[1]) + b[2]);
  auto Beyond = [&](double Dist, double DistMag, double Reach) {
    if (!(Dist > Reach)) return false;
    const double Round = kRoundRel * (DistMag + Reach);
    return Dist > Reach + (Most + Round) ||
           (Dist > Reach + Round && ExceedsRounding(Dist, DistMag, Reach, Box, nullptr));
  };
  // Whether the axis L, along which the box reaches Reach, separates: the
  // box lies beyond the corner farthest along L or behind the one farthest
  // against it. Along axis k the far corner is the upper one for L[k] >= 0,
  // the lower one otherwise: the one that gives the smaller product.
  auto Separates = [&](const double(&L)[3], double Reach) {
    double Far[3], Near[3];
    for (int k = 0; k < 3; ++k) {
      const double p = L[k] * ToHi[k], q = L[k] * ToLo[k];
      Far[k] = p < q ? p : q;
      Near[k] = p < q ? q : p;
    }
    const double Above = (Far[0] + Far[1]) + Far[2], Below = (Near[0] + Near[1]) + Near[2];
    auto SumAbs = [](const double(&v)[3]) {
      return (std::fabs(v[0]) + std::fabs(v[1])) + std::fabs(v[2]);
    };
    return Beyond(Above, SumAbs(Far), Reach) || Beyond(-Below, SumAbs(Near), Reach);
  };
  // The world axes, along which the box reaches |B[j]| . b.
  for (int k = 0; k < 3; ++k) {
    const double Reach = b[0] * std::fabs(Along[0][k]) + b[1] * std::fabs(Along[1][k]) +
                         b[2] * std::fabs(Along[2][k]);
    if (Beyond(ToHi[k], ToHi[k], Reach) || Beyond(-ToLo[k], -ToLo[k], Reach)) return false;
  }
  // An axis-aligned box has no other axes: its own are the world's, and so
  // are their cross axes.
  if (IsAxisAligned(Box)) return true;
  for (int j = 0; j < 3; ++j) {
    if (Separates(Along[j], b[j])) return false;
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
      if (Separates(L, Reach)) return false;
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
  const bool FirstAligned = IsAxisAligned(First), SecondAligned = IsAxisAligned(Second);
  const bool Swap = FirstAligned != SecondAligned ? SecondAligned : IsBoxBefore(Second, First);
  return Swap ? AxesOverlap(Second, First) : AxesOverlap(First, Second);
}

vkr_CEngJobsPointJob::vkr_CEngJobsPointJob(const vkr_CUtilVec3<float>& Point)
    : m_Point(ToDouble(Point)) {
  if (!IsFinite(Point)) SetWantsNothing();
  SetReachDecides(Point, Point);
  SetReachWalk();
  // Bounds inside a point are the point, and the test below holds for it,
  // as it does for every axis-aligned box that holds the point: exactly, as
  // |Point - Pos| rounds to at most the half extent when it is at most that.
  SetAcceptInside(Point, Point);
  SetAlignedOverlap(Point, Point);
}

bool vkr_CEngJobsPointJob::OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) {
  // A point is a sphere of radius zero, with the same allowance.
  return SphereTouchesBox(m_Point, 0.0, Box);
}

vkr_CEngJobsAabbJob::vkr_CEngJobsAabbJob(const vkr_CUtilVec3<float>& Min,
                                         const vkr_CUtilVec3<float>& Max) {
  if (!IsFinite(Min) || !IsFinite(Max) || !IsCompLessEqual(Min, Max)) SetWantsNothing();
  SetReachDecides(Min, Max);
  SetReachWalk();
  // A box's centre lies within its tree bounds (the centre -/+ a half
  // extent of at least zero, rounded), so bounds inside the query hold a
  // centre inside it, which the test below accepts. An axis-aligned box
  // that overlaps the query by more than the rounding is accepted too.
  SetAcceptInside(Min, Max);
  if (IsCompLessEqual(Min, Max)) SetAlignedOverlap(Min, Max);
}

bool vkr_CEngJobsAabbJob::OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) {
  // A box whose centre lies in the query overlaps it; the float coordinates
  // are the exact ones, so this needs no margin.
  if (IsCompLessEqual(ToDouble(GetReachMin()), Box.m_Cen) &&
      IsCompLessEqual(Box.m_Cen, ToDouble(GetReachMax()))) {
    return true;
  }
  return BoundsOverlapBox(ToDouble(GetReachMin()), ToDouble(GetReachMax()), Box);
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
  const double RadiusSq = Radius * Radius;
  if (Dot(Offset, Offset) <= RadiusSq) return true;
  // First without the allowance, against a bound of it: each axis grows by
  // at most 2^-47 of the offset's 1-norm and the half extents, so the
  // distance shrinks by less than twice that. Most boxes tested are decided
  // here, without working out the allowance of each axis.
  const double Half[3] = {Box.m_Half.x, Box.m_Half.y, Box.m_Half.z};
  const double DistSq = SquaredOutside(S[0], -Half[0], Half[0]) +
                        SquaredOutside(S[1], -Half[1], Half[1]) +
                        SquaredOutside(S[2], -Half[2], Half[2]);
  const double RadiusRound = RadiusSq * (1.0 + kRoundRel);
  if (DistSq <= RadiusRound) return true;
  const double Most = Radius * (1.0 + kRoundRel) +
                      2 * kRoundRel * (CalcNorm1(Offset) + ((Half[0] + Half[1]) + Half[2]));
  if (DistSq > Most * Most) return false;
  const Vec Mag = CalcAlongMag(Offset, IsAxisAligned(Box));
  const double M[3] = {Mag.x, Mag.y, Mag.z};
  double GrownSq = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double Out = std::fabs(S[i]) - (Half[i] + kRoundRel * (M[i] + Half[i]));
    if (Out > 0.0) GrownSq += Out * Out;
  }
  return GrownSq <= RadiusRound;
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
  // An axis-aligned box that overlaps that cube holds a point 2^-20 of the
  // radius inside the sphere.
  if (IsCompLessEqual(Min, Max)) SetAlignedOverlap(Min, Max);
  // The touching allowance of a box is a few units of 2^-47 of its centre's
  // offset and its size, the offset at most the radius plus the box's size:
  // within the room above.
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
  // An axis-aligned box that overlaps that cube overlaps the query.
  if (IsCompLessEqual(Min, Max)) SetAlignedOverlap(Min, Max);
}

bool vkr_CEngJobsBoxJob::OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) {
  return vkr_EngJobsBoxesOverlap(m_Box, Box);
}
