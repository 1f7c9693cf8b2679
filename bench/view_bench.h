// bench/view_bench.h - what the parts of velkor_view_bench share: its
// options, the rows and target lines it writes, the space it builds by one
// batch, and the measurements of each part, which view_bench.cpp runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "cache_state.h"
#include "geom.h"
#include "scene.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"

struct vkr_CBenchViewOptions {
  std::vector<std::size_t> m_BuildCnts{10000, 100000, 1000000};
  std::string m_Scenes =
      "mesh@100000,mesh@1000000,main@10000,main@100000,main@1000000,armadillo,elephant";
  std::size_t m_QueryCnt = 10000;
  int m_Reps = 5;
  std::string m_Walks = "all";  ///< the query loops timed: all, or names joined by commas
  std::string m_Out;
};

/// One measured row of the shared table.
struct vkr_CBenchViewRow {
  std::string m_Scene;
  std::size_t m_N;
  std::string m_Structure;
  std::string m_Workload;
  std::size_t m_Ops;
  double m_Value;
  const char* m_Unit;
  double m_HitsPerOp;
};

struct vkr_CBenchTargetLine {
  std::string m_Name;
  std::string m_Measured;
  std::string m_Goal;
  bool m_Met;
  std::string m_Note;
};

/// What the run found: whether a check failed (the exit status), the rows
/// and the target lines.
extern bool g_BenchViewFailed;
extern std::vector<vkr_CBenchViewRow> g_BenchViewRows;
extern std::vector<vkr_CBenchTargetLine> g_BenchViewTargets;

/// Prints the mismatch and marks the run failed.
void vkr_BenchViewFail(const char* What, const std::string& Scene);
double vkr_BenchViewNsSince(std::chrono::steady_clock::time_point Start);
double vkr_BenchViewMedian(std::vector<double> Values);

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
    const auto Start = std::chrono::steady_clock::now();
    m_Space->AppointBatch(m_Raw.data(), m_Pos.data(), m_Rot.data(), m_Ext.data(), m_Raw.size());
    return vkr_BenchViewNsSince(Start);
  }
  vkr_CEngMiscSpace& Space() { return *static_cast<vkr_CEngMiscSpace*>(m_Space.Get()); }

 private:
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
  std::vector<vkr_CEngSpaceEntry*> m_Raw;
  std::vector<vkr_CBenchVec3> m_Pos, m_Ext;
  std::vector<vkr_CBenchQuat> m_Rot;
};

/// Medians per loop and cache state, ns per query.
using vkr_CBenchFigures = std::map<std::string, double>;

inline std::string vkr_BenchViewKey(const std::string& Loop, vkr_EBenchCache Cache) {
  return Loop + "/" + vkr_BenchGetCacheName(Cache);
}

/// Build per entry, one AppointBatch against one view build of its result,
/// and the allocations of a second build (view_bench_build.cpp).
void vkr_BenchViewMeasureBuild(const vkr_CBenchViewOptions& Options);

/// Whether Name is one of the real meshes, and the scene of one: false when
/// it is not installed (view_bench_meshes.cpp).
bool vkr_BenchViewIsRealMesh(const std::string& Name);
bool vkr_BenchViewLoadMeshScene(vkr_CBenchScene& Scene, const std::string& Name,
                                std::size_t QueryCnt);

/// Every timed loop of one scene, checked against the space's calls and the
/// R*-trees' hits; the medians (view_bench_queries.cpp).
vkr_CBenchFigures vkr_BenchViewMeasureQueries(const vkr_CBenchViewOptions& Options,
                                              const vkr_CBenchScene& Scene);
