// velkor/eng_jobs/sweep_jobs.h - a sphere or an oriented box moving along a
// segment through a space.
//
// The shape moves from its start to its end without turning. Times run from
// 0 at the start to 1 at the end: the shape at time t sits at From + t * (To -
// From). A box is touched at the first time the moving shape touches it
// (closed: touching counts), or at 0 when they overlap at the start. The tests
// are exact in double on the box the tree bounds (see box.h): a sphere
// against a box is a ray against the box rounded by the radius, a box against
// a box is the separating-axis test on the fifteen axes of the two boxes,
// each giving the interval of times over which that axis does not separate.
//
// A zero-length sweep finds the boxes the shape overlaps at the start, at
// time 0. Non-finite values or a negative radius find nothing.
#pragma once

#include <vector>

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/query_job.h"

/// A moving sphere or oriented box, and its tests against bounds and boxes.
class VKR_ENG_JOBS_API vkr_CEngJobsSweep {
 public:
  /// A sphere of Radius moving from From to To.
  static vkr_CEngJobsSweep Sphere(const vkr_CUtilVec3<float>& From, const vkr_CUtilVec3<float>& To,
                                  float Radius);
  /// An oriented box given like an entry's (centre From, Rot, Ext; see box.h)
  /// moving until its centre reaches To.
  static vkr_CEngJobsSweep Box(const vkr_CUtilVec3<float>& From, const vkr_CUtilQuat<float>& Rot,
                               const vkr_CUtilVec3<float>& Ext, const vkr_CUtilVec3<float>& To);

  bool IsValid() const { return m_Valid; }
  /// The time the shape first touches Bounds if it does no later than Limit
  /// (and no later than 1): true and Time set, else false. Never later than
  /// the time of any box inside the bounds.
  bool Enter(double& Time, const vkr_CEngJobsBounds& Bounds, double Limit) const;
  /// The same for an oriented box, exactly.
  bool Enter(double& Time, const vkr_CEngJobsBox& Box, double Limit) const;

 private:
  bool EnterSphere(double& Time, const vkr_CEngJobsBox& Box, double Limit) const;
  bool EnterBox(double& Time, const vkr_CEngJobsBox& Box, double Limit) const;

  vkr_CUtilVec3<double> m_From{0.0};
  vkr_CUtilVec3<double> m_Motion{0.0};  ///< To - From
  double m_Radius = 0.0;                ///< of the sphere
  bool m_IsBox = false;
  vkr_CEngJobsBox m_Shape{};           ///< the box at its start
  vkr_CUtilVec3<double> m_Reach{0.0};  ///< half extents of bounds around the shape
  bool m_Valid = false;
};

struct vkr_CEngJobsSweepHit {
  vkr_CEngSpaceEntry* m_Entry;  ///< null for no hit
  float m_Time;                 ///< when the shape first touches the entry's box, in [0, 1]
};

/// Every box the moving shape touches, with its time, in walk order.
class VKR_ENG_JOBS_API vkr_CEngJobsSweepJob : public vkr_CEngJobsQueryJob {
 public:
  explicit vkr_CEngJobsSweepJob(const vkr_CEngJobsSweep& Sweep);

  void TakeEntry(vkr_CEngSpaceEntry* Entry) override;
  const std::vector<vkr_CEngJobsSweepHit>& GetHits() const { return m_Hits; }
  void ClearHits() { m_Hits.clear(); }

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override;
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  vkr_CEngJobsSweep m_Sweep;
  double m_PendingTime = 0.0;  ///< time of the box accepted last, until TakeEntry
  std::vector<vkr_CEngJobsSweepHit> m_Hits;
};

/// The first box the moving shape touches: the time of impact. Walks the
/// branch touched earlier first and prunes every bounds touched after the
/// best hit so far. Of boxes touched at the same time, the first walked wins.
class VKR_ENG_JOBS_API vkr_CEngJobsSweepFirstJob : public vkr_CEngJobsQueryJob {
 public:
  explicit vkr_CEngJobsSweepFirstJob(const vkr_CEngJobsSweep& Sweep);

  bool PreferFirst(const vkr_CUtilVec3<float>& BoundMin1, const vkr_CUtilVec3<float>& BoundMax1,
                   const vkr_CUtilVec3<float>& BoundMin2,
                   const vkr_CUtilVec3<float>& BoundMax2) override;
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override;

  /// The first hit; m_Entry is null (and m_Time 1) when the shape touches nothing.
  vkr_CEngJobsSweepHit GetHit() const { return {m_Best, static_cast<float>(m_BestTime)}; }

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override;
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  vkr_CEngJobsSweep m_Sweep;
  vkr_CEngSpaceEntry* m_Best = nullptr;
  double m_BestTime = 1.0;     ///< the end of the sweep until a box is touched
  double m_PendingTime = 0.0;  ///< time of the box accepted last, until TakeEntry
};
