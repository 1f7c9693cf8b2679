/*
 * Runs one list of shape and ray queries through the space's ready-made jobs and through other
 * structures, and times both. Queries are first made from a scene; a runtime kind and walk then
 * select a template instance that builds one job per query. A peer structure only supplies
 * candidates, which the same job classes accept or reject, so both sides apply one exact test.
 * Hits are gathered during the timed part but turned into vkr_CBenchHits after the clock stops,
 * each as the corners of its world box. Visit counts come from a separate untimed pass.
 */
#include "ready_made.h"

#include <chrono>
#include <cmath>

#include "rng.h"
#include "velkor/eng_jobs.h"

namespace {

using vkr_CBenchClock = std::chrono::steady_clock;

constexpr float kSphereRadius = 10.0f;
// Half sizes, so the box is 20 by 10 by 5; the unequal sides make its rotation matter.
const vkr_CBenchVec3 kOrientedExt(10.0f, 5.0f, 2.5f);

// The clock is steady, so a change of the system time cannot distort a measurement.
double NsSince(vkr_CBenchClock::time_point Start) {
  return std::chrono::duration<double, std::nano>(vkr_CBenchClock::now() - Start).count();
}

// Draws points in the cube from -1 to 1 until one lies in the unit ball, then scales it to length
// 1. Rejecting the cube's corners keeps the rotations from crowding towards them. The seed depends
// on the index alone, not on the queries drawn before.
vkr_CBenchQuat DrawRot(std::size_t Index) {
  vkr_CBenchRng Rng(0x5EEDull + Index);
  for (;;) {
    const vkr_CBenchQuat q(Rng.NextRange(-1.0f, 1.0f), Rng.NextRange(-1.0f, 1.0f),
                           Rng.NextRange(-1.0f, 1.0f), Rng.NextRange(-1.0f, 1.0f));
    const float Sq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The lower limit keeps the division below away from a length near zero.
    if (Sq > 1e-4f && Sq <= 1.0f) {
      const float Inv = 1.0f / std::sqrt(Sq);
      return vkr_CBenchQuat(q.x * Inv, q.y * Inv, q.z * Inv, q.w * Inv);
    }
  }
}

// One instance per walk, so that callgrind can collect each alone.
template <vkr_EBenchJobWalk Walk, class TJob, class TMake>
__attribute__((noinline)) double RunJobsTimed(std::vector<TJob>& Jobs, const vkr_CEngSpace& Space,
                                              const std::vector<vkr_CBenchJobQuery>& Queries,
                                              const TMake& Make) {
  // Allocated before the clock starts. Every walk fills it, so the loop does the same bookkeeping
  // in each, but only BatchPruned reads it.
  std::vector<vkr_CEngSpaceJob*> Ptrs(Queries.size());
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Queries.size(); ++i) {
    // Making the job is part of the measured time. The caller must have reserved room for all
    // queries: if the vector grew here, the pointers already kept in Ptrs would dangle.
    Jobs.push_back(Make(Queries[i]));
    // Walk is a template argument, so each instance keeps just its own call; the two batch walks
    // do nothing here but build their jobs.
    if (Walk == vkr_EBenchJobWalk::Run) Jobs.back().Run(Space);
    if (Walk == vkr_EBenchJobWalk::Enum) Space.Enum(&Jobs.back());
    if (Walk == vkr_EBenchJobWalk::Pruned) Space.EnumPruned(&Jobs.back());
    Ptrs[i] = &Jobs.back();
  }
  // The batch walks start once every job exists, since they take the whole set in one call.
  if (Walk == vkr_EBenchJobWalk::Batch) vkr_EngJobsRunBatch(Space, Jobs, 1);
  if (Walk == vkr_EBenchJobWalk::BatchPruned) Space.EnumBatch(Ptrs.data(), Ptrs.size(), true);
  return NsSince(Start);
}

