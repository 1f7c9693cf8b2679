// velkor/eng_jobs/query_job.h - the base of jobs that prune by bounds and test
// boxes exactly, safe against the rounding of the tree's float bounds.
//
// The walk asks a job's CheckBound once more for every box its CheckBox
// accepted, with the entry's bounds widened by 0.001, and asserts that it
// agrees. The tree computes those bounds in float, so they can sit a rounding
// step inside the true box; far from the origin (beyond about 16,000, where a
// float's step exceeds 0.001) the widening no longer absorbs that. A job
// whose exact box test and bound test are computed independently then either
// trips the assertion or, if its bound test is the strict one, loses boxes
// that reach into the query by less than a rounding step.
//
// vkr_CEngJobsQueryJob closes both gaps for any query:
// - every bounds are widened, before the subclass sees them, by a margin that
//   covers the tree's float rounding (a few steps of the bounds' coordinates
//   plus a small fraction of their size);
// - an entry's box reaches the exact test only after the bounds the space
//   keeps for the entry (its GetBounds; in Run over a vkr_CEngSpaceReader the
//   bounds of the entry's own box, as the space computes them, which lie
//   inside those), widened by half that margin, pass the bound test (in a
//   job with a reach: the reach test).
// So a bound test never rejects what the box test accepted, at any
// coordinate, and a box the exact test accepts is never pruned on the way.
//
// Most bounds a walk meets are far from the query. A job that knows float
// bounds its accepted boxes always meet (its reach: the query box, the box
// around a sphere or a segment) declares them, and bounds clear of the reach
// by more than the margin are rejected in float before any double test.
//
// Non-finite query values make a job find nothing; it then fires no
// assertion either.
//
// Run is the way to start a query job: it takes the pruning walk, which
// also tests the bounds of entry subtrees, and hands a job that declares its
// reach fit for it (SetReachWalk) to the space's EnumReach, where the space
// decides in float what the reach decides and calls the job only for boxes
// that straddle it. What the job finds, and the order, are those of
// Space.Enum(&Job), which still works as it always did. Run over a
// vkr_CEngSpaceReader (a read-only copy of a space's tree) takes the same
// walks of the copy, with the same calls and results.
#pragma once

#include <cmath>
#include <vector>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"

