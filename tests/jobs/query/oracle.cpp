/*
 * Answers overlap, containment, distance, ray, sweep and culling queries on oriented boxes in long
 * double, as a reference for tests. A box is first built from an entry's float pose or from two
 * corners into a centre, unit axes and half extents, and the queries work from that alone. Overlap
 * and the box sweep share one route: gather candidate axes, project the corners of both boxes onto
 * them and compare the intervals. Distance is measured along the box's own axes and drives the
 * search of the sphere sweep. Exact touching counts as a hit, and no state is kept between calls.
 */
#include "oracle.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

LVec Cross(const LVec& a, const LVec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

LVec Unit(const LVec& a) { return a * (1.0L / std::sqrt(vkr_OracleDot(a, a))); }

void Project(long double& Lo, long double& Hi, const std::array<LVec, 8>& Corners, const LVec& L) {
  Lo = Hi = vkr_OracleDot(Corners[0], L);
  for (const LVec& c : Corners) {
    Lo = std::min(Lo, vkr_OracleDot(c, L));
    Hi = std::max(Hi, vkr_OracleDot(c, L));
  }
}

const LVec kWorld[3] = {LVec(1, 0, 0), LVec(0, 1, 0), LVec(0, 0, 1)};

// World axes, both boxes' axes and their cross products: the separating axes
// two boxes can have.
std::vector<LVec> CandidateAxes(const vkr_COracleBox& A, const vkr_COracleBox& B) {
  std::vector<LVec> Axes(kWorld, kWorld + 3);
  for (int i = 0; i < 3; ++i) {
    Axes.push_back(A.m_Axis[i]);
    Axes.push_back(B.m_Axis[i]);
    for (int j = 0; j < 3; ++j) {
      const LVec L = Cross(A.m_Axis[i], B.m_Axis[j]);
      // Nearly parallel edges give a cross product close to zero, whose direction is noise and
      // which Unit could not scale. For unit axes the bound on the squared length drops pairs
      // whose angle has a sine of 1e-10 or less.
      if (vkr_OracleDot(L, L) > 1e-20L) Axes.push_back(Unit(L));
    }
  }
  return Axes;
}

// Distance from Point to the segment From + t * Motion, t in [0, 1].
long double SegmentDistance(const LVec& Point, const LVec& From, const LVec& Motion) {
  const long double Len = vkr_OracleDot(Motion, Motion);
  // Len is the squared length, so the quotient is already a fraction of the motion. Without motion
  // t stays 0 and the distance is the one to From.
  long double t = Len > 0 ? vkr_OracleDot(Point - From, Motion) / Len : 0;
  t = std::min(1.0L, std::max(0.0L, t));
  const LVec D = Point - (From + Motion * t);
  return std::sqrt(vkr_OracleDot(D, D));
}

// Radius of the sphere around a box, rounded up generously.
long double BoxRadius(const vkr_COracleBox& Box) {
  // Rounding up keeps the early rejections in the sweeps from dropping a box that just touches;
  // the added constant covers a point box, which the factor would leave at 0.
  return std::sqrt(vkr_OracleDot(Box.m_Half, Box.m_Half)) * (1 + 1e-12L) + 1e-30L;
}

}  // namespace

LVec vkr_OracleVec(const vkr_CUtilVec3<float>& a) { return {a.x, a.y, a.z}; }

