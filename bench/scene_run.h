// bench/scene_run.h - the measurements of one scene, structure by structure.
//
// A run builds and moves each structure it is handed on the scene (Measure),
// keeps the structures, then times the query workloads on all of them
// (MeasureQueries) and tears them down (TearDown). It keeps every structure's
// hits per workload, and at the end compares them: any two structures that
// found different boxes for one query are a MISMATCH, and a structure that
// did not give back all its memory is a LEAK. The rows it measures are
// printed as they come and gathered for the table.
//
// Cache states (cache_state.h): the build, the moves and the teardown run
// once each, cold (the caches evicted first). Each query workload runs
// --reps rounds cold and as many warm (each timed run after an untimed run
// of the same loop); in each round the structures take turns in an order
// rotated by one from the round before, and a figure is the median of the
// rounds. The warm figure is the workload's row, the cold one is the row of
// the workload's name with "_cold" appended.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "alloc_count.h"
#include "cache_state.h"
#include "linear_adapter.h"
#include "options.h"
#include "output.h"
#include "ready_made.h"
#include "scene.h"
#include "space_adapter.h"
#include "timed_loops.h"

class vkr_CBenchSceneRun {
 public:
  vkr_CBenchSceneRun(const vkr_CBenchOptions& Options, const vkr_CBenchScene& Scene,
                     std::vector<vkr_CBenchRow>& Rows)
      : m_Options(Options), m_Scene(Scene), m_Rows(Rows) {}

  template <class A>
  void Measure() {
    if (m_Scene.m_Desc.m_Name == "churn") {
      if (m_Options.Wants("churn")) MeasureChurn<A>();
      return;
    }
    if (m_Options.Wants("memory")) MeasureMemory<A>();
    MeasureTimed<A>();
  }

  /// Times every query workload of the structures measured, cold and warm,
  /// in rounds of rotated order (see above).
  void MeasureQueries();
  /// Tears the structures down, one after another, each timed cold.
  void TearDown();

  /// Prints every disagreement between structures; returns how many were found.
  int CheckHits() const;
  int GetLeakCnt() const { return m_LeakCnt; }

  /// The main scene against itself shifted: the space's two-space pairs on
  /// one thread and on several, and Bullet's collideTT on one.
  void MeasurePairsBetween();

  /// Adds a row of this scene, and the hits it found when there are any.
  void AddRow(const std::string& Structure, const std::string& Workload, std::size_t OpCnt,
              double Value, const char* Unit, double HitsPerOp = 0.0);
  void AddHits(const std::string& Workload, const std::string& Structure,
               std::vector<vkr_CBenchHits> Hits);
  /// Counts a disagreement found outside the hit lists, already printed.
  void AddMismatch() { ++m_OtherMismatchCnt; }

 private:
  template <class A>
  void MeasureMemory();
  template <class A>
  void MeasureChurn();
  template <class A>
  void CheckGivenBack(std::int64_t Left);
  template <class A>
  void MeasureTimed();
  template <class A>
  void MeasureNearest(const std::shared_ptr<A>& Adapter,
                      const std::shared_ptr<const std::vector<vkr_CBenchBox>>& Boxes);
  template <class A>
  void MeasureReadyMade(const std::shared_ptr<A>& Adapter,
                        const std::shared_ptr<const std::vector<vkr_CBenchBox>>& Boxes);
  template <class A>
  void PrintTrace(const A& Adapter, const char* Stage) const;
  template <class A>
  void MeasureMoves(A& Adapter, std::vector<vkr_CBenchBox>& Boxes);
  void MeasureBatchMoves(const vkr_CBenchSpaceAdapter& OneByOne);
  void MeasurePrunedQueries(const std::shared_ptr<vkr_CBenchSpaceAdapter>& Adapter);
  template <class A>
  std::size_t CalcQueryCnt() const;

  template <class A>
  void AddRow(const char* Workload, std::size_t OpCnt, double Value, const char* Unit,
              double HitsPerOp = 0.0) {
    AddRow(A::kName, Workload, OpCnt, Value, Unit, HitsPerOp);
  }

  /// One timed query loop of one structure: Run fills Hits afresh (one per
  /// query) and returns the nanoseconds taken. With PerHit the figure is per
  /// hit rather than per query.
  struct QueryLoop {
    std::string m_Structure;
    std::string m_Workload;
    bool m_PerHit;
    std::function<double(std::vector<vkr_CBenchHits>& Hits)> m_Run;
  };
  void AddQueryLoop(const std::string& Structure, const std::string& Workload,
                    std::function<double(std::vector<vkr_CBenchHits>&)> Run, bool PerHit = false) {
    m_QueryLoops.push_back({Structure, Workload, PerHit, std::move(Run)});
  }
  /// Times the loops of one workload (indices into m_QueryLoops).
  void MeasureWorkload(const std::vector<std::size_t>& Loops);

