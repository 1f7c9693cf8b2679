// The benchmark driver: runs every workload on every structure over the same
// scenes, checks that all structures report the same hits, and writes one
// table row per structure, workload and scene.
//
//   velkor_bench [--n 1000,10000] [--hard-n 100000] [--workloads build,move,...]
//                [--structures space,bullet,...] [--scenes main,point,...]
//                [--queries 10000] [--frames 100] [--linear-budget 1e9] [--threads 6]
//                [--out FILE]
//
// The workload "trace" prints a hash of the space's whole tree after the build
// and after the moves: two builds of the module that print the same hashes
// placed every entry in the same node with the same bounds.
//
// Exits with 1 when any structure's hits differ from another's, or when a
// structure does not give back all its memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "alloc_count.h"
#include "boost_adapter.h"
#include "bullet_adapter.h"
#include "linear_adapter.h"
#include "pairs_between.h"
#include "scene.h"
#include "space_adapter.h"

namespace {

using vkr_CBenchClock = std::chrono::steady_clock;

double NsSince(vkr_CBenchClock::time_point Start) {
  return std::chrono::duration<double, std::nano>(vkr_CBenchClock::now() - Start).count();
}

struct vkr_CBenchOptions {
  std::vector<std::size_t> m_BoxCnts{1000, 10000, 100000, 1000000};
  std::size_t m_HardBoxCnt = 100000;
  std::vector<std::string> m_Workloads{"build",   "move",     "batch",  "query", "ray",
                                       "nearest", "teardown", "memory", "churn", "pairs_between"};
  std::vector<std::string> m_Structures{"linear",        "space",       "bullet",
                                        "bullet_margin", "boost_rstar", "boost_quadratic",
                                        "boost_packed"};
  std::vector<std::string> m_Scenes{"main",     "point", "shift1e4", "shift1e5", "shift1e6",
                                    "shift1e7", "large", "sorted",   "mesh",     "churn"};
  std::size_t m_QueryCnt = 10000;
  int m_FrameCnt = 100;
  // Box tests the linear scan may spend on one query workload: past it the
  // scan runs only the first queries of the list, which are compared alone.
  double m_LinearBudget = 1e9;
  int m_ChurnCycles = 10;
  // Threads of the space's two-space pairs beside its one-thread run.
  unsigned m_ThreadCnt = 6;
  std::string m_Out;

  bool Wants(const std::string& Workload) const {
    return std::find(m_Workloads.begin(), m_Workloads.end(), Workload) != m_Workloads.end();
  }
};

struct vkr_CBenchRow {
  std::string m_Scene;
  std::size_t m_BoxCnt;
  std::string m_Structure;
  std::string m_Workload;
  std::size_t m_OpCnt;
  double m_Value;
  const char* m_Unit;
  double m_HitsPerOp;
};

// The timed loops, kept out of line so that callgrind can collect exactly
// them (--toggle-collect) and so that no structure's loop is inlined into
// another's.
using vkr_CBenchPackedAdapter = vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::PackedRStar>;

// The structure built at once from all its boxes rather than insert by insert.
template <class A>
constexpr bool kPacks = std::is_same_v<A, vkr_CBenchPackedAdapter>;

// A packed structure's build is its inserts and the packing.
template <class A>
__attribute__((noinline)) double vkr_BenchBuild(A& Adapter,
                                                const std::vector<vkr_CBenchBox>& Boxes) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Boxes.size(); ++i) {
    Adapter.Insert(static_cast<std::uint32_t>(i), Boxes[i]);
  }
  if constexpr (kPacks<A>) Adapter.Pack();
  return NsSince(Start);
}

template <class A>
__attribute__((noinline)) double vkr_BenchApplyMoves(A& Adapter,
                                                     const std::vector<std::uint32_t>& Ids,
                                                     const std::vector<vkr_CBenchAabb>& Old,
                                                     const std::vector<vkr_CBenchBox>& Boxes,
                                                     const std::vector<vkr_CBenchVec3>& Vel) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Ids.size(); ++i) {
    const std::uint32_t Id = Ids[i];
    Adapter.Move(Id, Old[i], Boxes[Id], Vel[Id]);
  }
  return NsSince(Start);
}