// Turns the runtime Walk into a template argument, then collects the results outside the timed
// part. The job type picks the vkr_BenchAddFound overload: one for jobs that collect entries, one
// for rays.
template <class TJob, class TMake>
double RunJobs(std::vector<vkr_CBenchHits>& Found, const vkr_CEngSpace& Space,
               vkr_EBenchJobWalk Walk, const std::vector<vkr_CBenchJobQuery>& Queries,
               const TMake& Make) {
  std::vector<TJob> Jobs;
  // Required by RunJobsTimed, which keeps pointers into this vector while it adds to it.
  Jobs.reserve(Queries.size());
  double Ns = 0.0;
  switch (Walk) {
    case vkr_EBenchJobWalk::Run:
      Ns = RunJobsTimed<vkr_EBenchJobWalk::Run>(Jobs, Space, Queries, Make);
      break;
    case vkr_EBenchJobWalk::Enum:
      Ns = RunJobsTimed<vkr_EBenchJobWalk::Enum>(Jobs, Space, Queries, Make);
      break;
    case vkr_EBenchJobWalk::Pruned:
      Ns = RunJobsTimed<vkr_EBenchJobWalk::Pruned>(Jobs, Space, Queries, Make);
      break;
    case vkr_EBenchJobWalk::Batch:
      Ns = RunJobsTimed<vkr_EBenchJobWalk::Batch>(Jobs, Space, Queries, Make);
      break;
    case vkr_EBenchJobWalk::BatchPruned:
      Ns = RunJobsTimed<vkr_EBenchJobWalk::BatchPruned>(Jobs, Space, Queries, Make);
      break;
  }
  // Drops whatever Found held and leaves one result per query, in query order, also for queries
  // without a hit.
  Found.assign(Queries.size(), vkr_CBenchHits());
  for (std::size_t i = 0; i < Jobs.size(); ++i) vkr_BenchAddFound(Found[i], Jobs[i]);
  return Ns;
}

// Hands every call on to a job and counts the bounds and boxes it is offered.
class vkr_CBenchVisitCounter final : public vkr_CEngSpaceJob {
 public:
  explicit vkr_CBenchVisitCounter(vkr_CEngSpaceJob& Job) : m_Job(Job) {}

