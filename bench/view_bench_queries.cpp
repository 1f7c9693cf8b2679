// The view bench's queries on one scene: the custom box job and the
// ready-made queries through the space, the view and the R*-trees, each
// timed loop in a stated cache state with the structures' order rotated
// between rounds, the view's calls checked against the space's and every
// structure's hits against the others'.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "boost_adapter.h"
#include "cache_state.h"
#include "geom.h"
#include "ready_made.h"
#include "scene.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_view.h"
#include "view_bench.h"

namespace {

using vkr_CBenchClock = std::chrono::steady_clock;
using vkr_CBenchRStar = vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>;
using vkr_CBenchPacked = vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::PackedRStar>;

constexpr std::size_t kBatch = 64;

// The box query of the main benchmark: prunes on bounds, accepts an entry by
// its world box recomputed from its own box, and keeps the entries it takes
// (their boxes become hits after the timed loop, as the R*-trees' ids do).
class vkr_CBenchViewBoxJob final : public vkr_CEngSpaceJob {
 public:
  vkr_CBenchViewBoxJob() = default;
  vkr_CBenchViewBoxJob(std::vector<vkr_CEngSpaceEntry*>* Taken, const vkr_CBenchAabb& Query)
      : m_Taken(Taken), m_Query(Query) {}

  bool PreferFirst(const vkr_CBenchVec3&, const vkr_CBenchVec3&, const vkr_CBenchVec3&,
                   const vkr_CBenchVec3&) override {
    return true;
  }
  bool CheckBound(const void*, const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) override {
    return vkr_BenchOverlaps(m_Query, Min, Max);
  }
  bool CheckBox(vkr_CEngSpaceEntry*, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                const vkr_CBenchVec3& Ext) override {
    const vkr_CBenchVec3 WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
    return vkr_BenchOverlaps(m_Query, Pos - WorldExt, Pos + WorldExt);
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override { m_Taken->push_back(Entry); }

  /// The reach of the query for EnumReach: every box the job accepts meets
  /// the query box, and CheckBound prunes exactly on it; a box's world box
  /// is the bounds the space computes for its own box, so bounds inside the
  /// query are taken, and so are boxes of any rotation whose bounds meet it:
  /// the same test, decided by the space.
  vkr_CEngSpaceReach GetReach() const {
    return {m_Query.m_Min,        m_Query.m_Max, m_Query.m_Min, m_Query.m_Max,
            vkr_CBenchVec3(0.0f), -1.0f,         true,          true,
            m_Query.m_Min,        m_Query.m_Max, true};
  }

 private:
  std::vector<vkr_CEngSpaceEntry*>* m_Taken = nullptr;
  vkr_CBenchAabb m_Query{};
};

// The hits of the entries a job took: their world boxes.
vkr_CBenchHits HitsOf(const std::vector<vkr_CEngSpaceEntry*>& Taken) {
  vkr_CBenchHits Hits;
  for (vkr_CEngSpaceEntry* Entry : Taken) {
    vkr_CBenchVec3 Pos, Ext;
    vkr_CBenchQuat Rot;
    Entry->GetBox(Pos, Rot, Ext);
    const vkr_CBenchVec3 WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
    Hits.Add(Pos - WorldExt, Pos + WorldExt);
  }
  return Hits;
}

// Accepts everything, orders branches by their bounds, and folds every call
// with its Id and arguments into a hash; counts the calls of each kind.
class vkr_CBenchViewTraceJob final : public vkr_CEngSpaceJob {
 public:
  bool PreferFirst(const vkr_CBenchVec3& Min1, const vkr_CBenchVec3& Max1,
                   const vkr_CBenchVec3& Min2, const vkr_CBenchVec3& Max2) override {
    ++m_Prefer;
    Fold(1, nullptr, Min1, Max1);
    Fold(1, nullptr, Min2, Max2);
    return Min1.x + Max1.y <= Min2.z + Max2.x;
  }
  bool CheckBound(const void* Id, const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) override {
    ++m_Bound;
    Fold(2, Id, Min, Max);
    return true;
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                const vkr_CBenchVec3& Ext) override {
    ++m_Box;
    Fold(3, Entry, Pos, Ext);
    Fold(3, nullptr, vkr_CBenchVec3(Rot.x, Rot.y, Rot.z), vkr_CBenchVec3(Rot.w));
    return true;
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    Fold(4, Entry, vkr_CBenchVec3(0.0f), vkr_CBenchVec3(0.0f));
  }