// The gathering of the batch's arrays is timed with it.
__attribute__((noinline)) double vkr_BenchApplyBatch(vkr_CBenchSpaceAdapter& Adapter,
                                                     const std::vector<std::uint32_t>& Ids,
                                                     const std::vector<vkr_CBenchBox>& Boxes) {
  const auto Start = vkr_CBenchClock::now();
  Adapter.MoveBatch(Ids, Boxes);
  return NsSince(Start);
}

template <class A>
__attribute__((noinline)) double vkr_BenchRunQueries(A& Adapter, std::vector<vkr_CBenchHits>& Hits,
                                                     const std::vector<vkr_CBenchAabb>& Queries) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Hits.size(); ++i) Adapter.Query(Hits[i], Queries[i]);
  return NsSince(Start);
}

template <class A>
__attribute__((noinline)) double vkr_BenchRunRays(A& Adapter, std::vector<vkr_CBenchHits>& Hits,
                                                  const std::vector<vkr_CBenchSeg>& Rays) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Hits.size(); ++i) Adapter.Ray(Hits[i], Rays[i]);
  return NsSince(Start);
}

template <class A>
__attribute__((noinline)) double vkr_BenchRunNearest(A& Adapter, std::vector<vkr_CBenchHits>& Hits,
                                                     const std::vector<vkr_CBenchAabb>& Queries,
                                                     std::size_t Count,
                                                     const std::vector<vkr_CBenchBox>& Boxes) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Hits.size(); ++i) {
    Adapter.Nearest(Hits[i], (Queries[i].m_Min + Queries[i].m_Max) * 0.5f, Count, Boxes);
  }
  return NsSince(Start);
}

// The structures with a nearest query: the space and the R-trees.
template <class A>
constexpr bool kHasNearest =
    std::is_same_v<A, vkr_CBenchSpaceAdapter> ||
    std::is_same_v<A, vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>> ||
    std::is_same_v<A, vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::Quadratic>> || kPacks<A>;

template <class A>
__attribute__((noinline)) double vkr_BenchTeardown(A& Adapter,
                                                   const std::vector<vkr_CBenchBox>& Boxes) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Boxes.size(); ++i) {
    Adapter.Remove(static_cast<std::uint32_t>(i), Boxes[i]);
  }
  return NsSince(Start);
}

double CalcHitsPerOp(const std::vector<vkr_CBenchHits>& Hits) {
  double Sum = 0.0;
  for (const vkr_CBenchHits& H : Hits) Sum += H.m_Count;
  return Hits.empty() ? 0.0 : Sum / static_cast<double>(Hits.size());
}

// One scene: measures each structure on it and compares their hits.
class vkr_CBenchSceneRun {
 public:
  vkr_CBenchSceneRun(const vkr_CBenchOptions& Options, const vkr_CBenchScene& Scene,
                     std::vector<vkr_CBenchRow>& Rows)
      : m_Options(Options), m_Scene(Scene), m_Rows(Rows) {}

  template <class A>
  void Measure() {
    const bool Churn = m_Scene.m_Desc.m_Name == "churn";
    if (Churn) {
      if (m_Options.Wants("churn")) MeasureChurn<A>();
      return;
    }
    if (m_Options.Wants("memory")) MeasureMemory<A>();
    MeasureTimed<A>();
  }

  /// Prints every disagreement between structures; returns how many were found.
  int CheckHits() const {
    int Mismatches = m_BatchMismatchCnt;
    for (const auto& [Workload, Runs] : m_Hits) {
      const auto& Ref = *std::max_element(
          Runs.begin(), Runs.end(),
          [](const auto& A, const auto& B) { return A.second.size() < B.second.size(); });
      for (const auto& [Structure, Hits] : Runs) {
        for (std::size_t i = 0; i < Hits.size(); ++i) {
          if (Hits[i] == Ref.second[i]) continue;
          if (++Mismatches <= 10) {
            std::printf("MISMATCH %s n=%zu %s #%zu: %s found %u, %s found %u\n",
                        m_Scene.m_Desc.m_Name.c_str(), m_Scene.m_Boxes.size(), Workload.c_str(), i,
                        Structure.c_str(), Hits[i].m_Count, Ref.first.c_str(),
                        Ref.second[i].m_Count);
          }
        }
      }
    }
    return Mismatches;
  }

