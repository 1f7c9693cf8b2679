// The FCL benchmark: the space's collision manager against FCL's own managers
// (the dynamic AABB tree, its array form, sweep and prune, the interval tree)
// on one thread, with the planner's workloads:
//
//   self      self collision of a static scene
//   query     one moving object against the static scene, at Q poses (SaP
//             and the interval tree at the first 200)
//   update    a tenth of the objects moved: update(moved), then self collision,
//             over --frames frames (at 100k and above at most 5: SaP's
//             update takes seconds there)
//   distance  distance of one object against the scene, at Q poses
//
//   velkor_fcl_bench [--smoke] [--n 1000,10000,100000] [--queries 2000]
//                    [--rounds 5] [--frames 25] [--out FILE]
//
// Callbacks are cheap (a pair count and an order-free hash of the pairs; the
// distance callback takes the AABB distance as the pair's), so that the
// broad phases are what is timed. Every manager's results are compared per
// query and per frame; a difference prints MISMATCH and fails the run.
// Each round runs every manager once per workload, in an order rotated from
// round to round; a figure is the median over the rounds. Cache state: warm,
// every timed loop follows an untimed pass of the same loop. The
// allocations of our manager's timed one-object queries are counted (every
// operator new and the engine's hooks). --smoke: N = 1,000, one round, the
// checks only. Rows and target lines go to FILE in the form of
// bench/README.md.
#include <fcl/broadphase/broadphase_SaP.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree_array.h>
#include <fcl/broadphase/broadphase_interval_tree.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "fcl_bench_scene.h"
#include "velkor/fcl/manager.h"

namespace {

using namespace vkr_bench_fcl;
using vkr_CBenchClock = std::chrono::steady_clock;

/// The probes that SaP and the interval tree query (see RunStatic).
constexpr std::size_t kScanProbes = 200;

const std::vector<std::string> kManagers{"space", "dynamic_tree", "dynamic_tree_array", "sap",
                                         "interval_tree"};

std::unique_ptr<fcl::BroadPhaseCollisionManagerd> MakeManager(const std::string& Name) {
  if (Name == "space") return std::make_unique<vkr_CFclManagerd>();
  if (Name == "dynamic_tree") return std::make_unique<fcl::DynamicAABBTreeCollisionManagerd>();
  if (Name == "dynamic_tree_array")
    return std::make_unique<fcl::DynamicAABBTreeCollisionManager_Arrayd>();
  if (Name == "sap") return std::make_unique<fcl::SaPCollisionManagerd>();
  return std::make_unique<fcl::IntervalTreeCollisionManagerd>();
}

struct vkr_CBenchOptions {
  bool m_Smoke = false;
  std::vector<std::size_t> m_Sizes{1000, 10000, 100000};
  std::size_t m_Queries = 2000;
  int m_Rounds = 5;
  int m_Frames = 25;

  /// The update frames at N objects.
  int CountFrames(std::size_t N) const { return N >= 100000 ? std::min(m_Frames, 5) : m_Frames; }
  std::vector<std::string> m_Managers = kManagers;
  std::string m_Out;
};

vkr_CBenchOptions ParseOptions(int Argc, char** Argv) {
  vkr_CBenchOptions Options;
  for (int I = 1; I < Argc; ++I) {
    const std::string Arg = Argv[I];
    const std::string Value = I + 1 < Argc ? Argv[I + 1] : "";
    if (Arg == "--smoke") {
      Options.m_Smoke = true;
      Options.m_Sizes = {1000};
      Options.m_Queries = 200;
      Options.m_Rounds = 1;
      Options.m_Frames = 2;
      continue;
    }
    if (Arg == "--n") {
      Options.m_Sizes.clear();
      std::stringstream Stream(Value);
      for (std::string Item; std::getline(Stream, Item, ',');)
        Options.m_Sizes.push_back(std::stoul(Item));
    } else if (Arg == "--queries") {
      Options.m_Queries = std::stoul(Value);
    } else if (Arg == "--rounds") {
      Options.m_Rounds = std::atoi(Value.c_str());
    } else if (Arg == "--frames") {
      Options.m_Frames = std::atoi(Value.c_str());
    } else if (Arg == "--managers") {
      // For profiling one manager (the reports need all of them).
      Options.m_Managers.clear();
      std::stringstream Stream(Value);
      for (std::string Item; std::getline(Stream, Item, ',');) Options.m_Managers.push_back(Item);
    } else if (Arg == "--out") {
      Options.m_Out = Value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", Arg.c_str());
      std::exit(2);
    }
    ++I;
  }
  return Options;
}

// ---- the timed loops, out of line so that callgrind can collect them ----

double NsSince(vkr_CBenchClock::time_point Start) {
  return std::chrono::duration<double, std::nano>(vkr_CBenchClock::now() - Start).count();
}

__attribute__((noinline)) double TimeSelf(const fcl::BroadPhaseCollisionManagerd& Manager,
                                          vkr_CBenchPairs& Pairs) {
  const auto Start = vkr_CBenchClock::now();
  Manager.collide(&Pairs, CountPair);
  return NsSince(Start);
}

__attribute__((noinline)) double TimeQueries(const fcl::BroadPhaseCollisionManagerd& Manager,
                                             std::vector<vkr_CBenchPairs>& Found,
                                             const std::vector<std::unique_ptr<Obj>>& Probes) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t I = 0; I < Found.size(); ++I)
    Manager.collide(Probes[I].get(), &Found[I], CountPair);
  return NsSince(Start);
}