  std::uint64_t m_Hash = 0;
  std::uint64_t m_Prefer = 0, m_Bound = 0, m_Box = 0;

 private:
  void Fold(int Kind, const void* Id, const vkr_CBenchVec3& A, const vkr_CBenchVec3& B) {
    Mix(static_cast<std::uint64_t>(Kind));
    Mix(reinterpret_cast<std::uintptr_t>(Id));
    for (float F : {A.x, A.y, A.z, B.x, B.y, B.z}) {
      std::uint32_t Bits;
      std::memcpy(&Bits, &F, sizeof Bits);
      Mix(Bits);
    }
  }
  void Mix(std::uint64_t V) { m_Hash = (m_Hash ^ V) * 0x100000001b3ull + (m_Hash >> 29); }
};

// The timed loops, one function each, so that a profiler can collect one alone
// (callgrind's --toggle-collect, as docs/view.md shows).
__attribute__((noinline)) void vkr_BenchSpaceQueries(const vkr_CEngMiscSpace& Space,
                                                     const std::vector<vkr_CEngSpaceJob*>& Jobs) {
  for (vkr_CEngSpaceJob* Job : Jobs) Space.Enum(Job);
}

__attribute__((noinline)) void vkr_BenchViewQueries(const vkr_CEngMiscSpaceView& View,
                                                    const std::vector<vkr_CEngSpaceJob*>& Jobs) {
  for (vkr_CEngSpaceJob* Job : Jobs) View.Enum(Job);
}

// The reach walk, of the space or the view, Batch jobs at a time.
template <class TWalks>
__attribute__((noinline)) void vkr_BenchReachQueries(const TWalks& Walks,
                                                     const std::vector<vkr_CEngSpaceJob*>& Jobs,
                                                     const std::vector<vkr_CEngSpaceReach>& Reaches,
                                                     std::size_t Batch) {
  for (std::size_t q = 0; q < Jobs.size(); q += Batch) {
    Walks.EnumReach(Jobs.data() + q, Reaches.data() + q, std::min(Batch, Jobs.size() - q));
  }
}

template <class A>
__attribute__((noinline)) void vkr_BenchTreeQueries(const A& Tree,
                                                    const std::vector<vkr_CBenchAabb>& Queries,
                                                    std::vector<vkr_CBenchHits>& Hits) {
  for (std::size_t q = 0; q < Queries.size(); ++q) Tree.Query(Hits[q], Queries[q]);
}

// A ready-made query over the view, the jobs made by Make inside the timed
// part as vkr_BenchRunSpaceJobs makes them: one at a time through Run, or
// Batch at a time through the view's EnumReach with the jobs' reaches.
template <class TJob, class TMake>
__attribute__((noinline)) double vkr_BenchRunViewJobs(
    std::vector<vkr_CBenchHits>& Found, const vkr_CEngMiscSpaceView& View,
    const std::vector<vkr_CBenchJobQuery>& Queries, std::size_t Batch, const TMake& Make) {
  std::vector<TJob> Jobs;
  Jobs.reserve(Queries.size());
  std::vector<vkr_CEngSpaceJob*> Ptrs(Batch);
  std::vector<vkr_CEngSpaceReach> Reaches(Batch);
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t q = 0; q < Queries.size(); q += Batch) {
    const std::size_t Cnt = std::min(Batch, Queries.size() - q);
    for (std::size_t i = 0; i < Cnt; ++i) Jobs.push_back(Make(Queries[q + i]));
    if (Batch == 1) {
      Jobs.back().Run(View);
      continue;
    }
    std::size_t WithReach = 0;
    for (std::size_t i = 0; i < Cnt; ++i) {
      TJob& Job = Jobs[q + i];
      if (Job.GetReach(Reaches[WithReach])) {
        Ptrs[WithReach++] = &Job;
      } else {
        Job.Run(View);
      }
    }
    View.EnumReach(Ptrs.data(), Reaches.data(), WithReach);
  }
  const double Ns = vkr_BenchViewNsSince(Start);
  Found.assign(Queries.size(), vkr_CBenchHits());
  for (std::size_t i = 0; i < Jobs.size(); ++i) vkr_BenchAddFound(Found[i], Jobs[i]);
  return Ns;
}

vkr_CEngJobsAabbJob MakeBoxJob(const vkr_CBenchJobQuery& Q) {
  return vkr_CEngJobsAabbJob(Q.m_Aabb.m_Min, Q.m_Aabb.m_Max);
}

vkr_CEngJobsRayJob MakeRayJob(const vkr_CBenchJobQuery& Q) {
  return vkr_CEngJobsRayJob(vkr_CEngJobsRay::FromSegment(Q.m_Seg.m_Org, Q.m_Seg.m_End));
}

// The R*-tree's own ray query, its plain test (the segment meets the stored
// box), query by query.
template <class A>
__attribute__((noinline)) void vkr_BenchTreeRays(const A& Tree,
                                                 const std::vector<vkr_CBenchJobQuery>& Queries,
                                                 std::vector<vkr_CBenchHits>& Hits) {
  for (std::size_t q = 0; q < Queries.size(); ++q) Tree.Ray(Hits[q], Queries[q].m_Seg);
}

template <class F>
double Time(F&& Run) {
  const auto Start = vkr_CBenchClock::now();
  Run();
  return vkr_BenchViewNsSince(Start);
}

/// A timed loop: Run times it and checks its hits. Workload names its
/// queries: box queries ("query") or rays ("ray").
struct vkr_CBenchLoop {
  std::string m_Name;
  std::function<double()> m_Run;
  const char* m_Workload = "query";
};

// The rays' speed against the R*-trees (peer's time over ours, from this
// run), for the loops that were timed.
void PrintRayRatios(const vkr_CBenchFigures& F) {
  const char* const kOurs[] = {"space_ray_run", "space_ray_run_batch", "view_ray_run",
                               "view_ray_run_batch"};
  const char* const kPeers[] = {"boost_rstar_ray", "boost_packed_ray", "boost_rstar_ray_exact",
                                "boost_packed_ray_exact"};
  for (vkr_EBenchCache Cache : {vkr_EBenchCache::Cold, vkr_EBenchCache::Warm}) {
    for (const char* Ours : kOurs) {
      const auto It = F.find(vkr_BenchViewKey(Ours, Cache));
      if (It == F.end()) continue;
      std::printf("  %-22s %s:", Ours, vkr_BenchGetCacheName(Cache));
      for (const char* Peer : kPeers) {
        const auto P = F.find(vkr_BenchViewKey(Peer, Cache));
        if (P != F.end()) std::printf("  %.2fx %s", P->second / It->second, Peer);
      }
      std::printf("\n");
    }
  }
}

}  // namespace