  int GetLeakCnt() const { return m_LeakCnt; }

  /// The main scene against itself shifted: the space's two-space pairs on
  /// one thread and on several, and Bullet's collideTT on one.
  void MeasurePairsBetween() {
    const std::vector<vkr_CBenchBox>& A = m_Scene.m_Boxes;
    const std::vector<vkr_CBenchBox> B = vkr_BenchShiftBoxes(A, vkr_CBenchVec3(3.0f, -2.0f, 1.5f));
    const std::size_t BoxCnt = A.size();
    const auto Add = [&](const char* Structure, const char* Workload, vkr_CBenchHits Hits,
                         double Ns) {
      AddRow(Structure, Workload, BoxCnt, Ns / static_cast<double>(BoxCnt), "ns",
             static_cast<double>(Hits.m_Count) / static_cast<double>(BoxCnt));
      m_Hits["pairs_between"].emplace_back(std::string(Structure) + " " + Workload,
                                           std::vector<vkr_CBenchHits>{Hits});
    };
    auto Wanted = [&](const char* Structure) {
      return std::find(m_Options.m_Structures.begin(), m_Options.m_Structures.end(), Structure) !=
             m_Options.m_Structures.end();
    };
    if (Wanted(vkr_CBenchSpaceAdapter::kName)) {
      vkr_CBenchHits One, Many;
      const double OneNs = vkr_BenchSpacePairsBetween(One, A, B, 1);
      Add(vkr_CBenchSpaceAdapter::kName, "pairs_between", One, OneNs);
      const double ManyNs = vkr_BenchSpacePairsBetween(Many, A, B, m_Options.m_ThreadCnt);
      Add(vkr_CBenchSpaceAdapter::kName, "pairs_between_mt", Many, ManyNs);
    }
    if (Wanted(vkr_CBenchBulletAdapter<false>::kName)) {
      vkr_CBenchHits Hits;
      const double Ns = vkr_BenchBulletPairsBetween(Hits, A, B);
      Add(vkr_CBenchBulletAdapter<false>::kName, "pairs_between", Hits, Ns);
    }
  }

