// velkor/eng_jobs/overlap_jobs.h - which entries contain a point or overlap a
// box or a sphere.
//
// All tests are closed: touching counts as overlapping, a point on a face is
// inside (for two boxes, up to the rounding allowance of each job's test, so
// that exactly touching boxes are always found). Each job tests the entries'
// boxes exactly (see box.h for how a quaternion that is not of unit length is
// taken) and gathers the accepted entries in walk order; run it with
// Job.Run(*Space) (or Space->Enum(&Job)) and read GetFound(). Enum, EnumPruned
// and Run find the same entries in the same order, at every size.
#pragma once

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/query_job.h"

/// Entries whose box contains a point, up to the rounding of the test: the
/// sphere job's of radius zero. A point on a face, an edge or a corner of a
/// box turned any way is always found, one farther off than about 2^-45 of
/// its offset from the box's centre and of the box's size never.
class VKR_ENG_JOBS_API vkr_CEngJobsPointJob : public vkr_CEngJobsCollectJob {
 public:
  explicit vkr_CEngJobsPointJob(const vkr_CUtilVec3<float>& Point);

 protected:
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  vkr_CUtilVec3<double> m_Point;
};

/// Entries whose box overlaps an axis-aligned box. Min > Max on an axis
/// finds nothing. Each of the fifteen separating axes is compared with the
/// corner of the query farthest along it, so every comparison rounds by the
/// entry's own numbers and its offset from the query's surface alone: a box
/// is taken only within a few units of 2^-47 of those, whatever the query's
/// size. A point box on the query's surface is always found, one a float
/// step off it never.
class VKR_ENG_JOBS_API vkr_CEngJobsAabbJob : public vkr_CEngJobsCollectJob {
 public:
  vkr_CEngJobsAabbJob(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max);

 protected:
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;
};

/// Entries whose box comes within Radius of Centre, up to the rounding of
/// the test's own numbers: along each of the box's axes the box grows by
/// 2^-47 of the magnitudes of the terms of the offset of the centres along
/// that axis (the offset's own component for an axis-aligned box, its
/// 1-norm for a turned one) and of its half extent, and the radius by 2^-48
/// of itself. A box at exactly Radius is always found, one farther off than
/// about 2^-45 of the offset, the radius and its size never, whatever the
/// radius. A negative radius finds nothing; radius zero is a point query.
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
/// fifteen axes of two boxes. Touching allows for rounding, and only for
/// rounding: an axis separates the boxes only by more than the rounding of
/// its own comparison, 2^-47 of the sum of the magnitudes of its terms (the
/// components of the centres' offset along the frame's axes and the half
/// extents it multiplies), plus, for each box whose axes leave the world
/// axes, 2^-46 of its half extents times the sum of its axes' off-diagonal
/// components. Boxes that touch exactly (a point on a face, a flat box
/// against another) count as touching, and parallel edges, whose cross axis
/// is rounding noise, never separate; a pair farther apart than that
/// rounding never does. Symmetric for every input: (A, B) and (B, A) always
/// give the same answer, since the frame depends on the pair alone: that of
/// the axis-aligned box when only one of them is (its axes are exact, so
/// each axis rounds by the offset's own components), else that of the box
/// first in the order of their components (centre, half extents, axes).
VKR_ENG_JOBS_API bool vkr_EngJobsBoxesOverlap(const vkr_CEngJobsBox& A, const vkr_CEngJobsBox& B);
