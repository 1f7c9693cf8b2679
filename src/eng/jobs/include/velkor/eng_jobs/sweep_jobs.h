// velkor/eng_jobs/sweep_jobs.h - a sphere or an oriented box moving along a
// segment through a space.
//
// The shape moves from its start to its end without turning. Times run from
// 0 at the start to 1 at the end: the shape at time t sits at From + t * (To -
// From). A box is touched at the first time the moving shape touches it, or
// at 0 when they touch at the start. The tests are in double on the box the
// tree bounds (see box.h): a sphere against a box is a ray against the box
// rounded by the radius, a box against a box is the separating-axis test on
// the fifteen axes of the two boxes, each giving the interval of times over
// which that axis does not separate.
//
// Touching, exactly: the shape touches a box when they are separated by no
// more than the rounding of the numbers the test compares, over the whole
// sweep. Along each axis of the frame the test works in (the box's for a
// sphere, the moving box's for a box) that is 2^-47 of the magnitudes of the
// terms of the offset between the centres at the start and of the motion
// along it (each their own component in an axis-aligned frame, their 1-norms
// in a turned one, whose axes round by a few units of 2^-53 of the whole
// vector) and of the sizes it compares; the radius grows by 2^-48 of itself,
// and two boxes also allow the rounding of their axes, as
// vkr_EngJobsBoxesOverlap does. So a path at exactly zero separation (a
// sphere grazing an edge, a point sliding along a face) always touches, and
// one separated by more than about 2^-45 of those offsets and sizes never
// does, however long the sweep: the bounds tests, the reach and every walk
// (Enum, EnumPruned, Run) find the same boxes. The time is the exact first
// contact when the shape reaches the box itself, else (a graze within the
// allowance) the contact at the allowance, earlier by at most about
// sqrt(2 * Radius * allowance) along the path.
//
// At the start the sweep is the static test of its shape: a box that
// vkr_EngJobsBoxesOverlap (a box shape) or the sphere job (a sphere) accepts
// at the start is touched at time 0, and a sweep that does not move finds
// exactly those boxes. Non-finite values or a negative radius find nothing.
#pragma once

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/cast_jobs.h"
#include "velkor/eng_jobs/export.h"

struct vkr_CEngJobsSweepHit {
  vkr_CEngSpaceEntry* m_Entry;  ///< null for no hit
  float m_Time;                 ///< when the shape first touches the entry's box, in [0, 1]
};

/// A moving sphere or oriented box, and its tests against bounds and boxes:
/// a cast (see cast_jobs.h) whose parameters are times.
class VKR_ENG_JOBS_API vkr_CEngJobsSweep {
 public:
  using Query = vkr_CEngJobsSweep;
  using Hit = vkr_CEngJobsSweepHit;

  /// A sphere of Radius moving from From to To.
  static vkr_CEngJobsSweep Sphere(const vkr_CUtilVec3<float>& From, const vkr_CUtilVec3<float>& To,
                                  float Radius);
  /// An oriented box given like an entry's (centre From, Rot, Ext; see box.h)
  /// moving until its centre reaches To.
  static vkr_CEngJobsSweep Box(const vkr_CUtilVec3<float>& From, const vkr_CUtilQuat<float>& Rot,
                               const vkr_CUtilVec3<float>& Ext, const vkr_CUtilVec3<float>& To);

  bool IsValid() const { return m_Valid; }
  /// The time of the end of the sweep.
  double GetEnd() const { return 1.0; }
  /// The time the shape first touches Bounds if it does no later than Limit
  /// (and no later than 1): true and Time set, else false. Never later than
  /// the time of any box inside the bounds.
  bool Enter(double& Time, const vkr_CEngJobsBounds& Bounds, double Limit) const;
  /// The same for an oriented box, exactly.
  bool Enter(double& Time, const vkr_CEngJobsBox& Box, double Limit) const;
  /// Float bounds around the shape over the times up to Limit (and 1).
  void CalcReach(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max, double Limit) const;

 private:
  bool EnterSphere(double& Time, const vkr_CEngJobsBox& Box, double Limit) const;
  bool EnterBox(double& Time, const vkr_CEngJobsBox& Box, double Limit) const;

  vkr_CUtilVec3<double> m_From{0.0};
  vkr_CUtilVec3<double> m_Motion{0.0};  ///< To - From
  double m_Radius = 0.0;                ///< of the sphere
  bool m_IsBox = false;
  vkr_CEngJobsBox m_Shape{};                 ///< the box at its start
  vkr_CUtilVec3<double> m_Reach{0.0};        ///< half extents of bounds around the shape
  double m_Room = 0.0;                       ///< added to m_Reach for the touching allowance
  bool m_ShapeAligned = false;               ///< whether the box's axes are the world's
  double m_ShapeRoundOff = 0.0;              ///< the rounding of the box's axes' projections
  vkr_CUtilVec3<double> m_MotionAlong{0.0};  ///< the motion's magnitudes along the box's axes
  bool m_Valid = false;
};

/// Every box the moving shape touches, with its time, in walk order.
using vkr_CEngJobsSweepJob = vkr_CEngJobsCastJob<vkr_CEngJobsSweep>;

/// The first box the moving shape touches: the time of impact. Walks the
/// branch touched earlier first and prunes every bounds touched after the
/// best hit so far. Of boxes touched at the same time, the first walked wins.
/// With no hit, GetHit gives a null entry at time 1.
using vkr_CEngJobsSweepFirstJob = vkr_CEngJobsCastFirstJob<vkr_CEngJobsSweep>;
