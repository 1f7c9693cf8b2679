// The ray as a cast: its slab tests and the bounds around it.
#include <cmath>
#include <utility>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/ray_jobs.h"

using namespace vkr_eng_jobs_geom;

namespace {

// Narrows [Lo, Hi] to the part of the line Origin + t * Dir between the
// planes at Min and Max of one axis; false when nothing is left. The
// products and quotients only grow as Min falls or Max rises, so wider slabs
// never give a later entry.
bool ClipSlab(double& Lo, double& Hi, double Origin, double Dir, double Min, double Max) {
  if (Dir == 0.0) return Min <= Origin && Origin <= Max;
  double T1 = (Min - Origin) / Dir, T2 = (Max - Origin) / Dir;
  if (T1 > T2) std::swap(T1, T2);
  if (T1 > Lo) Lo = T1;
  if (T2 < Hi) Hi = T2;
  return Lo <= Hi;
}

}  // namespace

vkr_CEngJobsRay vkr_CEngJobsRay::FromSegment(const vkr_CUtilVec3<float>& From,
                                             const vkr_CUtilVec3<float>& To) {
  const vkr_CUtilVec3<float> Dir = To - From;
  const double Length = std::sqrt(Dot(ToDouble(Dir), ToDouble(Dir)));
  // Rounded up, so that a box touched only at To is still hit.
  float MaxDist = static_cast<float>(Length);
  if (MaxDist < Length) MaxDist = std::nextafter(MaxDist, HUGE_VALF);
  return {From, Dir, MaxDist};
}

vkr_CEngJobsRayCast::vkr_CEngJobsRayCast(const vkr_CEngJobsRay& Ray)
    : m_Origin(ToDouble(Ray.m_Origin)),
      m_Dir(0.0),
      m_MaxDist(Ray.m_MaxDist),
      m_Valid(IsFinite(Ray.m_Origin) && IsFinite(Ray.m_Dir) && Ray.m_MaxDist >= 0.0f) {
  const Vec Dir = ToDouble(Ray.m_Dir);
  const double Length = std::sqrt(Dot(Dir, Dir));
  if (Length > 0.0) m_Dir = Dir * (1.0 / Length);
}

bool vkr_CEngJobsRayCast::Enter(double& Dist, const vkr_CEngJobsBounds& Bounds,
                                double Limit) const {
  double Lo = 0.0, Hi = Limit < m_MaxDist ? Limit : m_MaxDist;
  if (!ClipSlab(Lo, Hi, m_Origin.x, m_Dir.x, Bounds.m_Min.x, Bounds.m_Max.x) ||
      !ClipSlab(Lo, Hi, m_Origin.y, m_Dir.y, Bounds.m_Min.y, Bounds.m_Max.y) ||
      !ClipSlab(Lo, Hi, m_Origin.z, m_Dir.z, Bounds.m_Min.z, Bounds.m_Max.z)) {
    return false;
  }
  Dist = Lo;
  return true;
}

bool vkr_CEngJobsRayCast::Enter(double& Dist, const vkr_CEngJobsBox& Box, double Limit) const {
  double Lo = 0.0, Hi = Limit < m_MaxDist ? Limit : m_MaxDist;
  const Vec D = m_Origin - Box.m_Cen;
  const double Half[3] = {Box.m_Half.x, Box.m_Half.y, Box.m_Half.z};
  for (int i = 0; i < 3; ++i) {
    const Vec& Axis = Box.m_Axis[i];
    if (!ClipSlab(Lo, Hi, Dot(D, Axis), Dot(m_Dir, Axis), -Half[i], Half[i])) return false;
  }
  Dist = Lo;
  return true;
}

void vkr_CEngJobsRayCast::CalcReach(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                                    double Dist) const {
  const double Reach = Dist < m_MaxDist ? Dist : m_MaxDist;
  // A zero direction component stays at the origin even for an endless ray.
  auto End = [&](double Origin, double Dir) { return Dir == 0.0 ? Origin : Origin + Dir * Reach; };
  const Vec Far(End(m_Origin.x, m_Dir.x), End(m_Origin.y, m_Dir.y), End(m_Origin.z, m_Dir.z));
  const Vec Lo(std::fmin(m_Origin.x, Far.x), std::fmin(m_Origin.y, Far.y),
               std::fmin(m_Origin.z, Far.z));
  OutwardBounds(Min, Max, {Lo, CompMax(m_Origin, Far)});
}
