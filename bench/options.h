// bench/options.h - what one run of the benchmark driver measures.
//
// Every option has the default of the full run; the command line overrides
// them (see driver.cpp for the list). Unknown options and structures end the
// program with status 2.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct vkr_CBenchOptions {
  std::vector<std::size_t> m_BoxCnts{1000, 10000, 100000, 1000000};
  std::size_t m_HardBoxCnt = 100000;
  std::vector<std::string> m_Workloads{
      "build",   "move",     "batch",  "query", "pruned",        "ray",         "jobs", "many",
      "nearest", "teardown", "memory", "churn", "pairs_between", "moved_pairs", "frame"};
  std::vector<std::string> m_Structures{"linear",        "space",       "bullet",
                                        "bullet_margin", "boost_rstar", "boost_quadratic",
                                        "boost_packed"};
  std::vector<std::string> m_Scenes{"main",     "point", "shift1e4", "shift1e5", "shift1e6",
                                    "shift1e7", "large", "sorted",   "mesh",     "churn"};
  std::size_t m_QueryCnt = 10000;
  // Rounds of each query workload, cold and warm; a figure is their median.
  // Each round runs every loop three times (cold, and warm after an untimed
  // run), so the driver's many loops take three rounds by default.
  int m_Reps = 3;
  int m_FrameCnt = 100;
  // Box tests the linear scan may spend on one query workload: past it the
  // scan runs only the first queries of the list, which are compared alone.
  double m_LinearBudget = 1e9;
  int m_ChurnCycles = 10;
  // Threads of the space's two-space pairs beside its one-thread run.
  unsigned m_ThreadCnt = 6;
  // Frames of the moved-pairs workload, a tenth of the boxes each.
  int m_PairFrameCnt = 10;
  // The whole frame: how often it is repeated, and at which sizes.
  int m_WholeFrameCnt = 600;
  std::vector<std::size_t> m_WholeFrameBoxCnts{10000};
  std::string m_Out;

  bool Wants(const std::string& Workload) const;
  bool WantsStructure(const std::string& Structure) const;
};

/// The options of the command line; Structures are the names it may list.
vkr_CBenchOptions vkr_BenchParseOptions(int Argc, char** Argv,
                                        const std::vector<std::string>& Structures);
