// velkor/eng_jobs/overlap_jobs.h - which entries contain a point or overlap a
// box or a sphere.
//
// All tests are closed: touching counts as overlapping, a point on a face is
// inside (for two boxes, up to the rounding allowance of
// vkr_EngJobsBoxesOverlap). Each job tests the entries' boxes exactly (see box.h for how a
// quaternion that is not of unit length is taken) and gathers the accepted
// entries in walk order; run it with Job.Run(*Space) (or Space->Enum(&Job))
// and read GetFound().
#pragma once

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/query_job.h"

/// Entries whose box contains a point.
class VKR_ENG_JOBS_API vkr_CEngJobsPointJob : public vkr_CEngJobsCollectJob {
 public:
  explicit vkr_CEngJobsPointJob(const vkr_CUtilVec3<float>& Point);

 protected:
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  vkr_CUtilVec3<double> m_Point;
};

/// Entries whose box overlaps an axis-aligned box. Min > Max on an axis
/// finds nothing.
class VKR_ENG_JOBS_API vkr_CEngJobsAabbJob : public vkr_CEngJobsCollectJob {
 public:
  vkr_CEngJobsAabbJob(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max);

 protected:
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;
};

/// Entries whose box comes within Radius of Centre, up to the rounding
/// allowance of touching: 2^-40 of the distance between Centre and the box's
/// centre (1-norm along the box's axes). A negative radius finds nothing;
/// radius zero is a point query.
class VKR_ENG_JOBS_API vkr_CEngJobsSphereJob : public vkr_CEngJobsCollectJob {
 public:
  vkr_CEngJobsSphereJob(const vkr_CUtilVec3<float>& Centre, float Radius);

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override;
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  vkr_CUtilVec3<double> m_Centre;
  double m_Radius;
};

/// Entries whose box overlaps an oriented box given like an entry's (centre,
/// quaternion, half extent; see box.h), tested by separating axes.
class VKR_ENG_JOBS_API vkr_CEngJobsBoxJob : public vkr_CEngJobsCollectJob {
 public:
  vkr_CEngJobsBoxJob(const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                     const vkr_CUtilVec3<float>& Ext);

 protected:
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  vkr_CEngJobsBox m_Box;
};

/// True when two boxes overlap or touch, by the separating-axis test on the
/// fifteen axes of two boxes. Touching allows for rounding: an axis separates
/// only by more than 2^-40 of the distance between the centres (its 1-norm
/// along the axes of one box), and near-parallel edge pairs never separate on
/// their cross axis, so boxes that touch exactly (a point on a face, a flat
/// box against another) count as touching. Symmetric for every input:
/// (A, B) and (B, A) always give the same answer, since the test is always
/// made in the frame of the box first in the order of their components
/// (centre, half extents, axes).
VKR_ENG_JOBS_API bool vkr_EngJobsBoxesOverlap(const vkr_CEngJobsBox& A, const vkr_CEngJobsBox& B);
