// The bound margin for the tree's float rounding and the gate that keeps box
// tests inside the bound tests.
#include <cmath>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/query_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

// The tree's bounds of a box are Pos -/+ E in float. Rounding Pos -/+ E moves
// a corner by at most 2^-24 of its magnitude; E itself, summed from the float
// rotation matrix, is off by at most about 12 * 2^-24 of the box's largest
// edge (the matrix entries carry an error relative to the quaternion's
// squared norm, not to themselves). The margin is several times both, plus a
// floor for boxes in the subnormal range. Each term grows with the bounds, so
// widening keeps containment: larger bounds stay larger once widened.
constexpr double kMarginCoord = 0x1p-21;
constexpr double kMarginEdge = 0x1p-17;
constexpr double kMarginFloor = 0x1p-126;

vkr_CEngJobsBounds Widen(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max,
                         double Scale) {
  const Vec Lo = ToDouble(Min), Hi = ToDouble(Max);
  const double Edge = vkr_UtilMax(GetMaxComp(Hi - Lo), 0.0);
  const double Common = kMarginFloor + kMarginEdge * Edge;
  const Vec Mag = CompMax(CompAbs(Lo), CompAbs(Hi));
  const Vec Pad = (Mag * kMarginCoord + Vec(Common)) * Scale;
  return {Lo - Pad, Hi + Pad};
}

}  // namespace

vkr_CEngJobsBounds vkr_CEngJobsQueryJob::WidenBounds(const vkr_CUtilVec3<float>& Min,
                                                     const vkr_CUtilVec3<float>& Max) {
  return Widen(Min, Max, 1.0);
}

bool vkr_CEngJobsQueryJob::PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                                       const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) {
  return true;
}

bool vkr_CEngJobsQueryJob::CheckBound(const void*, const vkr_CUtilVec3<float>& BoundMin,
                                      const vkr_CUtilVec3<float>& BoundMax) {
  return !m_WantsNothing && OverlapsBounds(Widen(BoundMin, BoundMax, 1.0));
}

bool vkr_CEngJobsQueryJob::CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                                    const vkr_CUtilQuat<float>& Rot,
                                    const vkr_CUtilVec3<float>& Ext) {
  if (m_WantsNothing) return false;
  // The walk checks an accepted box's tree bounds, widened by 0.001 and then
  // by the full margin, with CheckBound. Passing them here with half the
  // margin first makes that check pass by monotonicity, even if this
  // recomputation of the bounds differed from the tree's by a rounding step.
  vkr_CUtilVec3<float> Min, Max;
  vkr_EngJobsCalcTreeBounds(Min, Max, Pos, Rot, Ext);
  if (!OverlapsBounds(Widen(Min, Max, 0.5))) return false;
  return OverlapsBox(Entry, vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext));
}