  const vkr_CBenchOptions& m_Options;
  const vkr_CBenchScene& m_Scene;
  std::vector<QueryLoop> m_QueryLoops;
  std::vector<std::function<void()>> m_AfterQueries;  ///< rows of what the query runs counted
  std::vector<std::function<void()>> m_TearDowns;     ///< each owns its structure
  std::vector<vkr_CBenchRow>& m_Rows;
  std::map<std::string, std::vector<std::pair<std::string, std::vector<vkr_CBenchHits>>>> m_Hits;
  int m_LeakCnt = 0;
  int m_OtherMismatchCnt = 0;
};

/// The mean number of hits of a list of queries.
double vkr_BenchCalcHitsPerOp(const std::vector<vkr_CBenchHits>& Hits);

template <class A>
void vkr_CBenchSceneRun::MeasureMemory() {
  const std::size_t BoxCnt = m_Scene.m_Boxes.size();
  vkr_CBenchAllocCounting Counting;
  const std::int64_t Before = vkr_BenchLiveBytes();
  std::int64_t Held = 0;
  {
    A Adapter(BoxCnt);
    const std::int64_t Base = vkr_BenchLiveBytes();
    vkr_BenchBuild(Adapter, m_Scene.m_Boxes);
    Held = vkr_BenchLiveBytes() - Base;
    vkr_BenchTeardown(Adapter, m_Scene.m_Boxes);
  }
  const std::int64_t Left = vkr_BenchLiveBytes() - Before;
  AddRow<A>("memory", BoxCnt, static_cast<double>(Held) / static_cast<double>(BoxCnt), "B/box");
  CheckGivenBack<A>(Left);
}

template <class A>
void vkr_CBenchSceneRun::MeasureChurn() {
  const std::size_t BoxCnt = m_Scene.m_Boxes.size();
  vkr_CBenchAllocCounting Counting;
  const std::int64_t Before = vkr_BenchLiveBytes();
  vkr_BenchResetPeak();
  for (int Cycle = 0; Cycle < m_Options.m_ChurnCycles; ++Cycle) {
    A Adapter(BoxCnt);
    vkr_BenchBuild(Adapter, m_Scene.m_Boxes);
  }
  const std::int64_t Left = vkr_BenchLiveBytes() - Before;
  AddRow<A>("churn_peak", BoxCnt,
            static_cast<double>(vkr_BenchPeakBytes() - Before) / static_cast<double>(BoxCnt),
            "B/box");
  AddRow<A>("churn_left", BoxCnt, static_cast<double>(Left), "B");
  CheckGivenBack<A>(Left);
}

template <class A>
void vkr_CBenchSceneRun::CheckGivenBack(std::int64_t Left) {
  if (Left == 0) return;
  ++m_LeakCnt;
  std::printf("LEAK %s n=%zu %s: %lld bytes not given back\n", m_Scene.m_Desc.m_Name.c_str(),
              m_Scene.m_Boxes.size(), A::kName, static_cast<long long>(Left));
}

