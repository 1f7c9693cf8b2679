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
// The job holds the entries it found as plain pointers, no reference, with
// copies of their boxes taken during the run: the results are complete when
// Enum returns, and GetHits touches no entry, so it is safe after an entry
// found was moved or destroyed (its pointer then only names what was found).
// Runs add to what the job holds until Reset.
//
// The walk takes the nearer branch first and prunes every bounds farther than
// the Count-th distance found so far, so its cost grows with Count, not with
// the size of the space. Bounds are widened by the margin of
// vkr_CEngJobsQueryJob::WidenBounds before their distance is taken, so the
// pruning never loses a box to the float rounding of the tree's bounds. An
// entry is rejected on its bounds from GetBounds before its box is built; the
// walk's consistency check widens those same bounds, so it always agrees.
//
// A non-finite point, Count = 0, or a negative or NaN MaxDist find nothing.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"

struct vkr_CEngJobsNearHit {
  vkr_CEngSpaceEntry* m_Entry;
  float m_Dist;  ///< distance from the point to the entry's box
};

/// Squared distance from Point to Box, zero inside: the measure the nearest
/// job sorts by.
VKR_ENG_JOBS_API double vkr_EngJobsCalcDistSq(const vkr_CEngJobsBox& Box,
                                              const vkr_CUtilVec3<double>& Point);

class VKR_ENG_JOBS_API vkr_CEngJobsNearestJob : public vkr_CEngSpaceJob {
 public:
  vkr_CEngJobsNearestJob(const vkr_CUtilVec3<float>& Point, std::size_t Count,
                         float MaxDist = HUGE_VALF);

  bool PreferFirst(const vkr_CUtilVec3<float>& BoundMin1, const vkr_CUtilVec3<float>& BoundMax1,
                   const vkr_CUtilVec3<float>& BoundMin2,
                   const vkr_CUtilVec3<float>& BoundMax2) override;
  bool CheckBound(const void* Id, const vkr_CUtilVec3<float>& BoundMin,
                  const vkr_CUtilVec3<float>& BoundMax) override;
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) override;
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override;

  /// Runs the job over Space with the pruning walk: the hits of
  /// Space.Enum(this), with fewer box tests where a node holds many boxes.
  void Run(const vkr_CEngSpace& Space) { Space.EnumPruned(this); }
  /// The same over a read-only copy of a space; false when it is stale.
  bool Run(const vkr_CEngSpaceReader& Reader) { return Reader.EnumPruned(this); }

  /// The nearest entries found by the runs since construction or Reset,
  /// nearest first; at most Count of them. Reads only what the job copied
  /// during the runs, never the entries. Sorted on the first call after a
  /// run; valid until the job runs again or is Reset, as the other jobs'
  /// results are.
  const std::vector<vkr_CEngJobsNearHit>& GetHits() const;
  /// Forgets what was found: the job is as new.
  void Reset();

 private:
  /// Float bounds and the squared distance of their widened form.
  struct BoundsDist {
    vkr_CUtilVec3<float> m_Min{HUGE_VALF}, m_Max{-HUGE_VALF};
    double m_DistSq = 0.0;
  };
  /// An entry found, with what orders it: distance, then the entry's box as
  /// the walk passed it (centre, rotation, half extent), then walk order.
  struct Candidate {
    double m_DistSq;
    float m_Key[10];
    std::size_t m_Seq;
    vkr_CEngSpaceEntry* m_Entry;
  };
  static bool IsBefore(const Candidate& a, const Candidate& b);
  /// The squared distance beyond which nothing can enter the list any more.
  double GetReachSq() const;
  /// Squared distance to the bounds widened for the tree's float rounding.
  double CalcWidenedDistSq(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const;

  vkr_CUtilVec3<double> m_Point;
  std::size_t m_Count;
  double m_MaxDistSq;
  std::vector<Candidate> m_Heap;  ///< a heap by IsBefore: the worst candidate on top
  Candidate m_Pending{};          ///< the candidate accepted last, until TakeEntry
  std::size_t m_NextSeq = 0;
  /// The two branches PreferFirst measured last: the walk checks each next.
  BoundsDist m_Branches[2];
  bool m_WantsNothing = false;
  mutable std::vector<vkr_CEngJobsNearHit> m_Hits;  ///< GetHits' sorted copy of the heap
  mutable bool m_HitsCurrent = false;               ///< whether m_Hits is the heap's
};