  bool PreferFirst(const vkr_CBenchVec3& Min1, const vkr_CBenchVec3& Max1,
                   const vkr_CBenchVec3& Min2, const vkr_CBenchVec3& Max2) override {
    // Not counted, only passed on, so the walk goes in the order the job itself would choose.
    return m_Job.PreferFirst(Min1, Max1, Min2, Max2);
  }
  bool CheckBound(const void* Id, const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) override {
    // Counted before the job answers, so rejected bounds are included; the same holds for boxes
    // below.
    ++m_Bounds;
    return m_Job.CheckBound(Id, Min, Max);
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                const vkr_CBenchVec3& Ext) override {
    ++m_Boxes;
    return m_Job.CheckBox(Entry, Pos, Rot, Ext);
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override { m_Job.TakeEntry(Entry); }

  std::size_t m_Bounds = 0;
  std::size_t m_Boxes = 0;

 private:
  // Held by reference: the job must outlive the counter.
  vkr_CEngSpaceJob& m_Job;
};

// Averages the bounds and boxes offered per query, with a fresh job and counter for each. Only
// Pruned is counted through EnumPruned; every other walk is counted through Enum. The forwarding
// adds work to each call, which does not matter as nothing is timed here.
template <class TJob, class TMake>
void CountVisits(double& Bounds, double& Boxes, const vkr_CEngSpace& Space, vkr_EBenchJobWalk Walk,
                 const std::vector<vkr_CBenchJobQuery>& Queries, const TMake& Make) {
  std::size_t BoundCnt = 0, BoxCnt = 0;
  for (const vkr_CBenchJobQuery& Q : Queries) {
    TJob Job = Make(Q);
    vkr_CBenchVisitCounter Counter(Job);
    if (Walk == vkr_EBenchJobWalk::Pruned) {
      Space.EnumPruned(&Counter);
    } else {
      Space.Enum(&Counter);
    }
    BoundCnt += Counter.m_Bounds;
    BoxCnt += Counter.m_Boxes;
  }
  // With no queries the divisor is 1, so both averages are 0 rather than 0/0.
  const double Cnt = static_cast<double>(std::max<std::size_t>(1, Queries.size()));
  Bounds = static_cast<double>(BoundCnt) / Cnt;
  Boxes = static_cast<double>(BoxCnt) / Cnt;
}

// The exact test of a ready-made job, taken from the job itself: a peer
// hands each candidate's box to the job's own OverlapsBox, exactly as the
// walk would after the entry's bounds met the job's reach. These jobs do not
// look at the entry.
template <class TJob>
struct vkr_CBenchExact : TJob {
  // Passes the arguments to the job's constructor, so the structs below can each build their job
  // from a query's fields.
  template <class... TArgs>
  explicit vkr_CBenchExact(const TArgs&... Args) : TJob(Args...) {}
  // The this-> is needed because the base class depends on the template argument, and the name
  // would not be looked up there otherwise.
  bool Accepts(const vkr_CEngJobsBox& Box) { return this->OverlapsBox(nullptr, Box); }
};

// This struct and the four after it map a query to the arguments of one job. They must use the
// same fields as the lambdas in vkr_BenchRunSpaceJobs, or the peers would answer a different
// question than the space.
struct vkr_CBenchExactBox : vkr_CBenchExact<vkr_CEngJobsAabbJob> {
  explicit vkr_CBenchExactBox(const vkr_CBenchJobQuery& Q)
      : vkr_CBenchExact(Q.m_Aabb.m_Min, Q.m_Aabb.m_Max) {}
};

struct vkr_CBenchExactSphere : vkr_CBenchExact<vkr_CEngJobsSphereJob> {
  explicit vkr_CBenchExactSphere(const vkr_CBenchJobQuery& Q)
      : vkr_CBenchExact(Q.m_Cen, Q.m_Radius) {}
};

struct vkr_CBenchExactPoint : vkr_CBenchExact<vkr_CEngJobsPointJob> {
  explicit vkr_CBenchExactPoint(const vkr_CBenchJobQuery& Q) : vkr_CBenchExact(Q.m_Cen) {}
};

struct vkr_CBenchExactOriented : vkr_CBenchExact<vkr_CEngJobsBoxJob> {
  explicit vkr_CBenchExactOriented(const vkr_CBenchJobQuery& Q)
      : vkr_CBenchExact(Q.m_Cen, Q.m_Rot, Q.m_Ext) {}
};

// The ray is made by FromSegment on the space's side as well, so both test the same converted ray.
struct vkr_CBenchExactRay : vkr_CBenchExact<vkr_CEngJobsRayJob> {
  explicit vkr_CBenchExactRay(const vkr_CBenchJobQuery& Q)
      : vkr_CBenchExact(vkr_CEngJobsRay::FromSegment(Q.m_Seg.m_Org, Q.m_Seg.m_End)) {}
};

// State of one peer query, handed through the source's plain function pointer as a void pointer.
// Take tests each candidate and keeps the ids that pass. RunPeer fills the members by position, so
// their order must match its braces; the boxes and the id list are borrowed.
template <class TExact>
struct vkr_CBenchPeerVisit {
  static void Take(void* Context, std::uint32_t Id) {
    // Context must point to this very instance of the template, as the cast cannot check it.
    auto& Self = *static_cast<vkr_CBenchPeerVisit*>(Context);
    // The id a peer reports is the box's index in the scene's list.
    const vkr_CBenchBox& Box = (*Self.m_Boxes)[Id];
    // Counted before the exact test, so the figure shows how many candidates the peer offered, not
    // how many were hits.
    ++Self.m_Tested;
    if (Self.m_Exact.Accepts(vkr_CEngJobsBox::FromEntry(Box.m_Pos, Box.m_Rot, Box.m_Ext))) {
      Self.m_Found->push_back(Id);
    }
  }
  TExact m_Exact;
  const std::vector<vkr_CBenchBox>* m_Boxes;
  std::vector<std::uint32_t>* m_Found;
  std::size_t m_Tested;
};

// Peer counterpart of RunJobsTimed: the clock covers building the exact test, the lookup, the test
// of each candidate and storing the ids. OnSeg chooses whether the source is asked along the
// query's segment or within its box.
template <class TExact>
__attribute__((noinline)) double RunPeer(std::vector<vkr_CBenchHits>& Found, double& Candidates,
                                         const vkr_CBenchCandidateSource& Source, bool OnSeg,
                                         const std::vector<vkr_CBenchJobQuery>& Queries,
                                         const std::vector<vkr_CBenchBox>& Boxes) {
  std::vector<std::vector<std::uint32_t>> Ids(Queries.size());
  std::size_t Tested = 0;
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Queries.size(); ++i) {
    vkr_CBenchPeerVisit<TExact> Visit{TExact(Queries[i]), &Boxes, &Ids[i], 0};
    if (OnSeg) {
      Source.VisitOnSeg(Queries[i].m_Seg, &vkr_CBenchPeerVisit<TExact>::Take, &Visit);
    } else {
      // Only the lookup uses the padded box; the exact test keeps the query's own shape, so
      // padding can add candidates but no false hits.
      Source.VisitInBox(vkr_BenchPadReach(Queries[i].m_Aabb), &vkr_CBenchPeerVisit<TExact>::Take,
                        &Visit);
    }
    Tested += Visit.m_Tested;
  }
  const double Ns = NsSince(Start);
  Candidates =
      static_cast<double>(Tested) / static_cast<double>(std::max<std::size_t>(1, Queries.size()));
  // Untimed: ids become box corners here, the same form in which AddWorldBox records the space's
  // hits.
  Found.assign(Queries.size(), vkr_CBenchHits());
  for (std::size_t i = 0; i < Ids.size(); ++i) {
    for (std::uint32_t Id : Ids[i]) Found[i].Add(Boxes[Id].m_Aabb.m_Min, Boxes[Id].m_Aabb.m_Max);
  }
  return Ns;
}

}  // namespace

