// The entry box in double and the tree's float bounds of it.
#include <cmath>

#include "eng_jobs_geom.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_jobs/box.h"
#include "velkor/math/mat3.h"

using namespace vkr_eng_jobs_geom;

namespace {

// Below this squared norm the tree's float squares of the quaternion lose
// their precision to underflow, so its bounds no longer follow the rotation.
constexpr double kTinyNorm = 0x1p-100;

}  // namespace

void vkr_EngJobsCalcTreeBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                               const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                               const vkr_CUtilVec3<float>& Ext) {
  vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
}

vkr_CEngJobsBox vkr_CEngJobsBox::FromEntry(const vkr_CUtilVec3<float>& Pos,
                                           const vkr_CUtilQuat<float>& Rot,
                                           const vkr_CUtilVec3<float>& Ext) {
  // Squares of floats are exact in double and never overflow or underflow
  // there, so this is the box the quaternion means, to double rounding.
  const vkr_CUtilQuat<double> Q(Rot.x, Rot.y, Rot.z, Rot.w);
  const double Norm = ((Q.x * Q.x + Q.y * Q.y) + Q.z * Q.z) + Q.w * Q.w;
  if (Norm < kTinyNorm) {
    vkr_CUtilVec3<float> Min, Max;
    vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
    return FromBounds(ToDouble(Min), ToDouble(Max));
  }
  const vkr_CUtilMat3<double> R = GetRotMat(Q);
  const double Inv = 1.0 / Norm;
  vkr_CEngJobsBox Box;
  Box.m_Cen = ToDouble(Pos);
  Box.m_Axis[0] = Vec(R.m00, R.m10, R.m20) * Inv;
  Box.m_Axis[1] = Vec(R.m01, R.m11, R.m21) * Inv;
  Box.m_Axis[2] = Vec(R.m02, R.m12, R.m22) * Inv;
  Box.m_Half = CompAbs(ToDouble(Ext)) * Norm;
  return Box;
}

vkr_CEngJobsBox vkr_CEngJobsBox::FromBounds(const vkr_CUtilVec3<double>& Min,
                                            const vkr_CUtilVec3<double>& Max) {
  vkr_CEngJobsBox Box;
  Box.m_Cen = (Min + Max) * 0.5;
  Box.m_Axis[0] = Vec(1.0, 0.0, 0.0);
  Box.m_Axis[1] = Vec(0.0, 1.0, 0.0);
  Box.m_Axis[2] = Vec(0.0, 0.0, 1.0);
  Box.m_Half = (Max - Min) * 0.5;
  return Box;
}

namespace vkr_eng_jobs_geom {

vkr_CEngJobsBounds EnclosingBounds(const vkr_CEngJobsBox& Box) {
  const Vec Half(
      std::fabs(Box.m_Axis[0].x) * Box.m_Half.x + std::fabs(Box.m_Axis[1].x) * Box.m_Half.y +
          std::fabs(Box.m_Axis[2].x) * Box.m_Half.z,
      std::fabs(Box.m_Axis[0].y) * Box.m_Half.x + std::fabs(Box.m_Axis[1].y) * Box.m_Half.y +
          std::fabs(Box.m_Axis[2].y) * Box.m_Half.z,
      std::fabs(Box.m_Axis[0].z) * Box.m_Half.x + std::fabs(Box.m_Axis[1].z) * Box.m_Half.y +
          std::fabs(Box.m_Axis[2].z) * Box.m_Half.z);
  // A relative 2^-40 covers the rounding of these few operations many times.
  // Every axis takes all of the centre and the extents: the allowance of a
  // test in a turned box's frame moves along all axes at once.
  const Vec Sum = CompAbs(Box.m_Cen) + Half;
  const Vec Pad(0x1p-40 * ((Sum.x + Sum.y) + Sum.z));
  return {Box.m_Cen - Half - Pad, Box.m_Cen + Half + Pad};
}

double CalcOffAxis(const vkr_CEngJobsBox& Box) {
  const Vec* const A = Box.m_Axis;
  return ((std::fabs(A[0].y) + std::fabs(A[0].z)) + (std::fabs(A[1].x) + std::fabs(A[1].z))) +
         (std::fabs(A[2].x) + std::fabs(A[2].y));
}

double CalcAxisRoundOff(const vkr_CEngJobsBox& Box) {
  return 0x1p-46 * CalcOffAxis(Box) * ((Box.m_Half.x + Box.m_Half.y) + Box.m_Half.z);
}

namespace {

float RoundDown(double a) {
  const float f = static_cast<float>(a);
  return double(f) > a ? std::nextafter(f, -HUGE_VALF) : f;
}

}  // namespace

float RoundUp(double a) {
  const float f = static_cast<float>(a);
  return double(f) < a ? std::nextafter(f, HUGE_VALF) : f;
}

void OutwardBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                   const vkr_CEngJobsBounds& Bounds) {
  Min = {RoundDown(Bounds.m_Min.x), RoundDown(Bounds.m_Min.y), RoundDown(Bounds.m_Min.z)};
  Max = {RoundUp(Bounds.m_Max.x), RoundUp(Bounds.m_Max.y), RoundUp(Bounds.m_Max.z)};
}

void InwardBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                  const vkr_CEngJobsBounds& Bounds) {
  Min = {RoundUp(Bounds.m_Min.x), RoundUp(Bounds.m_Min.y), RoundUp(Bounds.m_Min.z)};
  Max = {RoundDown(Bounds.m_Max.x), RoundDown(Bounds.m_Max.y), RoundDown(Bounds.m_Max.z)};
}

}  // namespace vkr_eng_jobs_geom