 private:
  template <class A>
  void MeasureMemory() {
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
  void MeasureChurn() {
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
  void CheckGivenBack(std::int64_t Left) {
    if (Left == 0) return;
    ++m_LeakCnt;
    std::printf("LEAK %s n=%zu %s: %lld bytes not given back\n", m_Scene.m_Desc.m_Name.c_str(),
                m_Scene.m_Boxes.size(), A::kName, static_cast<long long>(Left));
  }

  template <class A>
  void MeasureTimed() {
    const std::size_t BoxCnt = m_Scene.m_Boxes.size();
    std::vector<vkr_CBenchBox> Boxes = m_Scene.m_Boxes;
    A Adapter(BoxCnt);
    const double BuildNs = vkr_BenchBuild(Adapter, Boxes);
    if (m_Options.Wants("build")) AddRow<A>("build", BoxCnt, BuildNs / BoxCnt, "ns");
    PrintTrace(Adapter, "built");
    if (m_Options.Wants("move")) MeasureMoves(Adapter, Boxes);
    PrintTrace(Adapter, "moved");
    if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
      if (m_Options.Wants("batch")) MeasureBatchMoves(Adapter);
    }
    // The packed tree's moves went through the R* rule; it is packed anew
    // from the moved boxes, untimed, so that its queries see a packed tree.
    if constexpr (kPacks<A>) Adapter.Pack();
    const std::size_t QueryCnt = CalcQueryCnt<A>();
    if (m_Options.Wants("query")) {
      std::vector<vkr_CBenchHits> Hits(QueryCnt);
      const double Ns = vkr_BenchRunQueries(Adapter, Hits, m_Scene.m_Queries);
      AddRow<A>("query", QueryCnt, Ns / QueryCnt, "ns", CalcHitsPerOp(Hits));
      m_Hits["query"].emplace_back(A::kName, std::move(Hits));
    }
    if (m_Options.Wants("ray")) {
      std::vector<vkr_CBenchHits> Hits(QueryCnt);
      const double Ns = vkr_BenchRunRays(Adapter, Hits, m_Scene.m_Rays);
      AddRow<A>("ray", QueryCnt, Ns / QueryCnt, "ns", CalcHitsPerOp(Hits));
      m_Hits["ray"].emplace_back(A::kName, std::move(Hits));
    }
    if constexpr (kHasNearest<A>) {
      if (m_Options.Wants("nearest") && m_Scene.m_Desc.m_Name == "main") {
        MeasureNearest(Adapter, Boxes);
      }
    }
    const double TeardownNs = vkr_BenchTeardown(Adapter, Boxes);
    if (m_Options.Wants("teardown")) AddRow<A>("teardown", BoxCnt, TeardownNs / BoxCnt, "ns");
  }

  // The nearest 1, 8 and 64 boxes to the centre of each query box.
  template <class A>
  void MeasureNearest(A& Adapter, const std::vector<vkr_CBenchBox>& Boxes) {
    for (const std::size_t Count : {1, 8, 64}) {
      const std::string Workload = "nearest_k" + std::to_string(Count);
      std::vector<vkr_CBenchHits> Hits(m_Scene.m_Queries.size());
      const double Ns = vkr_BenchRunNearest(Adapter, Hits, m_Scene.m_Queries, Count, Boxes);
      AddRow<A>(Workload.c_str(), Hits.size(), Ns / static_cast<double>(Hits.size()), "ns",
                CalcHitsPerOp(Hits));
      m_Hits[Workload].emplace_back(A::kName, std::move(Hits));
    }
  }

  template <class A>
  void PrintTrace(const A& Adapter, const char* Stage) const {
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
  void MeasureMoves(A& Adapter, std::vector<vkr_CBenchBox>& Boxes) {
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

  // The frames of MeasureMoves again, on a space of their own, each frame one
  // AppointBatch. When the moves ran one by one as well, both trees must be
  // the same.
  void MeasureBatchMoves(const vkr_CBenchSpaceAdapter& OneByOne) {
    std::vector<vkr_CBenchBox> Boxes = m_Scene.m_Boxes;
    vkr_CBenchSpaceAdapter Adapter(Boxes.size());
    vkr_BenchBuild(Adapter, Boxes);
    vkr_CBenchMoveScript Script(Boxes.size(), m_Scene.m_MoveSeed);
    double Ns = 0.0;
    std::size_t Moved = 0;
    for (int Frame = 0; Frame < m_Options.m_FrameCnt; ++Frame) {
      const std::vector<std::uint32_t>& Ids = Script.NextFrame();
      for (std::uint32_t Id : Ids) Boxes[Id].Place(Boxes[Id].m_Pos + m_Scene.m_Vel[Id]);
      Ns += vkr_BenchApplyBatch(Adapter, Ids, Boxes);
      Moved += Ids.size();
    }
    if (Moved) AddRow<vkr_CBenchSpaceAdapter>("move_batch", Moved, Ns / double(Moved), "ns");
    PrintTrace(Adapter, "batched");
    if (!m_Options.Wants("move")) return;
    std::uint64_t Calls[2], Tree[2];
    OneByOne.HashWalk(Calls[0], Tree[0]);
    Adapter.HashWalk(Calls[1], Tree[1]);
    if (Calls[0] == Calls[1] && Tree[0] == Tree[1]) return;
    ++m_BatchMismatchCnt;
    std::printf("MISMATCH %s n=%zu batched moves built another tree than one by one\n",
                m_Scene.m_Desc.m_Name.c_str(), Boxes.size());
  }

  template <class A>
  std::size_t CalcQueryCnt() const {
    const std::size_t All = m_Scene.m_Queries.size();
    if (!std::is_same_v<A, vkr_CBenchLinearAdapter>) return All;
    const double Affordable =
        m_Options.m_LinearBudget / static_cast<double>(m_Scene.m_Boxes.size());
    return std::min(All, std::max<std::size_t>(100, static_cast<std::size_t>(Affordable)));
  }

  template <class A>
  void AddRow(const char* Workload, std::size_t OpCnt, double Value, const char* Unit,
              double HitsPerOp = 0.0) {
    AddRow(A::kName, Workload, OpCnt, Value, Unit, HitsPerOp);
  }

  void AddRow(const char* Structure, const char* Workload, std::size_t OpCnt, double Value,
              const char* Unit, double HitsPerOp) {
    vkr_CBenchRow Row{m_Scene.m_Desc.m_Name,
                      m_Scene.m_Boxes.size(),
                      Structure,
                      Workload,
                      OpCnt,
                      Value,
                      Unit,
                      HitsPerOp};
    std::printf("%-9s n=%-8zu %-16s %-12s %12.1f %-5s", Row.m_Scene.c_str(), Row.m_BoxCnt,
                Structure, Workload, Value, Unit);
    if (HitsPerOp > 0.0) std::printf("  %.2f hits/op over %zu", HitsPerOp, OpCnt);
    std::printf("\n");
    std::fflush(stdout);
    m_Rows.push_back(Row);
  }

  const vkr_CBenchOptions& m_Options;
  const vkr_CBenchScene& m_Scene;
  std::vector<vkr_CBenchRow>& m_Rows;
  std::map<std::string, std::vector<std::pair<std::string, std::vector<vkr_CBenchHits>>>> m_Hits;
  int m_LeakCnt = 0;
  int m_BatchMismatchCnt = 0;
};

using vkr_BenchMeasureFunc = void (*)(vkr_CBenchSceneRun&);

template <class A>
void MeasureOn(vkr_CBenchSceneRun& Run) {
  Run.Measure<A>();
}

const std::map<std::string, vkr_BenchMeasureFunc> kStructures = {
    {vkr_CBenchLinearAdapter::kName, MeasureOn<vkr_CBenchLinearAdapter>},
    {vkr_CBenchSpaceAdapter::kName, MeasureOn<vkr_CBenchSpaceAdapter>},
    {vkr_CBenchBulletAdapter<false>::kName, MeasureOn<vkr_CBenchBulletAdapter<false>>},
    {vkr_CBenchBulletAdapter<true>::kName, MeasureOn<vkr_CBenchBulletAdapter<true>>},
    {vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>::kName,
     MeasureOn<vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>>},
    {vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::Quadratic>::kName,
     MeasureOn<vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::Quadratic>>},
    {vkr_CBenchPackedAdapter::kName, MeasureOn<vkr_CBenchPackedAdapter>},
};

// The scenes a name stands for: the main scene once per size, the others once.
std::vector<vkr_CBenchSceneDesc> ListScenes(const std::string& Name,
                                            const vkr_CBenchOptions& Options) {
  vkr_CBenchSceneDesc Desc;
  Desc.m_Name = Name;
  Desc.m_BoxCnt = Options.m_HardBoxCnt;
  if (Name == "main") {
    std::vector<vkr_CBenchSceneDesc> Descs;
    for (std::size_t BoxCnt : Options.m_BoxCnts) {
      Desc.m_BoxCnt = BoxCnt;
      Descs.push_back(Desc);
    }
    return Descs;
  }
  if (Name == "point") {
    Desc.m_BoxCnt = 5000;
    Desc.m_AtOnePoint = true;
  } else if (Name.rfind("shift", 0) == 0) {
    Desc.m_Offset = std::strtof(Name.c_str() + 5, nullptr);
  } else if (Name == "large") {
    Desc.m_LargeFraction = 0.01f;
  } else if (Name == "sorted") {
    Desc.m_SortedAlongX = true;
  } else if (Name == "mesh") {
    Desc.m_MeshLike = true;
  } else if (Name != "churn") {
    std::fprintf(stderr, "unknown scene %s\n", Name.c_str());
    std::exit(2);
  }
  return {Desc};
}

std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> Items;
  std::size_t Start = 0;
  while (Start <= Text.size()) {
    const std::size_t End = std::min(Text.find(',', Start), Text.size());
    if (End > Start) Items.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Items;
}

std::size_t ParseCount(const std::string& Text) {
  return static_cast<std::size_t>(std::strtod(Text.c_str(), nullptr));
}

vkr_CBenchOptions ParseOptions(int Argc, char** Argv) {
  vkr_CBenchOptions Options;
  for (int i = 1; i < Argc; ++i) {
    const std::string Key = Argv[i];
    if (i + 1 >= Argc) {
      std::fprintf(stderr, "%s needs a value\n", Key.c_str());
      std::exit(2);
    }
    const std::string Value = Argv[++i];
    if (Key == "--n") {
      Options.m_BoxCnts.clear();
      for (const std::string& Item : SplitList(Value))
        Options.m_BoxCnts.push_back(ParseCount(Item));
    } else if (Key == "--hard-n") {
      Options.m_HardBoxCnt = ParseCount(Value);
    } else if (Key == "--workloads") {
      Options.m_Workloads = SplitList(Value);
    } else if (Key == "--structures") {
      Options.m_Structures = SplitList(Value);
    } else if (Key == "--scenes") {
      Options.m_Scenes = SplitList(Value);
    } else if (Key == "--queries") {
      Options.m_QueryCnt = ParseCount(Value);
    } else if (Key == "--frames") {
      Options.m_FrameCnt = static_cast<int>(ParseCount(Value));
    } else if (Key == "--linear-budget") {
      Options.m_LinearBudget = std::strtod(Value.c_str(), nullptr);
    } else if (Key == "--threads") {
      Options.m_ThreadCnt = static_cast<unsigned>(ParseCount(Value));
    } else if (Key == "--out") {
      Options.m_Out = Value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", Key.c_str());
      std::exit(2);
    }
  }
  for (const std::string& Name : Options.m_Structures) {
    if (!kStructures.count(Name)) {
      std::fprintf(stderr, "unknown structure %s\n", Name.c_str());
      std::exit(2);
    }
  }
  return Options;
}

void WriteRows(const std::string& Path, const std::vector<vkr_CBenchRow>& Rows) {
  std::ofstream Out(Path);
  Out << "scene\tn\tstructure\tworkload\tops\tvalue\tunit\thits_per_op\n";
  for (const vkr_CBenchRow& Row : Rows) {
    Out << Row.m_Scene << '\t' << Row.m_BoxCnt << '\t' << Row.m_Structure << '\t' << Row.m_Workload
        << '\t' << Row.m_OpCnt << '\t' << Row.m_Value << '\t' << Row.m_Unit << '\t'
        << Row.m_HitsPerOp << '\n';
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  const vkr_CBenchOptions Options = ParseOptions(Argc, Argv);
  std::vector<vkr_CBenchRow> Rows;
  int Failures = 0;
  for (const std::string& Name : Options.m_Scenes) {
    for (const vkr_CBenchSceneDesc& Desc : ListScenes(Name, Options)) {
      const vkr_CBenchScene Scene = vkr_BenchMakeScene(Desc, Options.m_QueryCnt);
      vkr_CBenchSceneRun Run(Options, Scene, Rows);
      for (const std::string& Structure : Options.m_Structures) kStructures.at(Structure)(Run);
      if (Options.Wants("pairs_between") && Desc.m_Name == "main") Run.MeasurePairsBetween();
      Failures += Run.CheckHits() + Run.GetLeakCnt();
    }
  }
  if (!Options.m_Out.empty()) WriteRows(Options.m_Out, Rows);
  std::printf("%s: %d failure(s)\n", Failures ? "FAILED" : "OK", Failures);
  return Failures ? 1 : 0;
}