vkr_CBenchAabb vkr_BenchPadReach(const vkr_CBenchAabb& Reach) {
  const float Scale = std::max(GetMaxAbsComp(Reach.m_Min), GetMaxAbsComp(Reach.m_Max)) + 64.0f;
  const vkr_CBenchVec3 Pad(0x1p-16f * Scale);
  return {Reach.m_Min - Pad, Reach.m_Max + Pad};
}

// Makes at most one query per query box of the scene, each centred on its box. Whatever the kind,
// m_Aabb is the reach a peer searches, except for rays, which are looked up by m_Seg. HalfExt
// matters only for Box.
std::vector<vkr_CBenchJobQuery> vkr_BenchMakeJobQueries(vkr_EBenchJobKind Kind,
                                                        const vkr_CBenchScene& Scene,
                                                        std::size_t Count, float HalfExt) {
  std::vector<vkr_CBenchJobQuery> Queries(std::min(Count, Scene.m_Queries.size()));
  for (std::size_t i = 0; i < Queries.size(); ++i) {
    vkr_CBenchJobQuery& Q = Queries[i];
    const vkr_CBenchAabb& Box = Scene.m_Queries[i];
    // Resets the fields that the chosen kind does not set.
    Q = {};
    Q.m_Cen = (Box.m_Min + Box.m_Max) * 0.5f;
    switch (Kind) {
      case vkr_EBenchJobKind::Box:
        // A positive HalfExt replaces the scene's box by a cube: 5 around (1, 2, 3) gives (-4, -3,
        // -2) to (6, 7, 8). Zero or less keeps the scene's box.
        Q.m_Aabb = HalfExt > 0.0f ? vkr_CBenchAabb{Q.m_Cen - vkr_CBenchVec3(HalfExt),
                                                   Q.m_Cen + vkr_CBenchVec3(HalfExt)}
                                  : Box;
        break;
      case vkr_EBenchJobKind::Sphere:
        Q.m_Radius = kSphereRadius;
        // The cube around the sphere reaches further than the sphere at its corners; the exact
        // test removes what lies only there.
        Q.m_Aabb = {Q.m_Cen - vkr_CBenchVec3(kSphereRadius),
                    Q.m_Cen + vkr_CBenchVec3(kSphereRadius)};
        break;
      case vkr_EBenchJobKind::Point:
        // A box of zero size, which vkr_BenchRunPeerJobs widens before the lookup.
        Q.m_Aabb = {Q.m_Cen, Q.m_Cen};
        break;
      case vkr_EBenchJobKind::OrientedBox:
        Q.m_Rot = DrawRot(i);
        Q.m_Ext = kOrientedExt;
        // The peers look up by an axis-aligned box, so the rotated box needs its bounds as a
        // reach.
        vkr_EngJobsCalcTreeBounds(Q.m_Aabb.m_Min, Q.m_Aabb.m_Max, Q.m_Cen, Q.m_Rot, Q.m_Ext);
        break;
      case vkr_EBenchJobKind::Ray:
        // Rays share the index of the query boxes, so the scene must hold at least as many rays as
        // queries made here.
        Q.m_Seg = Scene.m_Rays[i];
        break;
    }
  }
  return Queries;
}

