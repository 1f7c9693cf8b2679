// velkor/eng_jobs/cast_jobs.h - the two jobs over a cast: every box it hits,
// and the first one.
//
// A cast is something that moves along a path through a space and enters
// boxes at a parameter along it: a ray (distance, ray_jobs.h) or a swept
// sphere or box (time, sweep_jobs.h). The jobs are written once over the
// cast, which supplies:
// - Query and Hit: what the job is built from, and the result it reports
//   ({entry, parameter});
// - IsValid(): false for a query that is to find nothing;
// - GetEnd(): the parameter at the end of the path;
// - Enter(T, Bounds, Limit) and Enter(T, Box, Limit): the parameter at which
//   the cast enters the bounds or the box if it does no later than Limit
//   (and the end); the bounds test never gives a later parameter than any box
//   inside the bounds;
// - CalcReach(Min, Max, Limit): float bounds around the part of the path up
//   to Limit, met by every box the cast enters by then.
//
// A job holds the entries it found as plain pointers and no reference: its
// results are complete when Enum returns, and reading them touches no entry.
// Runs add to what the job holds until Reset, which makes it as new.
#pragma once

#include <limits>
#include <vector>

#include "velkor/eng_jobs/query_job.h"

/// Every box the cast hits, with its parameter, in walk order.
template <class TCast>
class vkr_CEngJobsCastJob : public vkr_CEngJobsQueryJob {
 public:
  using Hit = typename TCast::Hit;

  explicit vkr_CEngJobsCastJob(const typename TCast::Query& Query) : m_Cast(Query) {
    if (!m_Cast.IsValid()) {
      SetWantsNothing();
      return;
    }
    vkr_CUtilVec3<float> Min, Max;
    m_Cast.CalcReach(Min, Max, m_Cast.GetEnd());
    SetReach(Min, Max);
    // Every hit is taken right after its box test, which leaves its
    // parameter; the tests keep no other state.
    SetReachWalk();
  }

  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    m_Hits.push_back({Entry, static_cast<float>(m_PendingT)});
  }
  /// The hits of the runs since construction or Reset.
  const std::vector<Hit>& GetHits() const { return m_Hits; }
  /// Forgets every hit.
  void Reset() { m_Hits.clear(); }

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override {
    double T;
    return m_Cast.Enter(T, Bounds, m_Cast.GetEnd());
  }
  bool OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) override {
    return m_Cast.Enter(m_PendingT, Box, m_Cast.GetEnd());
  }

 private:
  TCast m_Cast;
  double m_PendingT = 0.0;  ///< parameter of the box accepted last, until TakeEntry
  std::vector<Hit> m_Hits;
};

/// The first box the cast hits. Walks the branch entered earlier first, and
/// once a box is hit, narrows its reach to the path up to that box and prunes
/// every bounds entered after it. Of boxes entered at the same parameter, the
/// first one walked wins.
template <class TCast>
class vkr_CEngJobsCastFirstJob : public vkr_CEngJobsQueryJob {
 public:
  using Hit = typename TCast::Hit;

  explicit vkr_CEngJobsCastFirstJob(const typename TCast::Query& Query) : m_Cast(Query) {
    if (!m_Cast.IsValid()) SetWantsNothing();
    Reset();
  }

  bool PreferFirst(const vkr_CUtilVec3<float>& BoundMin1, const vkr_CUtilVec3<float>& BoundMax1,
                   const vkr_CUtilVec3<float>& BoundMin2,
                   const vkr_CUtilVec3<float>& BoundMax2) override {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    double T1 = kNever, T2 = kNever;
    m_Cast.Enter(T1, WidenBounds(BoundMin1, BoundMax1), m_BestT);
    m_Cast.Enter(T2, WidenBounds(BoundMin2, BoundMax2), m_BestT);
    return T1 <= T2;
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    m_Best = Entry;
    m_BestT = m_PendingT;
    // Only bounds the cast enters up to the best hit can hold a better one.
    NarrowReach();
  }

  /// The first hit of the runs since construction or Reset; m_Entry is null
  /// and the parameter the end of the path when nothing was hit.
  Hit GetHit() const { return {m_Best, static_cast<float>(m_BestT)}; }
  /// Forgets the hit and widens the reach back to the whole path.
  void Reset() {
    m_Best = nullptr;
    m_BestT = m_Cast.GetEnd();
    if (m_Cast.IsValid()) NarrowReach();
  }

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override {
    double T;
    return m_Cast.Enter(T, Bounds, m_BestT);
  }
  bool OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) override {
    // The best parameter changes only in TakeEntry, after the walk's own
    // check of this box's bounds, which therefore sees the limit this test saw.
    double T;
    if (!m_Cast.Enter(T, Box, m_BestT)) return false;
    if (m_Best && !(T < m_BestT)) return false;
    m_PendingT = T;
    return true;
  }

 private:
  void NarrowReach() {
    vkr_CUtilVec3<float> Min, Max;
    m_Cast.CalcReach(Min, Max, m_BestT);
    SetReach(Min, Max);
  }

  TCast m_Cast;
  vkr_CEngSpaceEntry* m_Best = nullptr;
  double m_BestT = 0.0;     ///< the end of the path until a box is hit
  double m_PendingT = 0.0;  ///< parameter of the box accepted last, until TakeEntry
};