__attribute__((noinline)) double TimeDistances(const fcl::BroadPhaseCollisionManagerd& Manager,
                                               std::vector<vkr_CBenchNear>& Near,
                                               const std::vector<std::unique_ptr<Obj>>& Probes) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t I = 0; I < Near.size(); ++I)
    Manager.distance(Probes[I].get(), &Near[I], NearPair);
  return NsSince(Start);
}

// FCL 0.7's IntervalTreeCollisionManager::update(obj) writes an object's new
// maximum into a minimum end point and loses pairs: it is updated whole.
__attribute__((noinline)) double TimeUpdateSelf(fcl::BroadPhaseCollisionManagerd& Manager,
                                                const std::vector<Obj*>& Moved,
                                                vkr_CBenchPairs& Pairs, bool Whole) {
  const auto Start = vkr_CBenchClock::now();
  if (Whole)
    Manager.update();
  else
    Manager.update(Moved);
  Manager.collide(&Pairs, CountPair);
  return NsSince(Start);
}

// ---- one size ----

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

struct vkr_CBenchSizeResult {
  std::map<std::string, std::map<std::string, double>> m_Ns;  ///< by manager, workload: ns per op
  double m_AllocsPerQuery = 0;
  double m_PairsPerSelf = 0;
  double m_HitsPerQuery = 0;
  int m_Mismatches = 0;
};

class vkr_CBenchRun {
 public:
  vkr_CBenchRun(std::size_t Count, const vkr_CBenchOptions& Options)
      : m_Scene(Count), m_Options(Options) {
    m_Probes = m_Scene.MakeProbes(Options.m_Queries);
    for (const std::string& Name : Options.m_Managers) {
      m_Managers.push_back(MakeManager(Name));
      m_Managers.back()->registerObjects(m_Scene.List());
      m_Managers.back()->setup();
    }
  }

  vkr_CBenchSizeResult Run() {
    const std::size_t Kinds = m_Managers.size();
    std::map<std::string, std::map<std::string, std::vector<double>>> Samples;
    for (int Round = 0; Round < m_Options.m_Rounds; ++Round) {
      for (std::size_t K = 0; K < Kinds; ++K) {
        const std::size_t M = (K + static_cast<std::size_t>(Round)) % Kinds;
        RunStatic(Samples[Name(M)], M);
      }
    }
    // Frames of moves: every manager is updated with the same moved objects,
    // in an order rotated from frame to frame.
    const int Frames = m_Options.CountFrames(m_Scene.List().size());
    for (int Frame = 0; Frame < Frames; ++Frame) {
      const std::vector<Obj*> Moved = m_Scene.MoveTenth();
      std::vector<vkr_CBenchPairs> Got(Kinds);
      for (std::size_t K = 0; K < Kinds; ++K) {
        const std::size_t M = (K + static_cast<std::size_t>(Frame)) % Kinds;
        Samples[Name(M)]["update"].push_back(
            TimeUpdateSelf(*m_Managers[M], Moved, Got[M], Name(M) == "interval_tree"));
      }
      for (std::size_t M = 1; M < Kinds; ++M) Check(Got[M] != Got[0], "update", M);
    }
    for (auto& [Name, Workloads] : Samples) {
      for (auto& [Workload, Values] : Workloads) m_Result.m_Ns[Name][Workload] = Median(Values);
    }
    CountAllocations();
    return m_Result;
  }

