// The view bench's build: one AppointBatch of the mesh-like scene against one
// view build of its result, per entry, and a second build of the same view,
// whose allocations are counted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "velkor/eng_misc/space_view.h"
#include "velkor/sys/alloc.h"
#include "view_bench.h"

namespace {

using vkr_CBenchClock = std::chrono::steady_clock;

// Counts the allocations made through the module's hooks while it lives.
class vkr_CBenchHookCount {
 public:
  // Swaps the global hook for Count and remembers the one it found. g_Next is set before the hook
  // is installed, because Count forwards every call through it. The count restarts at zero here
  // and is shared by all instances, so only one should live at a time.
  vkr_CBenchHookCount() : m_Saved(vkr_SysNewInfoFunc) {
    g_Count = 0;
    g_Next = m_Saved;
    vkr_SysNewInfoFunc = &Count;
  }
  ~vkr_CBenchHookCount() { vkr_SysNewInfoFunc = m_Saved; }
  vkr_CBenchHookCount(const vkr_CBenchHookCount&) = delete;
  vkr_CBenchHookCount& operator=(const vkr_CBenchHookCount&) = delete;
  std::size_t Get() const { return g_Count; }

 private:
  // Static, since the hook is a plain function pointer with no object to pass; hence the static
  // counter too. The request goes on unchanged to the earlier hook.
  static void* Count(std::size_t Size, const char* File, int Line) {
    ++g_Count;
    return g_Next(Size, File, Line);
  }
  static inline std::size_t g_Count = 0;
  static inline vkr_SysNewInfoFuncType g_Next = nullptr;
  vkr_SysNewInfoFuncType m_Saved;
};

}  // namespace

void vkr_BenchViewMeasureBuild(const vkr_CBenchViewOptions& Options) {
  if (Options.m_BuildCnts.empty()) return;
  std::printf("\n%-6s %10s %14s %14s %8s %10s %16s\n", "scene", "n", "batch ns/box", "view ns/box",
              "ratio", "view B/box", "rebuild allocs");
  for (std::size_t BoxCnt : Options.m_BuildCnts) {
    vkr_CBenchSceneDesc Desc;
    Desc.m_Name = "mesh";
    Desc.m_MeshLike = true;
    Desc.m_BoxCnt = BoxCnt;
    const vkr_CBenchScene Scene = vkr_BenchMakeScene(Desc, 1);
    std::vector<double> BatchNs, ViewNs;
    std::size_t Bytes = 0, RebuildAllocs = 0;
    for (int r = 0; r < Options.m_Reps; ++r) {
      // A new space and view each round, so that every round times a first placement and a first
      // view build of the same boxes.
      vkr_CBenchBatchSpace Space(Scene.m_Boxes);
      BatchNs.push_back(Space.Place());
      vkr_CEngMiscSpaceView View;
      const auto Start = vkr_CBenchClock::now();
      if (!View.Build(Space.Space())) vkr_BenchViewFail("view build", "mesh");
      ViewNs.push_back(vkr_BenchViewNsSince(Start));
      Bytes = View.GetMemoryBytes();
      // Starts after the first build, so that only the rebuild into the already filled view is
      // counted. Declared last, it puts the old hook back before View and Space are destroyed.
      vkr_CBenchHookCount Count;
      if (!View.Build(Space.Space())) vkr_BenchViewFail("view rebuild", "mesh");
      // The largest count is kept, not the median: rounds of 0, 3 and 0 report 3.
      RebuildAllocs = std::max(RebuildAllocs, Count.Get());
    }
    const double N = static_cast<double>(BoxCnt);
    // Per box: a median of 50,000,000 ns over 100,000 boxes gives 500.
    const double Batch = vkr_BenchViewMedian(BatchNs) / N, View = vkr_BenchViewMedian(ViewNs) / N;
    std::printf("%-6s %10zu %14.1f %14.1f %8.2f %10.1f %16zu\n", "mesh", BoxCnt, Batch, View,
                Batch / View, static_cast<double>(Bytes) / N, RebuildAllocs);
    g_BenchViewRows.push_back({"mesh", BoxCnt, "space", "build_batch", BoxCnt, Batch, "ns", 0.0});
    g_BenchViewRows.push_back({"mesh", BoxCnt, "view", "view_build", BoxCnt, View, "ns", 0.0});
    g_BenchViewRows.push_back({"mesh", BoxCnt, "view", "view_memory", BoxCnt,
                               static_cast<double>(Bytes) / N, "B/box", 0.0});
    // A total for one rebuild, not divided by the box count.
    g_BenchViewRows.push_back({"mesh", BoxCnt, "view", "view_rebuild_allocs", BoxCnt,
                               static_cast<double>(RebuildAllocs), "allocs", 0.0});
    // A missed target is only recorded; it does not mark the run failed as vkr_BenchViewFail does.
    g_BenchViewTargets.push_back(
        {"view rebuilt at the same size, mesh-like scene, n = " + std::to_string(BoxCnt),
         std::to_string(RebuildAllocs) + " allocations", "0", RebuildAllocs == 0,
         "the largest count of " + std::to_string(Options.m_Reps) + " rebuilds"});
  }
}