template <class A>
void vkr_CBenchSceneRun::MeasureTimed() {
  const std::size_t BoxCnt = m_Scene.m_Boxes.size();
  const auto Boxes = std::make_shared<std::vector<vkr_CBenchBox>>(m_Scene.m_Boxes);
  const auto Adapter = std::make_shared<A>(BoxCnt);
  vkr_BenchEvictCaches();
  const double BuildNs = vkr_BenchBuild(*Adapter, *Boxes);
  if (m_Options.Wants("build")) AddRow<A>("build", BoxCnt, BuildNs / BoxCnt, "ns");
  PrintTrace(*Adapter, "built");
  if (m_Options.Wants("move")) {
    vkr_BenchEvictCaches();
    MeasureMoves(*Adapter, *Boxes);
  }
  PrintTrace(*Adapter, "moved");
  if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
    if (m_Options.Wants("batch")) MeasureBatchMoves(*Adapter);
  }
  // The packed tree's moves went through the R* rule; it is packed anew
  // from the moved boxes, untimed, so that its queries see a packed tree.
  if constexpr (kPacks<A>) Adapter->Pack();
  const std::size_t QueryCnt = CalcQueryCnt<A>();
  if (m_Options.Wants("query")) {
    AddQueryLoop(A::kName, "query", [this, Adapter, QueryCnt](std::vector<vkr_CBenchHits>& Hits) {
      Hits.assign(QueryCnt, vkr_CBenchHits());
      return vkr_BenchRunQueries(*Adapter, Hits, m_Scene.m_Queries);
    });
  }
  if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
    if (m_Options.Wants("pruned")) MeasurePrunedQueries(Adapter);
  }
  if (m_Options.Wants("ray")) {
    AddQueryLoop(A::kName, "ray", [this, Adapter, QueryCnt](std::vector<vkr_CBenchHits>& Hits) {
      Hits.assign(QueryCnt, vkr_CBenchHits());
      return vkr_BenchRunRays(*Adapter, Hits, m_Scene.m_Rays);
    });
  }
  if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter> || kIsRtree<A>) {
    MeasureReadyMade(Adapter, Boxes);
  }
  if constexpr (kHasNearest<A>) {
    if (m_Options.Wants("nearest") && m_Scene.m_Desc.m_Name == "main") {
      MeasureNearest(Adapter, Boxes);
    }
  }
  m_TearDowns.push_back([this, Adapter, Boxes, BoxCnt] {
    vkr_BenchEvictCaches();
    const double TeardownNs = vkr_BenchTeardown(*Adapter, *Boxes);
    if (m_Options.Wants("teardown")) AddRow<A>("teardown", BoxCnt, TeardownNs / BoxCnt, "ns");
  });
}

// The nearest 1, 8 and 64 boxes to the centre of each query box.
template <class A>
void vkr_CBenchSceneRun::MeasureNearest(
    const std::shared_ptr<A>& Adapter,
    const std::shared_ptr<const std::vector<vkr_CBenchBox>>& Boxes) {
  for (const std::size_t Count : {1, 8, 64}) {
    AddQueryLoop(A::kName, "nearest_k" + std::to_string(Count),
                 [this, Adapter, Boxes, Count](std::vector<vkr_CBenchHits>& Hits) {
                   Hits.assign(m_Scene.m_Queries.size(), vkr_CBenchHits());
                   return vkr_BenchRunNearest(*Adapter, Hits, m_Scene.m_Queries, Count, *Boxes);
                 });
  }
}

// The ready-made queries on the main and the mesh-like scene: the space's
// jobs one at a time (their Run, Enum, EnumPruned) and batched on one thread
// (RunBatch, EnumBatch pruned), the R-trees with the jobs' exact tests. The
// records the walk offers are counted for Enum and EnumPruned, whose calls a
// counting job can see. "many" is the
// box query of half extent 100 on the main scene, measured per hit.
template <class A>
void vkr_CBenchSceneRun::MeasureReadyMade(
    const std::shared_ptr<A>& Adapter,
    const std::shared_ptr<const std::vector<vkr_CBenchBox>>& Boxes) {
  const std::string& Name = m_Scene.m_Desc.m_Name;
  if (Name != "main" && Name != "mesh") return;
  struct Kind {
    vkr_EBenchJobKind m_Kind;
    const char* m_Workload;
    float m_HalfExt;
    std::size_t m_Count;
  };
  std::vector<Kind> Kinds;
  if (m_Options.Wants("jobs")) {
    const std::size_t All = m_Scene.m_Queries.size();
    Kinds.push_back({vkr_EBenchJobKind::Box, "job_box", 0.0f, All});
    if (Name == "main") {
      Kinds.push_back({vkr_EBenchJobKind::Sphere, "job_sphere", 0.0f, All});
      Kinds.push_back({vkr_EBenchJobKind::Point, "job_point", 0.0f, All});
      Kinds.push_back({vkr_EBenchJobKind::OrientedBox, "job_obox", 0.0f, All});
      Kinds.push_back({vkr_EBenchJobKind::Ray, "job_ray", 0.0f, All});
    }
  }
  if (m_Options.Wants("many") && Name == "main") {
    Kinds.push_back({vkr_EBenchJobKind::Box, "job_many", 100.0f, m_Scene.m_Queries.size() / 10});
  }
  for (const Kind& K : Kinds) {
    const auto Queries = std::make_shared<const std::vector<vkr_CBenchJobQuery>>(
        vkr_BenchMakeJobQueries(K.m_Kind, m_Scene, K.m_Count, K.m_HalfExt));
    const bool PerHit = K.m_HalfExt > 0.0f;
    const vkr_EBenchJobKind JobKind = K.m_Kind;
    if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
      const std::pair<vkr_EBenchJobWalk, const char*> Walks[] = {
          {vkr_EBenchJobWalk::Run, "space"},
          {vkr_EBenchJobWalk::Enum, "space_enum"},
          {vkr_EBenchJobWalk::Pruned, "space_pruned"},
          {vkr_EBenchJobWalk::Batch, "space_batch"},
          {vkr_EBenchJobWalk::BatchPruned, "space_batch_pruned"}};
      for (const auto& [Walk, Structure] : Walks) {
        const vkr_EBenchJobWalk Way = Walk;
        AddQueryLoop(
            Structure, K.m_Workload,
            [Adapter, Queries, JobKind, Way](std::vector<vkr_CBenchHits>& Hits) {
              return vkr_BenchRunSpaceJobs(Hits, Adapter->GetSpace(), JobKind, Way, *Queries);
            },
            PerHit);
        if (Walk != vkr_EBenchJobWalk::Enum && Walk != vkr_EBenchJobWalk::Pruned) continue;
        double Bounds, Tested;
        vkr_BenchCountSpaceVisits(Bounds, Tested, Adapter->GetSpace(), K.m_Kind, Walk, *Queries);
        AddRow(Structure, std::string(K.m_Workload) + "_bounds", Queries->size(), Bounds, "/query");
        AddRow(Structure, std::string(K.m_Workload) + "_boxes", Queries->size(), Tested, "/query");
      }
    } else {
      // The candidates per query, as the timed runs count them.
      const auto Candidates = std::make_shared<double>(0.0);
      AddQueryLoop(
          A::kName, K.m_Workload,
          [Adapter, Boxes, Queries, JobKind, Candidates](std::vector<vkr_CBenchHits>& Found) {
            return vkr_BenchRunPeerJobs(Found, *Candidates, *Adapter, JobKind, *Queries, *Boxes);
          },
          PerHit);
      const std::string Workload = std::string(K.m_Workload) + "_boxes";
      m_AfterQueries.push_back([this, Workload, Count = Queries->size(), Candidates] {
        AddRow(A::kName, Workload, Count, *Candidates, "/query");
      });
    }
  }
}

