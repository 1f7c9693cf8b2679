// The read-only view against the space it copies and against Boost's R*-trees,
// built insert by insert and packed, on the mesh-like scene and the main one.
//
//   velkor_view_bench [--build-n 10000,100000,1000000] [--n 100000] [--queries 10000]
//                     [--reps 5] [--scenes mesh,main] [--walks all|view_enum,boost_rstar,...]
//                     [--out FILE]
//
// Build: the space by one AppointBatch of all its boxes, then the view from
// it, per entry. Queries: boxes of the scene, one job at a time (Enum) and in
// batches of 64 jobs (EnumBatch), and through the reach walk (EnumReach, one
// job at a time and 64 at once), where the job declares its query box as its
// reach: the fastest way the space has to run this job, and the one the
// targets measure. The R*-trees have no batch, so their batched figure is
// the same loop of single queries. Every structure runs the same test on the
// same floats: a box is a hit when its world box (computed from its rotation
// as the space computes it, which the R*-trees store) meets the query.
// Every structure must report the same hits for every query, and the view's
// walks (Enum, EnumPruned, EnumReach) must make the same job calls as the
// space's (a hash of every call of a walk, with branch orders drawn from the
// bounds); the program exits with 1 otherwise.
//
// Each figure is the median of --reps runs, the structures taking turns in
// every run. The target rows (peer's time over the view's, one run) go to
// --out in the shared form target, name, measured, goal, met|not met, note.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boost_adapter.h"
#include "geom.h"
#include "scene.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_view.h"

namespace {

using vkr_CBenchClock = std::chrono::steady_clock;
using vkr_CBenchRStar = vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>;
using vkr_CBenchPacked = vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::PackedRStar>;

constexpr std::size_t kBatch = 64;

double NsSince(vkr_CBenchClock::time_point Start) {
  return std::chrono::duration<double, std::nano>(vkr_CBenchClock::now() - Start).count();
}

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0.0;
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// The box query of the main benchmark: prunes on bounds, accepts an entry by
// its world box recomputed from its own box, and adds that box to the hits.
class vkr_CBenchViewBoxJob final : public vkr_CEngSpaceJob {
 public:
  vkr_CBenchViewBoxJob() = default;
  vkr_CBenchViewBoxJob(vkr_CBenchHits* Hits, const vkr_CBenchAabb& Query)
      : m_Hits(Hits), m_Query(Query) {}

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
    m_Min = Pos - WorldExt;
    m_Max = Pos + WorldExt;
    return vkr_BenchOverlaps(m_Query, m_Min, m_Max);
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override { m_Hits->Add(m_Min, m_Max); }

  /// The reach of the query for EnumReach: every box the job accepts meets
  /// the query box, and CheckBound prunes exactly on it. No box is taken
  /// without CheckBox, which leaves the hit's box for TakeEntry.
  vkr_CEngSpaceReach GetReach() const {
    return {m_Query.m_Min,
            m_Query.m_Max,
            vkr_CBenchVec3(1.0f),
            vkr_CBenchVec3(-1.0f),
            vkr_CBenchVec3(0.0f),
            -1.0f,
            true};
  }

 private:
  vkr_CBenchHits* m_Hits = nullptr;
  vkr_CBenchAabb m_Query{};
  vkr_CBenchVec3 m_Min, m_Max;
};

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

// One space built by a single AppointBatch of a scene's boxes.
class vkr_CBenchBatchSpace {
 public:
  explicit vkr_CBenchBatchSpace(const std::vector<vkr_CBenchBox>& Boxes)
      : m_Space(vkr_EngMiscSpaceCreate()) {
    m_Entries.reserve(Boxes.size());
    for (std::size_t i = 0; i < Boxes.size(); ++i) m_Entries.push_back(m_Space->CreateEntry());
    m_Raw.reserve(Boxes.size());
    for (const auto& E : m_Entries) m_Raw.push_back(E.Get());
    for (const vkr_CBenchBox& Box : Boxes) {
      m_Pos.push_back(Box.m_Pos);
      m_Rot.push_back(Box.m_Rot);
      m_Ext.push_back(Box.m_Ext);
    }
  }
  /// Places every box; returns the time it took.
  double Place() {
    const auto Start = vkr_CBenchClock::now();
    m_Space->AppointBatch(m_Raw.data(), m_Pos.data(), m_Rot.data(), m_Ext.data(), m_Raw.size());
    return NsSince(Start);
  }
  vkr_CEngMiscSpace& Space() { return *static_cast<vkr_CEngMiscSpace*>(m_Space.Get()); }

