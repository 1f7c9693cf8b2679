// velkor/eng_jobs/ray_jobs.h - casting a ray or a segment through a space.
//
// A ray starts at Origin and runs along Dir (any length; distances are
// measured in world units along it) for at most MaxDist. A box hit at
// distance t is entered at t, or at 0 when the ray starts inside it. A zero
// Dir finds the boxes containing Origin, at distance 0.
#pragma once

#include <vector>

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/query_job.h"

struct VKR_ENG_JOBS_API vkr_CEngJobsRay {
  vkr_CUtilVec3<float> m_Origin;
  vkr_CUtilVec3<float> m_Dir;
  float m_MaxDist;  ///< may be infinite

  /// The segment from From to To: distances are measured from From.
  static vkr_CEngJobsRay FromSegment(const vkr_CUtilVec3<float>& From,
                                     const vkr_CUtilVec3<float>& To);
};

struct vkr_CEngJobsRayHit {
  vkr_CEngSpaceEntry* m_Entry;  ///< null for no hit
  float m_Dist;                 ///< entry distance along the ray
};

/// The ray's unit direction and slab test shared by the two ray jobs.
class VKR_ENG_JOBS_API vkr_CEngJobsRayCast {
 public:
  explicit vkr_CEngJobsRayCast(const vkr_CEngJobsRay& Ray);

  bool IsValid() const { return m_Valid; }
  /// Entry distance of the ray into Bounds if it enters them no later than
  /// Limit (and no later than the ray's end): true and Dist set, else false.
  bool Enter(double& Dist, const vkr_CEngJobsBounds& Bounds, double Limit) const;
  /// The same for an oriented box.
  bool Enter(double& Dist, const vkr_CEngJobsBox& Box, double Limit) const;
  /// Float bounds around the part of the ray up to Dist (and its end).
  void CalcReach(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max, double Dist) const;

 private:
  vkr_CUtilVec3<double> m_Origin;
  vkr_CUtilVec3<double> m_Dir;  ///< unit length, or zero
  double m_MaxDist;
  bool m_Valid;
};

/// Every box the ray hits, with its entry distance, in walk order.
class VKR_ENG_JOBS_API vkr_CEngJobsRayJob : public vkr_CEngJobsQueryJob {
 public:
  explicit vkr_CEngJobsRayJob(const vkr_CEngJobsRay& Ray);

  void TakeEntry(vkr_CEngSpaceEntry* Entry) override;
  const std::vector<vkr_CEngJobsRayHit>& GetHits() const { return m_Hits; }
  void ClearHits() { m_Hits.clear(); }

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override;
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  vkr_CEngJobsRayCast m_Cast;
  double m_PendingDist = 0.0;  ///< distance of the box accepted last, until TakeEntry
  std::vector<vkr_CEngJobsRayHit> m_Hits;
};

/// The nearest box the ray hits. Walks the nearer branch first and prunes
/// every bounds the ray enters beyond the best hit so far. Of boxes entered
/// at the same distance, the first one walked wins.
class VKR_ENG_JOBS_API vkr_CEngJobsRayClosestJob : public vkr_CEngJobsQueryJob {
 public:
  explicit vkr_CEngJobsRayClosestJob(const vkr_CEngJobsRay& Ray);

  bool PreferFirst(const vkr_CUtilVec3<float>& BoundMin1, const vkr_CUtilVec3<float>& BoundMax1,
                   const vkr_CUtilVec3<float>& BoundMin2,
                   const vkr_CUtilVec3<float>& BoundMax2) override;
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override;

  /// The nearest hit; m_Entry is null when the ray hit nothing.
  vkr_CEngJobsRayHit GetHit() const { return {m_Best, static_cast<float>(m_BestDist)}; }

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override;
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  vkr_CEngJobsRayCast m_Cast;
  vkr_CEngSpaceEntry* m_Best = nullptr;
  double m_BestDist;     ///< the ray's end until a box is hit
  double m_PendingDist;  ///< distance of the box accepted last, until TakeEntry
};
