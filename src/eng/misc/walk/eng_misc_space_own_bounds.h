// Where the bounds of an entry's own box lie with respect to a reach, for the
// reach walk of the space, which keeps only the bounds of an entry's whole
// subtree. The bounds are those the space computes (vkr_EngSpaceCalcBoxBounds
// of velkor/eng_interf/space_bounds.h), so the answer is the comparison of
// exactly those; two shortcuts give it without the rotation matrix:
// - an axis-aligned box (rotation (0, 0, 0, +-1)) has the half extent |Ext|
//   to the bit: the matrix is the identity, whose zeros times the finite
//   extent add nothing;
// - a turned box lies inside the cube about its centre of half edge
//   vkr_EngMiscCalcOwnHalfBound, so where that cube is far from the reach the
//   box's bounds are too, and the comparison finds them clear first thing.
#pragma once

#include <cmath>

#include "velkor/eng_interf/space_bounds.h"
#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"
#include "walk/eng_misc_space_reach_compare.h"

/// A half extent at least that of vkr_EngSpaceCalcBoxHalf(Rot, Ext) on every
/// axis, about |Rot|^2 times the length of Ext; false, with no bound, for a
/// rotation whose squared norm (in float) is not within [1/2, 2]. Ext must be
/// finite, as an inserted entry's is; the bound is infinite where the box's
/// may be.
///
/// Why it holds, with n = |Rot|^2 and u = 2^-24: the matrix GetRotMat computes
/// is n times a rotation, each entry off by at most 5 u n (two or three
/// squares or products of at most n and as many sums, each rounding by u of
/// at most n; the underflow of a tiny component is far below that for n >=
/// 1/2). A row of a rotation is a unit vector, so each half extent, the three
/// products |M_ij| |Ext_j| summed in float, is at most (1 + u)^3 (n |Ext|_2 +
/// 5 u n |Ext|_1) + 3 * 2^-150 <= n |Ext|_2 (1 + 12 u) + 2^-148. The float n
/// and |Ext|_2 below lie at most 5 u and 3 u under theirs, less 2^-74 where
/// tiny extents underflow their squares, so their product widened by 2^-10
/// and 2^-64 covers that bound many times over. n is finite, so the bound is
/// never NaN; where a half extent overflows, so does the length.
inline bool vkr_EngMiscCalcOwnHalfBound(float& Half, const vkr_CUtilQuat<float>& Rot,
                                        const vkr_CUtilVec3<float>& Ext) {
  const float Norm = ((Rot.x * Rot.x + Rot.y * Rot.y) + Rot.z * Rot.z) + Rot.w * Rot.w;
  if (!(Norm >= 0.5f && Norm <= 2.0f)) return false;
  const float Length = std::sqrt((Ext.x * Ext.x + Ext.y * Ext.y) + Ext.z * Ext.z);
  Half = Norm * Length * (1.0f + 0x1p-10f) + 0x1p-64f;
  return true;
}

/// The bounds of the own box Pos, Rot, Ext as the space computes them, Min
/// and Max side by side as the comparisons read them; false, leaving them
/// unset, where they are far from the reach of Near (set with bounds that hold
/// the box), as its IsFar would find them. A float must follow Pos in memory.
inline bool vkr_EngMiscCalcOwnBoundsNear(vkr_CUtilVec3<float> (&Bounds)[2],
                                         const vkr_CEngMiscReachNear& Near,
                                         const vkr_CUtilVec3<float>& Pos,
                                         const vkr_CUtilQuat<float>& Rot,
                                         const vkr_CUtilVec3<float>& Ext) {
  if (vkr_CEngMiscReachAligned::IsAligned(Rot)) {
    const vkr_CUtilVec3<float> Half = CompAbs(Ext);
    Bounds[0] = Pos - Half;
    Bounds[1] = Pos + Half;
    return true;
  }
  // Rounding is monotone, so Pos -/+ Cube lie outside the box's bounds, and
  // IsFar of bounds is of all bounds inside them.
  float Cube = 0.0f;
  if (vkr_EngMiscCalcOwnHalfBound(Cube, Rot, Ext) && Near.IsFarCube(Pos, Cube)) return false;
  vkr_EngSpaceCalcBoxBounds(Bounds[0], Bounds[1], Pos, Rot, Ext);
  return true;
}