 private:
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
  std::vector<vkr_CEngSpaceEntry*> m_Raw;
  std::vector<vkr_CBenchVec3> m_Pos, m_Ext;
  std::vector<vkr_CBenchQuat> m_Rot;
};

struct vkr_CBenchViewOptions {
  std::vector<std::size_t> m_BuildCnts{10000, 100000, 1000000};
  std::size_t m_BoxCnt = 100000;
  std::size_t m_QueryCnt = 10000;
  int m_Reps = 5;
  std::string m_Walks = "all";         ///< the query loops timed: all, or names joined by commas
  std::string m_Scenes = "mesh,main";  ///< the scenes queried
  std::string m_Out;
};

struct vkr_CBenchTarget {
  std::string m_Name;
  const char* m_Peer;
  double m_Measured;
  double m_Goal;
  std::string m_Note;
};

/// One measured row of the shared table.
struct vkr_CBenchViewRow {
  std::string m_Scene;
  std::size_t m_N;
  const char* m_Structure;
  const char* m_Workload;
  std::size_t m_Ops;
  double m_Value;
  const char* m_Unit;
  double m_HitsPerOp;
};

bool g_Failed = false;
std::vector<vkr_CBenchViewRow> g_Rows;

void Fail(const char* What, const std::string& Scene) {
  std::printf("MISMATCH %s on %s\n", What, Scene.c_str());
  g_Failed = true;
}

// Build per entry: one AppointBatch against one view build of its result.
void MeasureBuild(const vkr_CBenchViewOptions& Options) {
  std::printf("\n%-6s %10s %14s %14s %8s %10s\n", "scene", "n", "batch ns/box", "view ns/box",
              "ratio", "view B/box");
  for (std::size_t BoxCnt : Options.m_BuildCnts) {
    vkr_CBenchSceneDesc Desc;
    Desc.m_Name = "mesh";
    Desc.m_MeshLike = true;
    Desc.m_BoxCnt = BoxCnt;
    const vkr_CBenchScene Scene = vkr_BenchMakeScene(Desc, 1);
    std::vector<double> BatchNs, ViewNs;
    std::size_t Bytes = 0;
    for (int r = 0; r < Options.m_Reps; ++r) {
      vkr_CBenchBatchSpace Space(Scene.m_Boxes);
      BatchNs.push_back(Space.Place());
      vkr_CEngMiscSpaceView View;
      const auto Start = vkr_CBenchClock::now();
      if (!View.Build(Space.Space())) Fail("view build", "mesh");
      ViewNs.push_back(NsSince(Start));
      Bytes = View.GetMemoryBytes();
    }
    const double N = static_cast<double>(BoxCnt);
    const double Batch = Median(BatchNs) / N, View = Median(ViewNs) / N;
    std::printf("%-6s %10zu %14.1f %14.1f %8.2f %10.1f\n", "mesh", BoxCnt, Batch, View,
                Batch / View, static_cast<double>(Bytes) / N);
    g_Rows.push_back({"mesh", BoxCnt, "space", "build_batch", BoxCnt, Batch, "ns", 0.0});
    g_Rows.push_back({"mesh", BoxCnt, "view", "view_build", BoxCnt, View, "ns", 0.0});
    g_Rows.push_back({"mesh", BoxCnt, "view", "view_memory", BoxCnt, static_cast<double>(Bytes) / N,
                      "B/box", 0.0});
  }
}

struct vkr_CBenchQueryFigures {
  double m_Space = 0, m_SpaceBatch = 0, m_View = 0, m_ViewPruned = 0, m_ViewBatch = 0;
  double m_SpaceReach = 0, m_SpaceReachBatch = 0, m_ViewReach = 0, m_ViewReachBatch = 0;
  double m_RStar = 0, m_Packed = 0;
};

// The timed loops, one function each, so that a profiler can collect one alone
// (callgrind's --toggle-collect, as docs/view.md shows).
__attribute__((noinline)) void vkr_BenchSpaceQueries(const vkr_CEngMiscSpace& Space,
                                                     const std::vector<vkr_CEngSpaceJob*>& Jobs) {
  for (vkr_CEngSpaceJob* Job : Jobs) Space.Enum(Job);
}

__attribute__((noinline)) void vkr_BenchSpaceBatches(const vkr_CEngMiscSpace& Space,
                                                     const std::vector<vkr_CEngSpaceJob*>& Jobs) {
  for (std::size_t q = 0; q < Jobs.size(); q += kBatch) {
    Space.EnumBatch(Jobs.data() + q, std::min(kBatch, Jobs.size() - q), false);
  }
}

__attribute__((noinline)) void vkr_BenchViewQueries(const vkr_CEngMiscSpaceView& View,
                                                    const std::vector<vkr_CEngSpaceJob*>& Jobs,
                                                    bool Pruned) {
  for (vkr_CEngSpaceJob* Job : Jobs) Pruned ? View.EnumPruned(Job) : View.Enum(Job);
}

__attribute__((noinline)) void vkr_BenchViewBatches(const vkr_CEngMiscSpaceView& View,
                                                    const std::vector<vkr_CEngSpaceJob*>& Jobs) {
  for (std::size_t q = 0; q < Jobs.size(); q += kBatch) {
    View.EnumBatch(Jobs.data() + q, std::min(kBatch, Jobs.size() - q), false);
  }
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

template <class F>
double Time(F&& Run) {
  const auto Start = vkr_CBenchClock::now();
  Run();
  return NsSince(Start);
}

vkr_CBenchQueryFigures MeasureQueries(const vkr_CBenchViewOptions& Options,
                                      const std::string& Name) {
  vkr_CBenchSceneDesc Desc;
  Desc.m_Name = Name;
  Desc.m_MeshLike = Name == "mesh";
  Desc.m_BoxCnt = Options.m_BoxCnt;
  const vkr_CBenchScene Scene = vkr_BenchMakeScene(Desc, Options.m_QueryCnt);
  const std::vector<vkr_CBenchAabb>& Queries = Scene.m_Queries;
  const std::size_t QueryCnt = Queries.size();

  vkr_CBenchBatchSpace Space(Scene.m_Boxes);
  Space.Place();
  vkr_CEngMiscSpaceView View;
  if (!View.Build(Space.Space())) Fail("view build", Name);
  vkr_CBenchRStar RStar(Scene.m_Boxes.size());
  vkr_CBenchPacked Packed(Scene.m_Boxes.size());
  for (std::size_t i = 0; i < Scene.m_Boxes.size(); ++i) {
    RStar.Insert(static_cast<std::uint32_t>(i), Scene.m_Boxes[i]);
    Packed.Insert(static_cast<std::uint32_t>(i), Scene.m_Boxes[i]);
  }
  Packed.Pack();

  for (bool Pruned : {false, true}) {
    vkr_CBenchViewTraceJob SpaceTrace, ViewTrace;
    Pruned ? Space.Space().EnumPruned(&SpaceTrace) : Space.Space().Enum(&SpaceTrace);
    Pruned ? View.EnumPruned(&ViewTrace) : View.Enum(&ViewTrace);
    if (SpaceTrace.m_Hash != ViewTrace.m_Hash)
      Fail(Pruned ? "pruned walk trace" : "walk trace", Name);
  }

  // The reach walk of the view against the space's, with every job call
  // answered yes, on a sample of the queries.
  for (std::size_t q = 0; q < QueryCnt && q < 200; ++q) {
    vkr_CBenchViewTraceJob SpaceTrace, ViewTrace;
    vkr_CEngSpaceJob* SpaceJob = &SpaceTrace;
    vkr_CEngSpaceJob* ViewJob = &ViewTrace;
    vkr_CEngSpaceReach Reach = vkr_CBenchViewBoxJob(nullptr, Queries[q]).GetReach();
    Reach.m_BoundsByReach = q % 2 == 0;
    Space.Space().EnumReach(&SpaceJob, &Reach, 1);
    View.EnumReach(&ViewJob, &Reach, 1);
    if (SpaceTrace.m_Hash != ViewTrace.m_Hash) {
      Fail("reach walk trace", Name);
      break;
    }
  }

  std::vector<vkr_CEngSpaceReach> Reaches(QueryCnt);
  for (std::size_t q = 0; q < QueryCnt; ++q) {
    Reaches[q] = vkr_CBenchViewBoxJob(nullptr, Queries[q]).GetReach();
  }
  std::vector<vkr_CBenchHits> Want(QueryCnt), Hits(QueryCnt);
  std::vector<vkr_CBenchViewBoxJob> Jobs(QueryCnt);
  std::vector<vkr_CEngSpaceJob*> JobPtrs(QueryCnt);
  auto ResetJobs = [&]() {
    for (std::size_t q = 0; q < QueryCnt; ++q) {
      Hits[q] = vkr_CBenchHits();
      Jobs[q] = vkr_CBenchViewBoxJob(&Hits[q], Queries[q]);
      JobPtrs[q] = &Jobs[q];
    }
  };
  auto Check = [&](const char* What) {
    if (Hits != Want) Fail(What, Name);
  };
  for (std::size_t q = 0; q < QueryCnt; ++q) RStar.Query(Want[q], Queries[q]);

  std::vector<double> SpaceNs, SpaceBatchNs, ViewNs, ViewPrunedNs, ViewBatchNs, RStarNs, PackedNs;
  std::vector<double> SpaceReachNs, SpaceReachBatchNs, ViewReachNs, ViewReachBatchNs;
  // Only the structures asked for are timed; the others keep a figure of 0.
  // A name counts whole: view_reach does not ask for view_reach_batch.
  auto Wants = [&](const char* Structure) {
    const std::string List = "," + Options.m_Walks + ",";
    return Options.m_Walks == "all" ||
           List.find("," + std::string(Structure) + ",") != std::string::npos;
  };
  auto Measure = [&](const char* Structure, std::vector<double>& Ns, auto&& Run) {
    if (!Wants(Structure)) return;
    ResetJobs();
    Ns.push_back(Time(Run));
    Check(Structure);
  };
  const vkr_CEngMiscSpace& Tree = Space.Space();
  for (int r = 0; r < Options.m_Reps; ++r) {
    Measure("space_enum", SpaceNs, [&] { vkr_BenchSpaceQueries(Tree, JobPtrs); });
    Measure("space_batch", SpaceBatchNs, [&] { vkr_BenchSpaceBatches(Tree, JobPtrs); });
    Measure("view_enum", ViewNs, [&] { vkr_BenchViewQueries(View, JobPtrs, false); });
    Measure("view_pruned", ViewPrunedNs, [&] { vkr_BenchViewQueries(View, JobPtrs, true); });
    Measure("view_batch", ViewBatchNs, [&] { vkr_BenchViewBatches(View, JobPtrs); });
    Measure("space_reach", SpaceReachNs, [&] { vkr_BenchReachQueries(Tree, JobPtrs, Reaches, 1); });
    Measure("space_reach_batch", SpaceReachBatchNs,
            [&] { vkr_BenchReachQueries(Tree, JobPtrs, Reaches, kBatch); });
    Measure("view_reach", ViewReachNs, [&] { vkr_BenchReachQueries(View, JobPtrs, Reaches, 1); });
    Measure("view_reach_batch", ViewReachBatchNs,
            [&] { vkr_BenchReachQueries(View, JobPtrs, Reaches, kBatch); });
    Measure("boost_rstar", RStarNs, [&] { vkr_BenchTreeQueries(RStar, Queries, Hits); });
    Measure("boost_packed", PackedNs, [&] { vkr_BenchTreeQueries(Packed, Queries, Hits); });
  }

  // What one query costs in job calls: the floor of the protocol.
  std::uint64_t Bound = 0, Box = 0, Prefer = 0, HitCnt = 0;
  for (std::size_t q = 0; q < QueryCnt; ++q) HitCnt += Want[q].m_Count;
  struct Counter final : vkr_CEngSpaceJob {
    vkr_CBenchAabb m_Query;
    std::uint64_t *m_Bound, *m_Box, *m_Prefer;
    bool PreferFirst(const vkr_CBenchVec3&, const vkr_CBenchVec3&, const vkr_CBenchVec3&,
                     const vkr_CBenchVec3&) override {
      ++*m_Prefer;
      return true;
    }
    bool CheckBound(const void*, const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) override {
      ++*m_Bound;
      return vkr_BenchOverlaps(m_Query, Min, Max);
    }
    bool CheckBox(vkr_CEngSpaceEntry*, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                  const vkr_CBenchVec3& Ext) override {
      ++*m_Box;
      const vkr_CBenchVec3 WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
      return vkr_BenchOverlaps(m_Query, Pos - WorldExt, Pos + WorldExt);
    }
    void TakeEntry(vkr_CEngSpaceEntry*) override {}
  };
  for (std::size_t q = 0; q < QueryCnt; ++q) {
    Counter C;
    C.m_Query = Queries[q];
    C.m_Bound = &Bound;
    C.m_Box = &Box;
    C.m_Prefer = &Prefer;
    View.Enum(&C);
  }

  const double N = static_cast<double>(QueryCnt);
  vkr_CBenchQueryFigures F;
  F.m_Space = Median(SpaceNs) / N;
  F.m_SpaceBatch = Median(SpaceBatchNs) / N;
  F.m_View = Median(ViewNs) / N;
  F.m_ViewPruned = Median(ViewPrunedNs) / N;
  F.m_ViewBatch = Median(ViewBatchNs) / N;
  F.m_SpaceReach = Median(SpaceReachNs) / N;
  F.m_SpaceReachBatch = Median(SpaceReachBatchNs) / N;
  F.m_ViewReach = Median(ViewReachNs) / N;
  F.m_ViewReachBatch = Median(ViewReachBatchNs) / N;
  F.m_RStar = Median(RStarNs) / N;
  F.m_Packed = Median(PackedNs) / N;
  std::printf("\n%s scene, n = %zu, %zu queries, ns per query (median of %d runs):\n", Name.c_str(),
              Scene.m_Boxes.size(), QueryCnt, Options.m_Reps);
  std::printf("  space Enum %.1f, space EnumBatch %.1f\n", F.m_Space, F.m_SpaceBatch);
  std::printf("  view Enum %.1f, view EnumPruned %.1f, view EnumBatch %.1f\n", F.m_View,
              F.m_ViewPruned, F.m_ViewBatch);
  std::printf("  space EnumReach %.1f, batched %.1f; view EnumReach %.1f, batched %.1f\n",
              F.m_SpaceReach, F.m_SpaceReachBatch, F.m_ViewReach, F.m_ViewReachBatch);
  std::printf("  boost_rstar %.1f, boost_packed %.1f\n", F.m_RStar, F.m_Packed);
  std::printf(
      "  per query: %.1f hits, %.1f CheckBound, %.1f CheckBox, %.1f PreferFirst;"
      " view %zu nodes, %zu entries, %.1f MiB\n",
      static_cast<double>(HitCnt) / N, static_cast<double>(Bound) / N, static_cast<double>(Box) / N,
      static_cast<double>(Prefer) / N, View.GetNodeCnt(), View.GetEntryCnt(),
      static_cast<double>(View.GetMemoryBytes()) / 1048576.0);
  const std::size_t BoxCnt = Scene.m_Boxes.size();
  const double HitsPerOp = static_cast<double>(HitCnt) / N;
  const struct {
    const char* m_Structure;
    const char* m_Workload;
    double m_Ns;
  } kRows[] = {
      {"space", "query", F.m_Space},
      {"space", "query_batch", F.m_SpaceBatch},
      {"view", "query", F.m_View},
      {"view", "query_pruned", F.m_ViewPruned},
      {"view", "query_batch", F.m_ViewBatch},
      {"space", "query_reach", F.m_SpaceReach},
      {"space", "query_reach_batch", F.m_SpaceReachBatch},
      {"view", "query_reach", F.m_ViewReach},
      {"view", "query_reach_batch", F.m_ViewReachBatch},
      {"boost_rstar", "query", F.m_RStar},
      {"boost_packed", "query", F.m_Packed},
  };
  for (const auto& R : kRows) {
    if (R.m_Ns > 0.0) {
      g_Rows.push_back(
          {Name, BoxCnt, R.m_Structure, R.m_Workload, QueryCnt, R.m_Ns, "ns", HitsPerOp});
    }
  }
  return F;
}

std::string FormatNs(double Ns) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.0f ns", Ns);
  return Text;
}

std::vector<std::size_t> ParseCounts(const char* Text) {
  std::vector<std::size_t> Counts;
  for (const char* P = Text; *P;) {
    char* End;
    const double Count = std::strtod(P, &End);
    if (End == P) break;
    Counts.push_back(static_cast<std::size_t>(Count));
    P = *End == ',' ? End + 1 : End;
  }
  return Counts;
}

vkr_CBenchViewOptions ParseOptions(int Argc, char** Argv) {
  vkr_CBenchViewOptions Options;
  for (int i = 1; i + 1 < Argc; i += 2) {
    const std::string Key = Argv[i];
    const char* Value = Argv[i + 1];
    if (Key == "--build-n") {
      Options.m_BuildCnts = ParseCounts(Value);
    } else if (Key == "--n") {
      Options.m_BoxCnt = static_cast<std::size_t>(std::strtod(Value, nullptr));
    } else if (Key == "--queries") {
      Options.m_QueryCnt = static_cast<std::size_t>(std::strtod(Value, nullptr));
    } else if (Key == "--reps") {
      Options.m_Reps = std::max(1, std::atoi(Value));
    } else if (Key == "--scenes") {
      Options.m_Scenes = Value;
    } else if (Key == "--walks") {
      Options.m_Walks = Value;
    } else if (Key == "--out") {
      Options.m_Out = Value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", Key.c_str());
      std::exit(2);
    }
  }
  return Options;
}

}  // namespace

