// velkor/eng_jobs/box.h - an entry's box as the tree sees it, in double precision.
//
// A space takes an entry's box as centre Pos, axes the columns of
// GetRotMat(Rot) and half extents |Ext| along them. GetRotMat does not
// normalise: a quaternion of squared norm n gives the rotation of the
// normalised quaternion scaled by n, so the box is the rotated box scaled by
// n about its centre, and the zero quaternion gives the point Pos. A negative
// half extent means the same as its absolute value. The tree bounds the box by
// Pos -/+ |GetRotMat(Rot)| * |Ext|, evaluated in float.
//
// vkr_CEngJobsBox is that box with unit axes and half extents in double, the
// form every exact test of the ready-made jobs works on. Query boxes given to
// the jobs follow the same convention, so an entry's own box is a valid query.
#pragma once

#include "velkor/eng_jobs/export.h"
#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"

/// Axis-aligned bounds in double; a point lies inside when Min <= p <= Max.
struct vkr_CEngJobsBounds {
  vkr_CUtilVec3<double> m_Min;
  vkr_CUtilVec3<double> m_Max;
};

/// An oriented box: always finite, axes of unit length and mutually
/// orthogonal (to double rounding), half extents at least zero.
struct VKR_ENG_JOBS_API vkr_CEngJobsBox {
  vkr_CUtilVec3<double> m_Cen;
  vkr_CUtilVec3<double> m_Axis[3];
  vkr_CUtilVec3<double> m_Half;  ///< half extent along m_Axis[0], [1], [2]

  /// The box of an entry appointed with these finite values. A quaternion of
  /// squared norm below 2^-100 (the zero quaternion among them) is too small
  /// for the tree's float arithmetic to resolve its rotation; such a box is
  /// taken as the tree's bounds of it, for the zero quaternion the point Pos.
  static vkr_CEngJobsBox FromEntry(const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                                   const vkr_CUtilVec3<float>& Ext);
  /// The box filling finite bounds.
  static vkr_CEngJobsBox FromBounds(const vkr_CUtilVec3<double>& Min,
                                    const vkr_CUtilVec3<double>& Max);
};

/// The float bounds the tree keeps for an entry's own box: the same as
/// vkr_EngSpaceCalcBoxBounds of velkor/eng_interf/space_bounds.h, kept here
/// for the callers of this header. Inside a job, the entry's GetBounds gives
/// the bounds the space actually keeps, without recomputing them.
VKR_ENG_JOBS_API void vkr_EngJobsCalcTreeBounds(vkr_CUtilVec3<float>& Min,
                                                vkr_CUtilVec3<float>& Max,
                                                const vkr_CUtilVec3<float>& Pos,
                                                const vkr_CUtilQuat<float>& Rot,
                                                const vkr_CUtilVec3<float>& Ext);