 private:
  const std::string& Name(std::size_t M) const { return m_Options.m_Managers[M]; }

  void Check(bool Differs, const char* Workload, std::size_t M) {
    if (!Differs) return;
    std::printf("MISMATCH: %s, N=%zu, %s differs from %s\n", Workload, m_Scene.List().size(),
                Name(M).c_str(), Name(0).c_str());
    ++m_Result.m_Mismatches;
  }

  // The static workloads of manager M, each after an untimed pass, checked
  // against the results of ours, which runs first in the first round.
  void RunStatic(std::map<std::string, std::vector<double>>& Samples, std::size_t M) {
    const fcl::BroadPhaseCollisionManagerd& Manager = *m_Managers[M];
    // SaP and the interval tree take up to milliseconds a query at 100k:
    // they query the first probes only.
    const bool Scans = Name(M) == "sap" || Name(M) == "interval_tree";
    const std::size_t Count =
        Scans ? std::min<std::size_t>(kScanProbes, m_Probes.size()) : m_Probes.size();
    const double Queries = static_cast<double>(Count);
    vkr_CBenchPairs Self;
    TimeSelf(Manager, Self);
    Self = {};
    Samples["self"].push_back(TimeSelf(Manager, Self));
    std::vector<vkr_CBenchPairs> Found(Count);
    TimeQueries(Manager, Found, m_Probes);
    Found.assign(Count, {});
    Samples["query"].push_back(TimeQueries(Manager, Found, m_Probes) / Queries);
    std::vector<vkr_CBenchNear> Near(Count, {HUGE_VAL});
    TimeDistances(Manager, Near, m_Probes);
    Near.assign(Count, {HUGE_VAL});
    Samples["distance"].push_back(TimeDistances(Manager, Near, m_Probes) / Queries);
    if (M == 0) {
      m_Self = Self;
      m_Found = Found;
      m_Near = Near;
      m_Result.m_PairsPerSelf = static_cast<double>(Self.m_Count);
      std::uint64_t Hits = 0;
      for (const vkr_CBenchPairs& F : Found) Hits += F.m_Count;
      m_Result.m_HitsPerQuery = static_cast<double>(Hits) / Queries;
      return;
    }
    Check(Self != m_Self, "self", M);
    bool Same = true, SameNear = true;
    for (std::size_t I = 0; I < Found.size(); ++I) {
      Same = Same && !(Found[I] != m_Found[I]);
      SameNear = SameNear && Near[I].m_Min == m_Near[I].m_Min;
    }
    Check(!Same, "query", M);
    Check(!SameNear, "distance", M);
  }

  // Allocations of our manager's one-object queries, warm.
  void CountAllocations() {
    std::vector<vkr_CBenchPairs> Found(m_Probes.size());
    std::vector<vkr_CBenchNear> Near(m_Probes.size(), {HUGE_VAL});
    std::int64_t Calls;
    {
      vkr_CBenchAllocCounting Counting;
      const std::int64_t Before = vkr_BenchAllocCalls();
      TimeQueries(*m_Managers[0], Found, m_Probes);
      TimeDistances(*m_Managers[0], Near, m_Probes);
      Calls = vkr_BenchAllocCalls() - Before;
    }
    m_Result.m_AllocsPerQuery = static_cast<double>(Calls) / (2.0 * m_Probes.size());
  }

  vkr_CBenchFclScene m_Scene;
  const vkr_CBenchOptions& m_Options;
  std::vector<std::unique_ptr<Obj>> m_Probes;
  std::vector<std::unique_ptr<fcl::BroadPhaseCollisionManagerd>> m_Managers;
  vkr_CBenchSizeResult m_Result;
  vkr_CBenchPairs m_Self;
  std::vector<vkr_CBenchPairs> m_Found;
  std::vector<vkr_CBenchNear> m_Near;
};

// ---- output ----

std::string Format(const char* Pattern, double A, double B = 0, double C = 0) {
  char Text[160];
  std::snprintf(Text, sizeof Text, Pattern, A, B, C);
  return Text;
}

std::string FormatN(std::size_t N) {
  return N % 1000 == 0 ? std::to_string(N / 1000) + "k" : std::to_string(N);
}

struct vkr_CBenchOutput {
  std::vector<std::string> m_Rows;
  std::vector<std::string> m_Targets;