vkr_CBenchFigures vkr_BenchViewMeasureQueries(const vkr_CBenchViewOptions& Options,
                                              const vkr_CBenchScene& Scene) {
  const std::string& Name = Scene.m_Desc.m_Name;
  const std::vector<vkr_CBenchAabb>& Queries = Scene.m_Queries;
  const std::size_t QueryCnt = Queries.size();

  vkr_CBenchBatchSpace Space(Scene.m_Boxes);
  Space.Place();
  vkr_CEngMiscSpaceView View;
  if (!View.Build(Space.Space())) vkr_BenchViewFail("view build", Name);
  vkr_CBenchRStar RStar(Scene.m_Boxes.size());
  vkr_CBenchPacked Packed(Scene.m_Boxes.size());
  for (std::size_t i = 0; i < Scene.m_Boxes.size(); ++i) {
    RStar.Insert(static_cast<std::uint32_t>(i), Scene.m_Boxes[i]);
    Packed.Insert(static_cast<std::uint32_t>(i), Scene.m_Boxes[i]);
  }
  Packed.Pack();
  const vkr_CEngMiscSpace& Tree = Space.Space();

  for (bool Pruned : {false, true}) {
    vkr_CBenchViewTraceJob SpaceTrace, ViewTrace;
    Pruned ? Tree.EnumPruned(&SpaceTrace) : Tree.Enum(&SpaceTrace);
    Pruned ? View.EnumPruned(&ViewTrace) : View.Enum(&ViewTrace);
    if (SpaceTrace.m_Hash != ViewTrace.m_Hash)
      vkr_BenchViewFail(Pruned ? "pruned walk trace" : "walk trace", Name);
  }
  // The reach walk of the view against the space's, with every job call
  // answered yes, on a sample of the queries.
  for (std::size_t q = 0; q < QueryCnt && q < 200; ++q) {
    vkr_CBenchViewTraceJob SpaceTrace, ViewTrace;
    vkr_CEngSpaceJob* SpaceJob = &SpaceTrace;
    vkr_CEngSpaceJob* ViewJob = &ViewTrace;
    vkr_CEngSpaceReach Reach = vkr_CBenchViewBoxJob(nullptr, Queries[q]).GetReach();
    Reach.m_BoundsByReach = q % 2 == 0;
    Tree.EnumReach(&SpaceJob, &Reach, 1);
    View.EnumReach(&ViewJob, &Reach, 1);
    if (SpaceTrace.m_Hash != ViewTrace.m_Hash) {
      vkr_BenchViewFail("reach walk trace", Name);
      break;
    }
  }

  std::vector<vkr_CEngSpaceReach> Reaches(QueryCnt);
  for (std::size_t q = 0; q < QueryCnt; ++q) {
    Reaches[q] = vkr_CBenchViewBoxJob(nullptr, Queries[q]).GetReach();
  }
  std::vector<vkr_CBenchHits> Want(QueryCnt), Hits(QueryCnt);
  std::vector<std::vector<vkr_CEngSpaceEntry*>> Taken(QueryCnt);
  std::vector<vkr_CBenchViewBoxJob> Jobs(QueryCnt);
  std::vector<vkr_CEngSpaceJob*> JobPtrs(QueryCnt);
  for (std::size_t q = 0; q < QueryCnt; ++q) RStar.Query(Want[q], Queries[q]);
  const std::vector<vkr_CBenchJobQuery> JobQueries =
      vkr_BenchMakeJobQueries(vkr_EBenchJobKind::Box, Scene, QueryCnt);
  std::vector<vkr_CBenchHits> WantExact, Found;
  double Candidates = 0.0;
  vkr_BenchRunPeerJobs(WantExact, Candidates, RStar, vkr_EBenchJobKind::Box, JobQueries,
                       Scene.m_Boxes);

  // A loop of the custom job: fresh jobs, the loop timed, its hits checked.
  auto Custom = [&](const char* Loop, auto&& Run) {
    return vkr_CBenchLoop{Loop, [&, Loop, Run]() {
                            for (std::size_t q = 0; q < QueryCnt; ++q) {
                              Hits[q] = vkr_CBenchHits();
                              Taken[q].clear();
                              Jobs[q] = vkr_CBenchViewBoxJob(&Taken[q], Queries[q]);
                              JobPtrs[q] = &Jobs[q];
                            }
                            const double Ns = Time(Run);
                            for (std::size_t q = 0; q < QueryCnt; ++q) {
                              if (!Taken[q].empty()) Hits[q] = HitsOf(Taken[q]);
                            }
                            if (Hits != Want) vkr_BenchViewFail(Loop, Name);
                            return Ns;
                          }};
  };
  // A loop of the ready-made box query, checked against the R*-tree's exact
  // hits.
  auto ReadyMade = [&](const char* Loop, auto&& Run) {
    return vkr_CBenchLoop{Loop, [&, Loop, Run]() {
                            const double Ns = Run();
                            if (Found != WantExact) vkr_BenchViewFail(Loop, Name);
                            return Ns;
                          }};
  };
  const std::vector<vkr_CBenchLoop> AllLoops = {
      Custom("space_enum", [&] { vkr_BenchSpaceQueries(Tree, JobPtrs); }),
      Custom("view_enum", [&] { vkr_BenchViewQueries(View, JobPtrs); }),
      Custom("space_reach", [&] { vkr_BenchReachQueries(Tree, JobPtrs, Reaches, 1); }),
      Custom("space_reach_batch", [&] { vkr_BenchReachQueries(Tree, JobPtrs, Reaches, kBatch); }),
      Custom("view_reach", [&] { vkr_BenchReachQueries(View, JobPtrs, Reaches, 1); }),
      Custom("view_reach_batch", [&] { vkr_BenchReachQueries(View, JobPtrs, Reaches, kBatch); }),
      Custom("boost_rstar", [&] { vkr_BenchTreeQueries(RStar, Queries, Hits); }),
      Custom("boost_packed", [&] { vkr_BenchTreeQueries(Packed, Queries, Hits); }),
      ReadyMade("space_run",
                [&] {
                  return vkr_BenchRunSpaceJobs(Found, Tree, vkr_EBenchJobKind::Box,
                                               vkr_EBenchJobWalk::Run, JobQueries);
                }),
      ReadyMade("space_run_batch",
                [&] {
                  return vkr_BenchRunSpaceJobs(Found, Tree, vkr_EBenchJobKind::Box,
                                               vkr_EBenchJobWalk::Batch, JobQueries);
                }),
      ReadyMade("view_run",
                [&] {
                  return vkr_BenchRunViewJobs<vkr_CEngJobsAabbJob>(Found, View, JobQueries, 1,
                                                                   MakeBoxJob);
                }),
      ReadyMade("view_run_batch",
                [&] {
                  return vkr_BenchRunViewJobs<vkr_CEngJobsAabbJob>(Found, View, JobQueries, kBatch,
                                                                   MakeBoxJob);
                }),
      ReadyMade("boost_rstar_exact",
                [&] {
                  return vkr_BenchRunPeerJobs(Found, Candidates, RStar, vkr_EBenchJobKind::Box,
                                              JobQueries, Scene.m_Boxes);
                }),
      ReadyMade("boost_packed_exact",
                [&] {
                  return vkr_BenchRunPeerJobs(Found, Candidates, Packed, vkr_EBenchJobKind::Box,
                                              JobQueries, Scene.m_Boxes);
                }),
  };
  // Rays, on the real meshes: the ready-made ray job (every hit) on the
  // space and the view, against the R*-trees' own segment query with their
  // plain test and with the job's exact test on their candidates. Every loop
  // must give the hits of the incremental R*-tree with the exact test; the
  // plain test's hits are checked against them once.
  std::vector<vkr_CBenchJobQuery> RayQueries;
  std::vector<vkr_CBenchHits> WantRay, RayHits;
  std::vector<vkr_CBenchLoop> AllRayLoops;
  if (!Scene.m_Rays.empty() && vkr_BenchViewIsRealMesh(Name)) {
    RayQueries = vkr_BenchMakeJobQueries(vkr_EBenchJobKind::Ray, Scene, QueryCnt);
    vkr_BenchRunPeerJobs(WantRay, Candidates, RStar, vkr_EBenchJobKind::Ray, RayQueries,
                         Scene.m_Boxes);
    RayHits.assign(RayQueries.size(), vkr_CBenchHits());
    vkr_BenchTreeRays(RStar, RayQueries, RayHits);
    if (RayHits != WantRay) vkr_BenchViewFail("ray, plain test against the exact test", Name);
    auto Rays = [&](const char* Loop, auto&& Run) {
      return vkr_CBenchLoop{Loop,
                            [&, Loop, Run]() {
                              const double Ns = Run();
                              if (RayHits != WantRay) vkr_BenchViewFail(Loop, Name);
                              return Ns;
                            },
                            "ray"};
    };
    auto PlainRays = [&](const char* Loop, const auto& Tree) {
      return Rays(Loop, [&, Loop] {
        RayHits.assign(RayQueries.size(), vkr_CBenchHits());
        return Time([&] { vkr_BenchTreeRays(Tree, RayQueries, RayHits); });
      });
    };
    auto SpaceRays = [&](const char* Loop, vkr_EBenchJobWalk Walk) {
      return Rays(Loop, [&, Walk] {
        return vkr_BenchRunSpaceJobs(RayHits, Tree, vkr_EBenchJobKind::Ray, Walk, RayQueries);
      });
    };
    auto ViewRays = [&](const char* Loop, std::size_t Batch) {
      return Rays(Loop, [&, Batch] {
        return vkr_BenchRunViewJobs<vkr_CEngJobsRayJob>(RayHits, View, RayQueries, Batch,
                                                        MakeRayJob);
      });
    };
    auto ExactRays = [&](const char* Loop, const vkr_CBenchCandidateSource& Source) {
      return Rays(Loop, [&] {
        return vkr_BenchRunPeerJobs(RayHits, Candidates, Source, vkr_EBenchJobKind::Ray, RayQueries,
                                    Scene.m_Boxes);
      });
    };
    AllRayLoops = {SpaceRays("space_ray_run", vkr_EBenchJobWalk::Run),
                   SpaceRays("space_ray_run_batch", vkr_EBenchJobWalk::Batch),
                   ViewRays("view_ray_run", 1),
                   ViewRays("view_ray_run_batch", kBatch),
                   PlainRays("boost_rstar_ray", RStar),
                   PlainRays("boost_packed_ray", Packed),
                   ExactRays("boost_rstar_ray_exact", RStar),
                   ExactRays("boost_packed_ray_exact", Packed)};
  }
  // Only the loops asked for are timed. A name counts whole: view_reach
  // does not ask for view_reach_batch.
  std::vector<vkr_CBenchLoop> Loops;
  const std::string List = "," + Options.m_Walks + ",";
  for (const std::vector<vkr_CBenchLoop>* Family : {&AllLoops, &std::as_const(AllRayLoops)}) {
    for (const vkr_CBenchLoop& L : *Family) {
      if (Options.m_Walks == "all" || List.find("," + L.m_Name + ",") != std::string::npos) {
        Loops.push_back(L);
      }
    }
  }

  std::map<std::string, std::vector<double>> Ns;
  for (vkr_EBenchCache Cache : {vkr_EBenchCache::Cold, vkr_EBenchCache::Warm}) {
    for (int r = 0; r < Options.m_Reps; ++r) {
      for (std::size_t k = 0; k < Loops.size(); ++k) {
        const vkr_CBenchLoop& L = Loops[(k + static_cast<std::size_t>(r)) % Loops.size()];
        if (Cache == vkr_EBenchCache::Warm) {
          L.m_Run();
        } else {
          vkr_BenchEvictCaches();
        }
        Ns[vkr_BenchViewKey(L.m_Name, Cache)].push_back(L.m_Run());
      }
    }
  }

  std::uint64_t HitCnt = 0;
  for (std::size_t q = 0; q < QueryCnt; ++q) HitCnt += Want[q].m_Count;
  const double N = static_cast<double>(QueryCnt);
  const double HitsPerOp = static_cast<double>(HitCnt) / N;
  std::uint64_t RayHitCnt = 0;
  for (const vkr_CBenchHits& H : WantRay) RayHitCnt += H.m_Count;
  const double HitsPerRay = static_cast<double>(RayHitCnt) / N;
  vkr_CBenchFigures F;
  std::printf(
      "\n%s scene, n = %zu, %zu queries, %.1f hits per query, view %.1f MiB; ns per query"
      " (median of %d rounds)\n",
      Name.c_str(), Scene.m_Boxes.size(), QueryCnt, HitsPerOp,
      static_cast<double>(View.GetMemoryBytes()) / 1048576.0, Options.m_Reps);
  if (!WantRay.empty()) {
    std::printf("  and %zu rays, %.1f hits per ray; ns per ray for the *_ray_* loops\n",
                WantRay.size(), HitsPerRay);
  }
  std::printf("  %-22s %10s %10s\n", "loop", "cold", "warm");
  for (const vkr_CBenchLoop& L : Loops) {
    const double Cold =
        vkr_BenchViewMedian(Ns[vkr_BenchViewKey(L.m_Name, vkr_EBenchCache::Cold)]) / N;
    const double Warm =
        vkr_BenchViewMedian(Ns[vkr_BenchViewKey(L.m_Name, vkr_EBenchCache::Warm)]) / N;
    F[vkr_BenchViewKey(L.m_Name, vkr_EBenchCache::Cold)] = Cold;
    F[vkr_BenchViewKey(L.m_Name, vkr_EBenchCache::Warm)] = Warm;
    std::printf("  %-22s %10.1f %10.1f\n", L.m_Name.c_str(), Cold, Warm);
    const bool IsRay = std::strcmp(L.m_Workload, "ray") == 0;
    for (vkr_EBenchCache Cache : {vkr_EBenchCache::Cold, vkr_EBenchCache::Warm}) {
      g_BenchViewRows.push_back({Name, Scene.m_Boxes.size(), L.m_Name,
                                 std::string(L.m_Workload) + "_" + vkr_BenchGetCacheName(Cache),
                                 QueryCnt, F[vkr_BenchViewKey(L.m_Name, Cache)], "ns",
                                 IsRay ? HitsPerRay : HitsPerOp});
    }
  }
  PrintRayRatios(F);
  return F;
}