// Selects the job class for Kind and a lambda that builds it from a query; RunJobs does the rest
// and returns the nanoseconds for the whole list, not per query.
double vkr_BenchRunSpaceJobs(std::vector<vkr_CBenchHits>& Found, const vkr_CEngSpace& Space,
                             vkr_EBenchJobKind Kind, vkr_EBenchJobWalk Walk,
                             const std::vector<vkr_CBenchJobQuery>& Queries) {
  using Q = vkr_CBenchJobQuery;
  switch (Kind) {
    case vkr_EBenchJobKind::Box:
      return RunJobs<vkr_CEngJobsAabbJob>(Found, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsAabbJob(q.m_Aabb.m_Min, q.m_Aabb.m_Max);
      });
    case vkr_EBenchJobKind::Sphere:
      return RunJobs<vkr_CEngJobsSphereJob>(Found, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsSphereJob(q.m_Cen, q.m_Radius);
      });
    case vkr_EBenchJobKind::Point:
      return RunJobs<vkr_CEngJobsPointJob>(
          Found, Space, Walk, Queries, [](const Q& q) { return vkr_CEngJobsPointJob(q.m_Cen); });
    case vkr_EBenchJobKind::OrientedBox:
      return RunJobs<vkr_CEngJobsBoxJob>(Found, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsBoxJob(q.m_Cen, q.m_Rot, q.m_Ext);
      });
    case vkr_EBenchJobKind::Ray:
      return RunJobs<vkr_CEngJobsRayJob>(Found, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsRayJob(vkr_CEngJobsRay::FromSegment(q.m_Seg.m_Org, q.m_Seg.m_End));
      });
  }
  return 0.0;
}

