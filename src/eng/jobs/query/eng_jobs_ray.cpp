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

// Narrows [Lo, Hi] to the part of the line Origin + t * Dir between the
// planes at Min and Max of one axis; false when nothing is left. The
// products and quotients only grow as Min falls or Max rises, so wider slabs
// never give a later entry.
inline bool ClipSlab(double& Lo, double& Hi, double Origin, double Dir, double Min, double Max) {
  if (Dir == 0.0) return Min <= Origin && Origin <= Max;
  double T1 = (Min - Origin) / Dir, T2 = (Max - Origin) / Dir;
  if (T1 > T2) std::swap(T1, T2);
  if (T1 > Lo) Lo = T1;
  if (T2 < Hi) Hi = T2;
  return Lo <= Hi;
}

// Narrows [Lo, Hi] to the t with t * Rate <= Bound; false when nothing is
// left.
inline bool ClipBelow(double& Lo, double& Hi, double Rate, double Bound) {
  if (Rate > 0.0) {
    const double t = Bound / Rate;
    if (t < Hi) Hi = t;
  } else if (Rate < 0.0) {
    const double t = Bound / Rate;
    if (t > Lo) Lo = t;
  } else if (Bound < 0.0) {
    return false;
  }
  return Lo <= Hi;
}

// Narrows [Lo, Hi] to the part of the line Origin + t * Dir within the slab
// [Min - Grow * t, Max + Grow * t] of one axis, which widens along the ray
// (Grow at least 0); false when nothing is left. The quotients only grow as
// Min falls or Max rises, so wider slabs never give a later entry.
inline bool ClipGrowingSlab(double& Lo, double& Hi, double Origin, double Dir, double Min,
                            double Max, double Grow) {
  return ClipBelow(Lo, Hi, Dir - Grow, Max - Origin) &&
         ClipBelow(Lo, Hi, -Dir - Grow, Origin - Min);
}

// Narrows [Lo, Hi] to the part of the line S + t * V (in a box's frame)
// within the box of half extents Half, each grown by Grow0[i] + Grow1[i] * t.
inline bool ClipBox(double& Lo, double& Hi, const double (&S)[3], const double (&V)[3],
                    const double (&Half)[3], const double (&Grow0)[3], const double (&Grow1)[3]) {
  for (int i = 0; i < 3; ++i) {
    const double Touch = Half[i] + Grow0[i];
    if (!ClipGrowingSlab(Lo, Hi, S[i], V[i], -Touch, Touch, Grow1[i])) return false;
  }
  return true;
}

double SumAbs(const Vec& v) { return (std::fabs(v.x) + std::fabs(v.y)) + std::fabs(v.z); }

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
  // A zero direction component stays at the origin even for an endless ray.
  auto AlongTo = [&](double d) { return d == 0.0 ? 0.0 : d * m_MaxDist; };
  m_Along = Vec(AlongTo(m_Dir.x), AlongTo(m_Dir.y), AlongTo(m_Dir.z));
}

bool vkr_CEngJobsRayCast::Enter(double& Dist, const vkr_CEngJobsBounds& Bounds,
                                double Limit) const {
  double Lo = 0.0, Hi = Limit < m_MaxDist ? Limit : m_MaxDist;
  if (std::isinf(Hi)) {
    if (!ClipGrowingSlab(Lo, Hi, m_Origin.x, m_Dir.x, Bounds.m_Min.x, Bounds.m_Max.x,
                         kRoomPerDist) ||
        !ClipGrowingSlab(Lo, Hi, m_Origin.y, m_Dir.y, Bounds.m_Min.y, Bounds.m_Max.y,
                         kRoomPerDist) ||
        !ClipGrowingSlab(Lo, Hi, m_Origin.z, m_Dir.z, Bounds.m_Min.z, Bounds.m_Max.z,
                         kRoomPerDist)) {
      return false;
    }
  } else {
    // Over a finite part of the ray, slabs widened by the room at its end
    // hold the growing ones, and cost less.
    const Vec Room(kRoomPerDist * Hi);
    const Vec Min = Bounds.m_Min - Room, Max = Bounds.m_Max + Room;
    if (!ClipSlab(Lo, Hi, m_Origin.x, m_Dir.x, Min.x, Max.x) ||
        !ClipSlab(Lo, Hi, m_Origin.y, m_Dir.y, Min.y, Max.y) ||
        !ClipSlab(Lo, Hi, m_Origin.z, m_Dir.z, Min.z, Max.z)) {
      return false;
    }
  }
  Dist = Lo;
  return true;
}