class VKR_ENG_JOBS_API vkr_CEngJobsQueryJob : public vkr_CEngSpaceJob {
 public:
  /// Walks the first branch first; jobs that care about order override it.
  bool PreferFirst(const vkr_CUtilVec3<float>& BoundMin1, const vkr_CUtilVec3<float>& BoundMax1,
                   const vkr_CUtilVec3<float>& BoundMin2,
                   const vkr_CUtilVec3<float>& BoundMax2) override;
  bool CheckBound(const void* Id, const vkr_CUtilVec3<float>& BoundMin,
                  const vkr_CUtilVec3<float>& BoundMax) final;
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) final;

  /// Runs the job over Space (see above); finds nothing when the job wants
  /// nothing, without a walk.
  void Run(const vkr_CEngSpace& Space);
  /// Runs the job over Reader as over its space; false when Reader is stale
  /// (it then made no call). A job that wants nothing returns true at once.
  bool Run(const vkr_CEngSpaceReader& Reader);
  /// The reach the job offers EnumReach; false when it offers none.
  bool GetReach(vkr_CEngSpaceReach& Reach) const;
  /// Whether the job finds nothing, whatever the space holds.
  bool WantsNothing() const { return m_WantsNothing; }

  /// The bounds as every test of this class sees them: converted to double
  /// and widened by the margin for the tree's float rounding.
  static vkr_CEngJobsBounds WidenBounds(const vkr_CUtilVec3<float>& Min,
                                        const vkr_CUtilVec3<float>& Max);

 protected:
  /// False when nothing inside Bounds can be wanted. Must be monotone (it
  /// accepts every bounds that contain bounds it accepts) and must accept
  /// all bounds that contain a box OverlapsBox accepts. Called only for
  /// bounds that meet the reach. Not called at all after SetReachDecides;
  /// the default accepts.
  virtual bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds);
  /// True when the entry with this box is wanted. Called right after
  /// OverlapsBounds accepted the entry's bounds, or in a job with a reach
  /// right after they met the reach, and followed by TakeEntry when it
  /// returns true.
  virtual bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) = 0;

  /// Makes the job find nothing: for queries with non-finite values.
  void SetWantsNothing() { m_WantsNothing = true; }
  /// Declares the reach: every box OverlapsBox accepts meets Min..Max. Bounds
  /// clear of it by more than the rounding margin are rejected in float.
  /// Without a call the reach is everything.
  void SetReach(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) {
    m_ReachMin = Min;
    m_ReachMax = Max;
    m_HasReach = true;
  }
  /// Declares the reach as above, and that OverlapsBounds would be exactly
  /// the test whether widened bounds meet it: the float test then decides
  /// bounds alone.
  void SetReachDecides(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) {
    SetReach(Min, Max);
    m_ReachDecides = true;
  }
  /// Offers the reach to EnumReach: PreferFirst is this class's and the
  /// tests keep no state between entries (OverlapsBox may leave a value for
  /// the TakeEntry that follows it).
  void SetReachWalk() { m_ReachWalk = true; }
  /// Declares that OverlapsBox accepts every box whose tree bounds lie
  /// inside Min..Max, within the reach: the space then takes such boxes
  /// without asking. Without a call no box is taken so.
  void SetAcceptInside(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) {
    m_AcceptMin = Min;
    m_AcceptMax = Max;
  }
  /// Declares that OverlapsBox accepts only boxes within Radius (plus 2^-24
  /// of their largest edge) of Centre, and that OverlapsBounds is the test
  /// whether bounds widened for rounding come that near: the space then
  /// decides bounds on that alone (see vkr_CEngSpaceReach).
  void SetReachSphere(const vkr_CUtilVec3<float>& Centre, float Radius) {
    m_SphereCentre = Centre;
    m_SphereRadius = Radius;
  }
  /// Declares that OverlapsBox accepts every axis-aligned box (rotation
  /// (0, 0, 0, 1) or (0, 0, 0, -1)) that overlaps Min..Max, faces included,
  /// Min..Max a point or a box with Min <= Max. The space then takes an
  /// axis-aligned box whose float bounds overlap Min..Max shrunk by their
  /// rounding (so that the box itself overlaps it) without asking.
  void SetAlignedOverlap(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max);
  const vkr_CUtilVec3<float>& GetReachMin() const { return m_ReachMin; }
  const vkr_CUtilVec3<float>& GetReachMax() const { return m_ReachMax; }

  /// Whether Min..Max, widened by Scale times the rounding margin, meet the
  /// reach. Monotone in the bounds, like every bound test.
  bool MeetsReach(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max,
                  float Scale) const;

 private:
  vkr_CUtilVec3<float> m_ReachMin{-HUGE_VALF};
  vkr_CUtilVec3<float> m_ReachMax{HUGE_VALF};
  bool m_HasReach = false;
  bool m_ReachDecides = false;
  bool m_WantsNothing = false;
  bool m_ReachWalk = false;
  vkr_CUtilVec3<float> m_AcceptMin{HUGE_VALF};
  vkr_CUtilVec3<float> m_AcceptMax{-HUGE_VALF};
  vkr_CUtilVec3<float> m_SphereCentre{0.0f};
  float m_SphereRadius = -1.0f;
  bool m_AlignedByBounds = false;
  vkr_CUtilVec3<float> m_AlignedMin{0.0f};
  vkr_CUtilVec3<float> m_AlignedMax{0.0f};
  bool m_OverCopy = false;  ///< run over a copy of the tree: gate on own-box bounds
};

/// A query job that gathers the entries it accepts, in walk order.
class VKR_ENG_JOBS_API vkr_CEngJobsCollectJob : public vkr_CEngJobsQueryJob {
 public:
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override { m_Found.push_back(Entry); }

  /// The entries found by the runs since construction or Reset. They are the
  /// space's, valid while the caller keeps them alive; a job holds no
  /// reference, and reading the list touches no entry.
  const std::vector<vkr_CEngSpaceEntry*>& GetFound() const { return m_Found; }
  /// Forgets what was found: the job is as new.
  void Reset() { m_Found.clear(); }

 private:
  std::vector<vkr_CEngSpaceEntry*> m_Found;
};
