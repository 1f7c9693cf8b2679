// velkor/eng_interf/space_bounds.h - the arithmetic a space and its jobs must
// agree on to the bit.
//
// A space keeps float bounds for every entry: Pos -/+ |GetRotMat(Rot)| * |Ext|,
// evaluated in float in exactly the order below, a NaN half extent (from a
// quaternion whose squares overflow) made infinite. Bounds of a record with
// nothing below are the empty bounds, Min = +vkr_EngSpaceEmptyBound and
// Max = -vkr_EngSpaceEmptyBound. The walk checks every accepted entry once
// more against its bounds widened by vkr_EngSpaceCheckMargin.
//
// The functions are compiled once, here, so a space, the jobs and a host
// built with other floating-point flags all get the same bits.
#pragma once

#include "velkor/eng_interf/space.h"
#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"

/// The coordinate of empty bounds: the largest finite float.
inline constexpr float vkr_EngSpaceEmptyBound = 3.4028235e38f;

/// How far the walk widens an accepted entry's bounds before asking the job's
/// CheckBound about them once more.
inline constexpr float vkr_EngSpaceCheckMargin = 0.001f;

/// The margin of bounds Min..Max on axis i, enough for the rounding of a
/// space's float bounds:
///   vkr_EngSpaceReachCoord * max(|Min.i|, |Max.i|)
///     + vkr_EngSpaceReachEdge * (largest Max.j - Min.j) + vkr_EngSpaceReachFloor.
/// EnumReach drops only bounds that stay apart from a reach on some axis by
/// more than it (see vkr_CEngSpaceReach); a job's own reach test, which must
/// keep within three quarters of it, uses half of each term.
inline constexpr float vkr_EngSpaceReachCoord = 0x1p-20f;
inline constexpr float vkr_EngSpaceReachEdge = 0x1p-16f;
inline constexpr float vkr_EngSpaceReachFloor = 0x1p-125f;

/// The half extent per world axis of an entry's box: |GetRotMat(Rot)| * |Ext|
/// in float, a NaN component made +infinity.
VKR_ENG_INTERF_API vkr_CUtilVec3<float> vkr_EngSpaceCalcBoxHalf(const vkr_CUtilQuat<float>& Rot,
                                                                const vkr_CUtilVec3<float>& Ext);

/// The float bounds a space keeps for an entry's own box: Pos -/+ the half
/// extent above.
VKR_ENG_INTERF_API void vkr_EngSpaceCalcBoxBounds(vkr_CUtilVec3<float>& Min,
                                                  vkr_CUtilVec3<float>& Max,
                                                  const vkr_CUtilVec3<float>& Pos,
                                                  const vkr_CUtilQuat<float>& Rot,
                                                  const vkr_CUtilVec3<float>& Ext);
