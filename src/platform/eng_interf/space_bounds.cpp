#include "velkor/eng_interf/space_bounds.h"

#include <cmath>

#include "velkor/math/mat3.h"

vkr_CUtilVec3<float> vkr_EngSpaceCalcBoxHalf(const vkr_CUtilQuat<float>& Rot,
                                             const vkr_CUtilVec3<float>& Ext) {
  // A negative half extent describes the same box as its absolute value.
  vkr_CUtilVec3<float> Half = CompAbs(GetRotMat(Rot)) * CompAbs(Ext);
  // Huge quaternions overflow the squares and a diagonal becomes inf - inf.
  // An infinite extent still encloses the box, so a job's box test decides.
  if (Half.x != Half.x) Half.x = HUGE_VALF;
  if (Half.y != Half.y) Half.y = HUGE_VALF;
  if (Half.z != Half.z) Half.z = HUGE_VALF;
  return Half;
}

void vkr_EngSpaceCalcBoxBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                               const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                               const vkr_CUtilVec3<float>& Ext) {
  const vkr_CUtilVec3<float> Half = vkr_EngSpaceCalcBoxHalf(Rot, Ext);
  Min = Pos - Half;
  Max = Pos + Half;
}