long double vkr_OracleDot(const LVec& a, const LVec& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

vkr_COracleBox vkr_COracleBox::FromEntry(const vkr_CUtilVec3<float>& Pos,
                                         const vkr_CUtilQuat<float>& Rot,
                                         const vkr_CUtilVec3<float>& Ext) {
  const vkr_CUtilQuat<long double> Q(Rot.x, Rot.y, Rot.z, Rot.w);
  const vkr_CUtilMat3<long double> R = GetRotMat(Q);
  const LVec Cols[3] = {{R.m00, R.m10, R.m20}, {R.m01, R.m11, R.m21}, {R.m02, R.m12, R.m22}};
  // Column length is the squared norm of the quaternion: the box's scale.
  vkr_COracleBox Box;
  Box.m_Cen = vkr_OracleVec(Pos);
  const long double Scale = std::sqrt(vkr_OracleDot(Cols[0], Cols[0]));
  // A zero quaternion has no directions to normalise, so the world axes stand in, and the zero
  // Scale then shrinks the box to a point.
  for (int i = 0; i < 3; ++i) Box.m_Axis[i] = Scale > 0 ? Cols[i] * (1.0L / Scale) : kWorld[i];
  Box.m_Half = CompAbs(vkr_OracleVec(Ext)) * Scale;
  return Box;
}

vkr_COracleBox vkr_COracleBox::FromAabb(const vkr_CUtilVec3<float>& Min,
                                        const vkr_CUtilVec3<float>& Max) {
  vkr_COracleBox Box;
  Box.m_Cen = (vkr_OracleVec(Min) + vkr_OracleVec(Max)) * 0.5L;
  for (int i = 0; i < 3; ++i) Box.m_Axis[i] = kWorld[i];
  Box.m_Half = (vkr_OracleVec(Max) - vkr_OracleVec(Min)) * 0.5L;
  return Box;
}

vkr_COracleBox vkr_COracleBox::Grown(long double By) const {
  vkr_COracleBox Box = *this;
  // A negative By shrinks the box, and the clamp flattens it rather than turning it inside out:
  // half extents 3, 1, 0 with By = -2 become 1, 0, 0.
  Box.m_Half = CompMax(m_Half + LVec(By), LVec(0));
  return Box;
}

std::array<LVec, 8> vkr_COracleBox::Corners() const {
  std::array<LVec, 8> Out;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the signs: i = 5 is the corner at +x, -y, +z in the box's axes.
    const long double s0 = i & 1 ? 1 : -1, s1 = i & 2 ? 1 : -1, s2 = i & 4 ? 1 : -1;
    Out[i] = m_Cen + m_Axis[0] * (s0 * m_Half.x) + m_Axis[1] * (s1 * m_Half.y) +
             m_Axis[2] * (s2 * m_Half.z);
  }
  return Out;
}

LVec vkr_COracleBox::Support(const LVec& Dir) const {
  const std::array<LVec, 8> All = Corners();
  return *std::max_element(All.begin(), All.end(), [&](const LVec& a, const LVec& b) {
    return vkr_OracleDot(a, Dir) < vkr_OracleDot(b, Dir);
  });
}

bool vkr_OracleContains(const vkr_COracleBox& Box, const LVec& Point) {
  return vkr_OracleOverlap(Box, vkr_COracleBox{Point, {kWorld[0], kWorld[1], kWorld[2]}, LVec(0)});
}

bool vkr_OracleOverlap(const vkr_COracleBox& A, const vkr_COracleBox& B) {
  const std::array<LVec, 8> Ca = A.Corners(), Cb = B.Corners();
  for (const LVec& L : CandidateAxes(A, B)) {
    long double LoA, HiA, LoB, HiB;
    Project(LoA, HiA, Ca, L);
    Project(LoB, HiB, Cb, L);
    // One axis with a gap proves the boxes apart. The comparisons are strict, so boxes that share
    // only a face or a point overlap, which vkr_OracleContains relies on for points on the
    // surface.
    if (HiA < LoB || HiB < LoA) return false;
  }
  return true;
}

long double vkr_OracleDistance(const vkr_COracleBox& Box, const LVec& Point) {
  // Outside distance per face pair, combined: exact for a box.
  const LVec D = Point - Box.m_Cen;
  const long double Half[3] = {Box.m_Half.x, Box.m_Half.y, Box.m_Half.z};
  long double Sq = 0;
  for (int i = 0; i < 3; ++i) {
    const long double Out = std::fabs(vkr_OracleDot(D, Box.m_Axis[i])) - Half[i];
    // Only axes on which the point lies beyond the faces count, so a point inside gives 0.
    // Excesses of 3, 4 and -1 give a distance of 5.
    if (Out > 0) Sq += Out * Out;
  }
  return std::sqrt(Sq);
}

std::optional<long double> vkr_OracleCast(const vkr_COracleBox& Box, const LVec& Origin,
                                          const LVec& Dir, long double MaxDist) {
  // Clip the parameter range against the six face planes N.x <= Offset.
  long double Lo = 0, Hi = MaxDist;
  const long double Half[3] = {Box.m_Half.x, Box.m_Half.y, Box.m_Half.z};
  for (int i = 0; i < 3; ++i) {
    for (long double Sign : {1.0L, -1.0L}) {
      const LVec N = Box.m_Axis[i] * Sign;
      const long double Offset = vkr_OracleDot(N, Box.m_Cen) + Half[i];
      const long double Start = vkr_OracleDot(N, Origin) - Offset;  // <= 0 inside
      const long double Rate = vkr_OracleDot(N, Dir);
      // Moving parallel to the face never changes the side, so starting outside it is a miss. A
      // zero Dir takes this branch for all faces and tests Origin alone.
      if (Rate == 0) {
        if (Start > 0) return std::nullopt;
      } else if (Rate > 0) {
        Hi = std::min(Hi, -Start / Rate);
      } else {
        // Faces approached from outside raise Lo, faces being left lower Hi. With half extents of
        // 1 at the origin, a ray from x = -5 along +x gets Lo = 4 and Hi = 6, and enters at 4.
        Lo = std::max(Lo, -Start / Rate);
      }
    }
  }
  if (Lo > Hi) return std::nullopt;
  return Lo;
}