// Builds the same jobs as vkr_BenchRunSpaceJobs, so the counts describe the queries that are timed
// there. Bounds and Boxes receive averages per query.
void vkr_BenchCountSpaceVisits(double& Bounds, double& Boxes, const vkr_CEngSpace& Space,
                               vkr_EBenchJobKind Kind, vkr_EBenchJobWalk Walk,
                               const std::vector<vkr_CBenchJobQuery>& Queries) {
  using Q = vkr_CBenchJobQuery;
  switch (Kind) {
    case vkr_EBenchJobKind::Box:
      return CountVisits<vkr_CEngJobsAabbJob>(Bounds, Boxes, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsAabbJob(q.m_Aabb.m_Min, q.m_Aabb.m_Max);
      });
    case vkr_EBenchJobKind::Sphere:
      return CountVisits<vkr_CEngJobsSphereJob>(
          Bounds, Boxes, Space, Walk, Queries,
          [](const Q& q) { return vkr_CEngJobsSphereJob(q.m_Cen, q.m_Radius); });
    case vkr_EBenchJobKind::Point:
      return CountVisits<vkr_CEngJobsPointJob>(Bounds, Boxes, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsPointJob(q.m_Cen);
      });
    case vkr_EBenchJobKind::OrientedBox:
      return CountVisits<vkr_CEngJobsBoxJob>(Bounds, Boxes, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsBoxJob(q.m_Cen, q.m_Rot, q.m_Ext);
      });
    case vkr_EBenchJobKind::Ray:
      return CountVisits<vkr_CEngJobsRayJob>(Bounds, Boxes, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsRayJob(vkr_CEngJobsRay::FromSegment(q.m_Seg.m_Org, q.m_Seg.m_End));
      });
  }
}

// Ray is the one kind that looks up along the segment; the others search the padded box. Returns
// the nanoseconds for all queries and sets Candidates to the average number tested per query.
double vkr_BenchRunPeerJobs(std::vector<vkr_CBenchHits>& Found, double& Candidates,
                            const vkr_CBenchCandidateSource& Source, vkr_EBenchJobKind Kind,
                            const std::vector<vkr_CBenchJobQuery>& Queries,
                            const std::vector<vkr_CBenchBox>& Boxes) {
  switch (Kind) {
    case vkr_EBenchJobKind::Box:
      return RunPeer<vkr_CBenchExactBox>(Found, Candidates, Source, false, Queries, Boxes);
    case vkr_EBenchJobKind::Sphere:
      return RunPeer<vkr_CBenchExactSphere>(Found, Candidates, Source, false, Queries, Boxes);
    case vkr_EBenchJobKind::Point:
      return RunPeer<vkr_CBenchExactPoint>(Found, Candidates, Source, false, Queries, Boxes);
    case vkr_EBenchJobKind::OrientedBox:
      return RunPeer<vkr_CBenchExactOriented>(Found, Candidates, Source, false, Queries, Boxes);
    case vkr_EBenchJobKind::Ray:
      return RunPeer<vkr_CBenchExactRay>(Found, Candidates, Source, true, Queries, Boxes);
  }
  return 0.0;
}

namespace {

// The space hands back entries rather than scene indices, so the world box is worked out from the
// entry's own position, rotation and extents.
void AddWorldBox(vkr_CBenchHits& Hits, const vkr_CEngSpaceEntry& Entry) {
  vkr_CBenchVec3 Pos, Ext;
  vkr_CBenchQuat Rot;
  Entry.GetBox(Pos, Rot, Ext);
  const vkr_CBenchVec3 WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
  Hits.Add(Pos - WorldExt, Pos + WorldExt);
}

}  // namespace

void vkr_BenchAddFound(vkr_CBenchHits& Hits, const vkr_CEngJobsCollectJob& Job) {
  for (const vkr_CEngSpaceEntry* Entry : Job.GetFound()) AddWorldBox(Hits, *Entry);
}

// A ray job stores hit records instead of bare entries, hence its own overload; only the entry of
// each hit is used.
void vkr_BenchAddFound(vkr_CBenchHits& Hits, const vkr_CEngJobsRayJob& Job) {
  for (const vkr_CEngJobsRayHit& Hit : Job.GetHits()) AddWorldBox(Hits, *Hit.m_Entry);
}