template <class A>
void vkr_CBenchSceneRun::PrintTrace(const A& Adapter, const char* Stage) const {
  if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
    if (!m_Options.Wants("trace")) return;
    std::uint64_t Calls, Tree;
    Adapter.HashWalk(Calls, Tree);
    vkr_CEngMiscSpaceStats Stats;
    Adapter.GetStats(Stats);
    std::printf("TRACE %s n=%zu %s %016llx tree %016llx nodes=%zu depth=%zu\n",
                m_Scene.m_Desc.m_Name.c_str(), m_Scene.m_Boxes.size(), Stage,
                static_cast<unsigned long long>(Calls), static_cast<unsigned long long>(Tree),
                Stats.m_NodeCount, Stats.m_Depth);
  }
}

// The frame's boxes are moved in the scene copy first, untimed; the timed
// part hands the structure only its updates.
template <class A>
void vkr_CBenchSceneRun::MeasureMoves(A& Adapter, std::vector<vkr_CBenchBox>& Boxes) {
  vkr_CBenchMoveScript Script(Boxes.size(), m_Scene.m_MoveSeed);
  std::vector<vkr_CBenchAabb> Old(Boxes.size() / 10);
  double Ns = 0.0;
  std::size_t Moved = 0;
  for (int Frame = 0; Frame < m_Options.m_FrameCnt; ++Frame) {
    const std::vector<std::uint32_t>& Ids = Script.NextFrame();
    for (std::size_t i = 0; i < Ids.size(); ++i) {
      vkr_CBenchBox& Box = Boxes[Ids[i]];
      Old[i] = Box.m_Aabb;
      Box.Place(Box.m_Pos + m_Scene.m_Vel[Ids[i]]);
    }
    Ns += vkr_BenchApplyMoves(Adapter, Ids, Old, Boxes, m_Scene.m_Vel);
    Moved += Ids.size();
  }
  if (Moved) AddRow<A>("move", Moved, Ns / static_cast<double>(Moved), "ns");
}

template <class A>
std::size_t vkr_CBenchSceneRun::CalcQueryCnt() const {
  const std::size_t All = m_Scene.m_Queries.size();
  if (!std::is_same_v<A, vkr_CBenchLinearAdapter>) return All;
  const double Affordable = m_Options.m_LinearBudget / static_cast<double>(m_Scene.m_Boxes.size());
  return std::min(All, std::max<std::size_t>(100, static_cast<std::size_t>(Affordable)));
}
