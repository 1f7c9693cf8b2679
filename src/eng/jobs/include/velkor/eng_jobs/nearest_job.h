// velkor/eng_jobs/nearest_job.h - the entries whose boxes come nearest to a point.
//
// The distance of a box is the exact Euclidean distance from the point to the
// oriented box (see box.h), zero when the point is inside or on it, computed
// in double. The job keeps the Count nearest entries no farther than MaxDist
// (touching counts). Results are ordered by distance; entries at equal
// distance by their boxes as given to Appoint, compared component by
// component (centre x, y, z, then rotation x, y, z, w, then half extent x, y,
// z; smaller first); entries with equal boxes at equal distance keep the
// order of the walk, which depends only on what was done to the space, not on
// addresses. So two runs over spaces built the same way give the same list.
//
// The walk takes the nearer branch first and prunes every bounds farther than
// the Count-th distance found so far, so its cost grows with Count, not with
// the size of the space.
//
// A non-finite point, Count = 0, or a negative or NaN MaxDist find nothing.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/query_job.h"

struct vkr_CEngJobsNearHit {
  vkr_CEngSpaceEntry* m_Entry;
  float m_Dist;  ///< distance from the point to the entry's box
};

/// Squared distance from Point to Box, zero inside: the measure the nearest
/// job sorts by.
VKR_ENG_JOBS_API double vkr_EngJobsCalcDistSq(const vkr_CEngJobsBox& Box,
                                              const vkr_CUtilVec3<double>& Point);

class VKR_ENG_JOBS_API vkr_CEngJobsNearestJob : public vkr_CEngJobsQueryJob {
 public:
  vkr_CEngJobsNearestJob(const vkr_CUtilVec3<float>& Point, std::size_t Count,
                         float MaxDist = HUGE_VALF);

  bool PreferFirst(const vkr_CUtilVec3<float>& BoundMin1, const vkr_CUtilVec3<float>& BoundMax1,
                   const vkr_CUtilVec3<float>& BoundMin2,
                   const vkr_CUtilVec3<float>& BoundMax2) override;
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override;

  /// The nearest entries found, nearest first; at most Count of them.
  std::vector<vkr_CEngJobsNearHit> GetHits() const;
  /// Forgets what was found, so the job can run again.
  void ClearHits();

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override;
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override;

 private:
  /// An entry found, with what orders it: distance, box, then walk order.
  struct Candidate {
    double m_DistSq;
    float m_Key[10];  ///< the entry's box as given to Appoint
    std::size_t m_Seq;
    vkr_CEngSpaceEntry* m_Entry;
  };
  static bool IsBefore(const Candidate& a, const Candidate& b);
  /// The squared distance beyond which nothing can enter the list any more.
  double GetReachSq() const;

  vkr_CUtilVec3<double> m_Point;
  std::size_t m_Count;
  double m_MaxDistSq;
  std::vector<Candidate> m_Heap;  ///< a heap by IsBefore: the worst candidate on top
  Candidate m_Pending{};          ///< the candidate accepted last, until TakeEntry
  std::size_t m_NextSeq = 0;
};