int main(int Argc, char** Argv) {
  const vkr_CBenchViewOptions Options = ParseOptions(Argc, Argv);
  MeasureBuild(Options);
  auto Queried = [&](const char* Name) {
    return Options.m_Scenes.find(Name) != std::string::npos ? MeasureQueries(Options, Name)
                                                            : vkr_CBenchQueryFigures();
  };
  const vkr_CBenchQueryFigures Mesh = Queried("mesh");
  const vkr_CBenchQueryFigures Main = Queried("main");

  const std::string At = std::to_string(Options.m_QueryCnt) + " box queries, median of " +
                         std::to_string(Options.m_Reps) + " runs";
  // The targets run the job the fastest way the space has: its reach walk,
  // one job at a time and 64 at once; the walks of Enum stay in the table.
  const vkr_CBenchTarget Targets[] = {
      {"view queries one at a time (EnumReach), mesh-like scene, n = " +
           std::to_string(Options.m_BoxCnt),
       "boost_rstar", Mesh.m_RStar / Mesh.m_ViewReach, 1.0,
       At + "; view EnumReach " + FormatNs(Mesh.m_ViewReach) + ", boost_rstar " +
           FormatNs(Mesh.m_RStar) + ", space EnumReach " + FormatNs(Mesh.m_SpaceReach) +
           ", view Enum " + FormatNs(Mesh.m_View) + " per query"},
      {"view queries batched (EnumReach of 64), mesh-like scene, n = " +
           std::to_string(Options.m_BoxCnt),
       "boost_packed", Mesh.m_Packed / Mesh.m_ViewReachBatch, 1.0,
       At + "; view EnumReach of 64 " + FormatNs(Mesh.m_ViewReachBatch) + ", boost_packed " +
           FormatNs(Mesh.m_Packed) + ", space EnumReach of 64 " + FormatNs(Mesh.m_SpaceReachBatch) +
           ", view EnumBatch " + FormatNs(Mesh.m_ViewBatch) + " per query"},
  };
  if (Main.m_View > 0.0 && Main.m_ViewBatch > 0.0) {
    std::printf(
        "\nmain scene for comparison: boost_rstar / view Enum %.2f, boost_packed / view"
        " EnumBatch %.2f, space Enum / view Enum %.2f\n",
        Main.m_RStar / Main.m_View, Main.m_Packed / Main.m_ViewBatch, Main.m_Space / Main.m_View);
  }
  std::printf("mesh scene: space Enum / view Enum %.2f\n\n", Mesh.m_Space / Mesh.m_View);
  std::FILE* Out = Options.m_Out.empty() ? nullptr : std::fopen(Options.m_Out.c_str(), "w");
  if (Out) {
    std::fprintf(Out, "scene\tn\tstructure\tworkload\tops\tvalue\tunit\thits_per_op\n");
    for (const vkr_CBenchViewRow& R : g_Rows) {
      std::fprintf(Out, "%s\t%zu\t%s\t%s\t%zu\t%.6g\t%s\t%.6g\n", R.m_Scene.c_str(), R.m_N,
                   R.m_Structure, R.m_Workload, R.m_Ops, R.m_Value, R.m_Unit, R.m_HitsPerOp);
    }
  }
  for (const vkr_CBenchTarget& T : Targets) {
    char Line[1024];
    std::snprintf(Line, sizeof Line, "target\t%s\t%.2fx vs %s\t>= %.2fx\t%s\t%s\n",
                  T.m_Name.c_str(), T.m_Measured, T.m_Peer, T.m_Goal,
                  T.m_Measured >= T.m_Goal ? "met" : "not met", T.m_Note.c_str());
    std::fputs(Line, stdout);
    if (Out) std::fputs(Line, Out);
  }
  if (Out) std::fclose(Out);
  return g_Failed ? 1 : 0;
}