bool vkr_CEngJobsRayCast::MeetsAlongWorldAxes(const vkr_CEngJobsBox& Box) const {
  // The box's centre beyond the ray's origin and beyond its far end, and
  // how far the box reaches along each axis.
  const Vec* const A = Box.m_Axis;
  const Vec Reach =
      CompAbs(A[0]) * Box.m_Half.x + CompAbs(A[1]) * Box.m_Half.y + CompAbs(A[2]) * Box.m_Half.z;
  const Vec ToOrigin = Box.m_Cen - m_Origin, ToEnd = ToOrigin - m_Along;
  const double R[3] = {Reach.x, Reach.y, Reach.z};
  const double O[3] = {ToOrigin.x, ToOrigin.y, ToOrigin.z}, E[3] = {ToEnd.x, ToEnd.y, ToEnd.z};
  const double Along[3] = {m_Along.x, m_Along.y, m_Along.z};
  double AxisRoundOff = -1.0;  // worked out when a comparison comes close
  for (int k = 0; k < 3; ++k) {
    const bool Above = O[k] > R[k] && E[k] > R[k];
    const bool Below = O[k] < -R[k] && E[k] < -R[k];
    if (!Above && !Below) continue;
    // Each with the rounding of its terms; an endless ray has no far end.
    if (AxisRoundOff < 0.0) AxisRoundOff = CalcAxisRoundOff(Box);
    const double AtOrigin = R[k] + (AxisRoundOff + kRoundRel * (std::fabs(O[k]) + R[k]));
    const double AtEnd =
        std::isinf(Along[k]) ? AtOrigin : AtOrigin + kRoundRel * std::fabs(Along[k]);
    if (Above ? O[k] > AtOrigin && E[k] > AtEnd : O[k] < -AtOrigin && E[k] < -AtEnd) {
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
  double S[3], V[3];  // each worked out as the first test reaches its axis
  const double End = Limit < m_MaxDist ? Limit : m_MaxDist;
  // First against a bound of every axis's allowance, from the 1-norms of the
  // offset and the half extents (each axis's terms are parts of them, the
  // axes' rounding at most 2^-43 of the extents) and the unit direction:
  // most boxes tested, the ray misses by more. Over a finite part of the ray
  // the growing allowance is held by the one at its end.
  const double SumHalf = (Half[0] + Half[1]) + Half[2];
  const double Room = 2 * kRoundRel * (SumAbs(D) + SumHalf) + 0x1p-43 * SumHalf;
  const bool Endless = std::isinf(End);
  const double Wide = Endless ? Room : Room + 2 * kRoundRel * End;
  double Lo = 0.0, Hi = End;
  for (int i = 0; i < 3; ++i) {
    S[i] = Dot(D, Box.m_Axis[i]);
    V[i] = Dot(m_Dir, Box.m_Axis[i]);
    const double Touch = Half[i] + Wide;
    if (Endless ? !ClipGrowingSlab(Lo, Hi, S[i], V[i], -Touch, Touch, 2 * kRoundRel)
                : !ClipSlab(Lo, Hi, S[i], V[i], -Touch, Touch)) {
      return false;
    }
  }
  // Where the ray reaches the box itself, the entry is that of the box,
  // which does not depend on Limit.
  Lo = 0.0;
  Hi = m_MaxDist;
  bool Reaches = true;
  for (int i = 0; i < 3 && Reaches; ++i) Reaches = ClipSlab(Lo, Hi, S[i], V[i], -Half[i], Half[i]);
  if (Reaches) {
    if (Lo > End || !MeetsAlongWorldAxes(Box)) return false;
    Dist = Lo;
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