  void AddRatio(const std::string& Name, double Ours, double Peer, double Goal,
                const std::string& Note) {
    const double Ratio = Ours / Peer;
    m_Targets.push_back("target\t" + Name + "\t" +
                        Format("%.2fx (%.1f vs %.1f us)", Ratio, Ours * 1e-3, Peer * 1e-3) + "\t" +
                        Format("<= %.1fx", Goal) + "\t" + (Ratio <= Goal ? "met" : "not met") +
                        "\t" + Note);
  }
};

void Report(vkr_CBenchOutput& Out, std::size_t N, const vkr_CBenchSizeResult& R) {
  const char* const Workloads[] = {"self", "query", "update", "distance"};
  std::printf("N=%zu: %.0f pairs in the scene, %.2f pairs per query; ns per operation\n", N,
              R.m_PairsPerSelf, R.m_HitsPerQuery);
  std::printf("  %-20s %14s %14s %14s %14s\n", "manager", "self", "query", "update+self",
              "distance");
  for (const auto& [Name, Ns] : R.m_Ns) {
    std::printf("  %-20s", Name.c_str());
    for (const char* W : Workloads) {
      std::printf(" %14.0f", Ns.at(W));
      Out.m_Rows.push_back(std::string("fcl\t") + std::to_string(N) + "\t" + Name + "\t" + "fcl_" +
                           W + "\t1\t" + Format("%.1f", Ns.at(W)) + "\tns\t0");
    }
    std::printf("\n");
  }
  if (R.m_Ns.size() < kManagers.size()) return;  // a profiling run: no targets
  const auto& Ours = R.m_Ns.at("space");
  const auto& Tree = R.m_Ns.at("dynamic_tree");
  const std::string At = ", N=" + FormatN(N);
  if (N >= 10000)
    Out.AddRatio("one object against a static scene, vs dynamic AABB tree" + At, Ours.at("query"),
                 Tree.at("query"), 0.7, Format("%.2f pairs per query", R.m_HitsPerQuery));
  Out.AddRatio("update a tenth moved + self collision, vs dynamic AABB tree" + At,
               Ours.at("update"), Tree.at("update"), 0.7, "update(moved), then collide()");
  std::string Fastest;
  double Best = -1;
  for (const std::string& Name : kManagers) {
    if (Name == "space") continue;
    const double V = R.m_Ns.at(Name).at("update");
    if (Best < 0 || V < Best) {
      Best = V;
      Fastest = Name;
    }
  }
  Out.AddRatio("update a tenth moved + self collision, vs fastest FCL manager" + At,
               Ours.at("update"), Best, 1.0, "fastest: " + Fastest);
  Out.AddRatio("distance of one object, vs dynamic AABB tree" + At, Ours.at("distance"),
               Tree.at("distance"), 1.0, "");
  Out.m_Targets.push_back("target\tallocations per warm one-object query" + At + "\t" +
                          Format("%.3f", R.m_AllocsPerQuery) + "\t0\t" +
                          (R.m_AllocsPerQuery == 0 ? "met" : "not met") +
                          "\tcollide(obj) and distance(obj), every operator new and the hooks");
}

}  // namespace

int main(int Argc, char** Argv) {
  const vkr_CBenchOptions Options = ParseOptions(Argc, Argv);
  vkr_CBenchOutput Out;
  int Mismatches = 0;
  for (const std::size_t N : Options.m_Sizes) {
    vkr_CBenchRun Run(N, Options);
    const vkr_CBenchSizeResult Result = Run.Run();
    Mismatches += Result.m_Mismatches;
    Report(Out, N, Result);
  }
  Out.m_Targets.push_back(std::string("target\tevery FCL manager's results identical\t") +
                          std::to_string(Mismatches) + " mismatches\t0\t" +
                          (Mismatches == 0 ? "met" : "not met") +
                          "\tpairs (count and hash) and minimum distances per query and frame");
  if (!Options.m_Out.empty()) {
    std::ofstream File(Options.m_Out);
    File << "scene\tn\tstructure\tworkload\tops\tvalue\tunit\thits_per_op\n";
    for (const std::string& Row : Out.m_Rows) File << Row << '\n';
    for (const std::string& Row : Out.m_Targets) File << Row << '\n';
    std::printf("wrote %s\n", Options.m_Out.c_str());
  }
  for (const std::string& Row : Out.m_Targets) std::printf("%s\n", Row.c_str());
  return Mismatches == 0 ? 0 : 1;
}
