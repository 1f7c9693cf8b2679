// The ray as a cast: its slab tests and the bounds around it.
#include <cmath>
#include <utility>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/ray_jobs.h"

using namespace vkr_eng_jobs_geom;

namespace {

// The room the bounds tests and the reach leave for the touching allowance
// of the boxes inside, per unit of distance along the ray: a box's allowance
// (see Enter) moves its touching points off its own bounds by at most
// 2^-45 of the distance at which the ray touches it, plus amounts of its own
// size that the margin of every bounds covers (see query_job.h).
constexpr double kRoomPerDist = 0x1p-44;

// Narrows [Lo, Hi] to the t with t * Rate <= Bound; false when nothing is
// left.
bool ClipBelow(double& Lo, double& Hi, double Rate, double Bound) {
  if (Rate > 0.0) {
    Hi = std::fmin(Hi, Bound / Rate);
  } else if (Rate < 0.0) {
    Lo = std::fmax(Lo, Bound / Rate);
  } else if (Bound < 0.0) {
    return false;
  }
  return Lo <= Hi;
}

// Narrows [Lo, Hi] to the part of the line Origin + t * Dir within the slab
// [Min - Grow * t, Max + Grow * t] of one axis, which widens along the ray
// (Grow at least 0); false when nothing is left. The quotients only grow as
// Min falls or Max rises, so wider slabs never give a later entry.
bool ClipGrowingSlab(double& Lo, double& Hi, double Origin, double Dir, double Min, double Max,
                     double Grow) {
  return ClipBelow(Lo, Hi, Dir - Grow, Max - Origin) &&
         ClipBelow(Lo, Hi, -Dir - Grow, Origin - Min);
}

// Narrows [Lo, Hi] to the part of the line S + t * V (in a box's frame)
// within the box of half extents Half, each grown by Grow0[i] + Grow1[i] * t.
bool ClipBox(double& Lo, double& Hi, const double (&S)[3], const double (&V)[3],
             const double (&Half)[3], const double (&Grow0)[3], const double (&Grow1)[3]) {
  for (int i = 0; i < 3; ++i) {
    const double Touch = Half[i] + Grow0[i];
    if (!ClipGrowingSlab(Lo, Hi, S[i], V[i], -Touch, Touch, Grow1[i])) return false;
  }
  return true;
}

double SumAbs(const Vec& v) { return (std::fabs(v.x) + std::fabs(v.y)) + std::fabs(v.z); }

double Comp(const Vec& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

}  // namespace

vkr_CEngJobsRay vkr_CEngJobsRay::FromSegment(const vkr_CUtilVec3<float>& From,
                                             const vkr_CUtilVec3<float>& To) {
  const vkr_CUtilVec3<float> Dir = To - From;
  const double Length = std::sqrt(Dot(ToDouble(Dir), ToDouble(Dir)));
  // Rounded up, so that a box touched only at To is still hit.
  float MaxDist = static_cast<float>(Length);
  if (MaxDist < Length) MaxDist = std::nextafter(MaxDist, HUGE_VALF);
  return {From, Dir, MaxDist, true, To};
}

vkr_CEngJobsRayCast::vkr_CEngJobsRayCast(const vkr_CEngJobsRay& Ray)
    : m_Origin(ToDouble(Ray.m_Origin)),
      m_Dir(0.0),
      m_MaxDist(Ray.m_MaxDist),
      m_Valid(IsFinite(Ray.m_Origin) && IsFinite(Ray.m_Dir) && Ray.m_MaxDist >= 0.0f &&
              (!Ray.m_IsSegment || IsFinite(Ray.m_To))) {
  // A segment aims at its end itself, which m_Dir only rounds to float: the
  // difference of two floats is exact in double.
  const Vec Dir = Ray.m_IsSegment ? ToDouble(Ray.m_To) - m_Origin : ToDouble(Ray.m_Dir);
  const double Length = std::sqrt(Dot(Dir, Dir));
  if (Length > 0.0) m_Dir = Dir * (1.0 / Length);
  if (Ray.m_IsSegment) m_MaxDist = std::fmin(m_MaxDist, Length);
}

bool vkr_CEngJobsRayCast::Enter(double& Dist, const vkr_CEngJobsBounds& Bounds,
                                double Limit) const {
  double Lo = 0.0, Hi = Limit < m_MaxDist ? Limit : m_MaxDist;
  if (!ClipGrowingSlab(Lo, Hi, m_Origin.x, m_Dir.x, Bounds.m_Min.x, Bounds.m_Max.x, kRoomPerDist) ||
      !ClipGrowingSlab(Lo, Hi, m_Origin.y, m_Dir.y, Bounds.m_Min.y, Bounds.m_Max.y, kRoomPerDist) ||
      !ClipGrowingSlab(Lo, Hi, m_Origin.z, m_Dir.z, Bounds.m_Min.z, Bounds.m_Max.z, kRoomPerDist)) {
    return false;
  }
  Dist = Lo;
  return true;
}

bool vkr_CEngJobsRayCast::MeetsAlongWorldAxes(const vkr_CEngJobsBox& Box) const {
  const Vec* const A = Box.m_Axis;
  double AxisRoundOff = -1.0;  // worked out when a comparison comes close
  for (int k = 0; k < 3; ++k) {
    const double Reach = Box.m_Half.x * std::fabs(Comp(A[0], k)) +
                         Box.m_Half.y * std::fabs(Comp(A[1], k)) +
                         Box.m_Half.z * std::fabs(Comp(A[2], k));
    // The box's centre beyond the ray's origin and beyond its far end (the
    // origin again along an axis the ray does not move on, no end at all for
    // an endless ray), each with the rounding of its terms.
    const double Dir = Comp(m_Dir, k);
    const double Along = Dir == 0.0 ? 0.0 : m_MaxDist * Dir;
    const double ToOrigin = Comp(Box.m_Cen, k) - Comp(m_Origin, k);
    const double ToEnd = ToOrigin - Along;
    const bool Above = ToOrigin > Reach && ToEnd > Reach;
    const bool Below = ToOrigin < -Reach && ToEnd < -Reach;
    if (!Above && !Below) continue;
    if (AxisRoundOff < 0.0) AxisRoundOff = CalcAxisRoundOff(Box);
    const double AtOrigin = Reach + (AxisRoundOff + kRoundRel * (std::fabs(ToOrigin) + Reach));
    const double AtEnd = std::isinf(Along) ? AtOrigin : AtOrigin + kRoundRel * std::fabs(Along);
    if (Above ? ToOrigin > AtOrigin && ToEnd > AtEnd : ToOrigin < -AtOrigin && ToEnd < -AtEnd) {
      return false;
    }
  }
  return true;
}

bool vkr_CEngJobsRayCast::Enter(double& Dist, const vkr_CEngJobsBox& Box, double Limit) const {
  // In the box's frame the ray is S + t * V. Along each axis the ray touches
  // the box within the rounding of its position there: that of S's terms and
  // of the box's size and axes, plus that of V's terms times t, so the slab
  // of the box widens along the ray.
  const Vec D = m_Origin - Box.m_Cen;
  const double Half[3] = {Box.m_Half.x, Box.m_Half.y, Box.m_Half.z};
  double S[3], V[3];
  for (int i = 0; i < 3; ++i) {
    S[i] = Dot(D, Box.m_Axis[i]);
    V[i] = Dot(m_Dir, Box.m_Axis[i]);
  }
  const double End = Limit < m_MaxDist ? Limit : m_MaxDist;
  // First against a bound of every axis's allowance, from the 1-norms of the
  // offset and the half extents (each axis's terms are parts of them, the
  // axes' rounding at most 2^-43 of the extents) and the unit direction:
  // most boxes the ray misses, it misses by more.
  const double SumHalf = (Half[0] + Half[1]) + Half[2];
  const double Room0 = 2 * kRoundRel * (SumAbs(D) + SumHalf) + 0x1p-43 * SumHalf;
  const double Room[3] = {Room0, Room0, Room0},
               Grow[3] = {2 * kRoundRel, 2 * kRoundRel, 2 * kRoundRel};
  double Lo = 0.0, Hi = End;
  if (!ClipBox(Lo, Hi, S, V, Half, Room, Grow)) return false;
  // Where the ray reaches the box itself, the entry is that of the box,
  // which does not depend on Limit.
  const double None[3] = {0.0, 0.0, 0.0};
  double ExactLo = 0.0, ExactHi = m_MaxDist;
  if (ClipBox(ExactLo, ExactHi, S, V, Half, None, None)) {
    if (ExactLo > End || !MeetsAlongWorldAxes(Box)) return false;
    Dist = ExactLo;
    return true;
  }
  // Else the entry into the allowance of each axis itself.
  if (!MeetsAlongWorldAxes(Box)) return false;
  const Vec AbsD = CompAbs(D), AbsDir = CompAbs(m_Dir);
  const double AxisRoundOff = CalcAxisRoundOff(Box);
  double Touch[3], Along[3];
  for (int i = 0; i < 3; ++i) {
    const Vec AbsAxis = CompAbs(Box.m_Axis[i]);
    Touch[i] = AxisRoundOff + kRoundRel * (Dot(AbsD, AbsAxis) + Half[i]);
    Along[i] = kRoundRel * Dot(AbsDir, AbsAxis);
  }
  Lo = 0.0;
  Hi = End;
  if (!ClipBox(Lo, Hi, S, V, Half, Touch, Along)) return false;
  Dist = Lo;
  return true;
}

void vkr_CEngJobsRayCast::CalcReach(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                                    double Dist) const {
  const double Reach = Dist < m_MaxDist ? Dist : m_MaxDist;
  // A zero direction component stays at the origin even for an endless ray.
  auto End = [&](double Origin, double Dir) { return Dir == 0.0 ? Origin : Origin + Dir * Reach; };
  const Vec Far(End(m_Origin.x, m_Dir.x), End(m_Origin.y, m_Dir.y), End(m_Origin.z, m_Dir.z));
  Vec Lo = m_Origin;
  CompSetMin(Lo, Far);
  // Room for the boxes' touching allowance up to Reach. Off the ray's
  // origin, and along an axis it does not move on, the world-axis test of
  // Enter holds each box to its own rounding, so an endless ray needs none.
  const Vec Room(std::isinf(Reach) ? 0.0 : kRoomPerDist * Reach);
  OutwardBounds(Min, Max, {Lo - Room, CompMax(m_Origin, Far) + Room});
}
