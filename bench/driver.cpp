// The benchmark driver: runs every workload on every structure over the same
// scenes, checks that all structures report the same hits, and writes one
// table row per structure, workload and scene, then the run's targets.
//
//   velkor_bench [--n 1000,10000] [--hard-n 100000] [--workloads build,move,...]
//                [--structures space,bullet,...] [--scenes main,point,...]
//                [--queries 10000] [--reps 3] [--frames 100] [--linear-budget 1e9] [--threads 6]
//                [--pair-frames 10] [--whole-frames 600] [--whole-frame-n 10000] [--out FILE]
//
// The rooms: options.h (the command line), scene_list.h (the scenes a name
// stands for), scene_run.h, timed_loops.h, ready_made.h, moved_pairs.h and
// whole_frame.h (the measuring), output.h and targets.h (the table).
//
// The workload "trace" prints a hash of the space's whole tree after the build
// and after the moves: two builds of the module that print the same hashes
// placed every entry in the same node with the same bounds.
//
// Exits with 1 when any structure's hits differ from another's, or when a
// structure does not give back all its memory.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "boost_adapter.h"
#include "bullet_adapter.h"
#include "linear_adapter.h"
#include "moved_pairs.h"
#include "options.h"
#include "output.h"
#include "scene_list.h"
#include "scene_run.h"
#include "space_adapter.h"
#include "targets.h"
#include "whole_frame.h"

namespace {

// The moved-pairs workload runs up to the size past which Bullet's pair
// update alone would take minutes.
constexpr std::size_t kMovedPairsMaxBoxCnt = 100000;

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

std::vector<std::string> ListStructureNames() {
  std::vector<std::string> Names;
  for (const auto& Entry : kStructures) Names.push_back(Entry.first);
  return Names;
}

}  // namespace

int main(int Argc, char** Argv) {
  const vkr_CBenchOptions Options = vkr_BenchParseOptions(Argc, Argv, ListStructureNames());
  std::vector<vkr_CBenchRow> Rows;
  int Failures = 0;
  for (const std::string& Name : Options.m_Scenes) {
    for (const vkr_CBenchSceneDesc& Desc : vkr_BenchListScenes(Name, Options)) {
      const vkr_CBenchScene Scene = vkr_BenchMakeScene(Desc, Options.m_QueryCnt);
      vkr_CBenchSceneRun Run(Options, Scene, Rows);
      for (const std::string& Structure : Options.m_Structures) kStructures.at(Structure)(Run);
      Run.MeasureQueries();
      Run.TearDown();
      if (Desc.m_Name == "main") {
        if (Options.Wants("pairs_between")) Run.MeasurePairsBetween();
        if (Options.Wants("moved_pairs") && Desc.m_BoxCnt <= kMovedPairsMaxBoxCnt) {
          vkr_BenchMeasureMovedPairs(Run, Scene, Options.m_PairFrameCnt);
        }
        const auto& Sizes = Options.m_WholeFrameBoxCnts;
        if (Options.Wants("frame") &&
            std::find(Sizes.begin(), Sizes.end(), Desc.m_BoxCnt) != Sizes.end()) {
          vkr_BenchMeasureWholeFrames(Run, Scene, Options);
        }
      }
      Failures += Run.CheckHits() + Run.GetLeakCnt();
    }
  }
  std::vector<vkr_CBenchTarget> Targets = vkr_BenchCalcTargets(Rows);
  Targets.push_back({"every structure's hits identical, all memory given back",
                     std::to_string(Failures) + " mismatches and leaks", "0", Failures == 0,
                     "MISMATCH and LEAK lines of the run"});
  for (const vkr_CBenchTarget& Target : Targets) vkr_BenchPrintTarget(Target);
  if (!Options.m_Out.empty()) vkr_BenchWriteTable(Options.m_Out, Rows, Targets);
  std::printf("%s: %d failure(s)\n", Failures ? "FAILED" : "OK", Failures);
  return Failures ? 1 : 0;
}