std::optional<long double> vkr_OracleSweepSphere(const vkr_COracleBox& Box, const LVec& From,
                                                 const LVec& Motion, long double Radius) {
  auto Dist = [&](long double t) { return vkr_OracleDistance(Box, From + Motion * t); };
  if (Dist(0) <= Radius) return 0.0L;
  if (SegmentDistance(Box.m_Cen, From, Motion) > Radius + BoxRadius(Box)) return std::nullopt;
  // Golden-section search for the closest approach, then bisection for the
  // first time within Radius before it.
  const long double g = (std::sqrt(5.0L) - 1) / 2;
  long double Lo = 0, Hi = 1;
  for (int i = 0; i < 100; ++i) {
    const long double a = Hi - g * (Hi - Lo), b = Lo + g * (Hi - Lo);
    // The distance is convex in t, so the smaller of the two samples tells which end can be cut
    // off without losing the minimum.
    if (Dist(a) <= Dist(b)) {
      Hi = b;
    } else {
      Lo = a;
    }
  }
  long double Touch = (Lo + Hi) / 2;
  // The search only closes in on the end of the path, so a sphere that first touches at t = 1
  // needs this direct test.
  if (Dist(1) <= Dist(Touch)) Touch = 1;
  if (Dist(Touch) > Radius) return std::nullopt;
  // Out stays at a time outside Radius and Touch at one within it. Convexity leaves a single
  // crossing between them, and returning Touch gives a time that passed the test.
  long double Out = 0;
  for (int i = 0; i < 80; ++i) {
    const long double Mid = (Out + Touch) / 2;
    (Dist(Mid) <= Radius ? Touch : Out) = Mid;
  }
  return Touch;
}

std::optional<long double> vkr_OracleSweepBox(const vkr_COracleBox& Box,
                                              const vkr_COracleBox& Moving, const LVec& Motion) {
  if (SegmentDistance(Box.m_Cen, Moving.m_Cen, Motion) > BoxRadius(Box) + BoxRadius(Moving)) {
    return std::nullopt;
  }
  const std::array<LVec, 8> Cm = Moving.Corners(), Cb = Box.Corners();
  long double Lo = 0, Hi = 1;
  // The motion does not turn the box, so axes taken at the start hold for the whole path.
  for (const LVec& L : CandidateAxes(Moving, Box)) {
    long double LoM, HiM, LoB, HiB;
    Project(LoM, HiM, Cm, L);
    Project(LoB, HiB, Cb, L);
    // Overlap at t: LoM + t * v <= HiB and LoB <= HiM + t * v.
    const long double v = vkr_OracleDot(Motion, L);
    if (v == 0) {
      if (LoM > HiB || LoB > HiM) return std::nullopt;
    } else if (v > 0) {
      Hi = std::min(Hi, (HiB - LoM) / v);
      // Moving interval 0 to 1, box interval 3 to 5 and v = 4 give Lo = 0.5, while Hi stays 1
      // because 5 / 4 lies past the end. A negative v swaps the two bounds.
      Lo = std::max(Lo, (LoB - HiM) / v);
    } else {
      Lo = std::max(Lo, (HiB - LoM) / v);
      Hi = std::min(Hi, (LoB - HiM) / v);
    }
  }
  if (Lo > Hi) return std::nullopt;
  return Lo;
}

bool vkr_OracleCulled(const vkr_COracleBox& Box, const vkr_CEngJobsFrustum& Frustum) {
  const std::array<LVec, 8> Corners = Box.Corners();
  for (const vkr_CEngJobsPlane& P : Frustum.m_Planes) {
    const LVec N = vkr_OracleVec(P.m_Normal);
    // All corners must be outside the same plane, so a box outside the frustum but split among
    // several planes is not culled. A corner exactly on the plane also keeps the box.
    if (std::all_of(Corners.begin(), Corners.end(),
                    [&](const LVec& c) { return vkr_OracleDot(N, c) + P.m_Dist < 0; })) {
      return true;
    }
  }
  return false;
}
