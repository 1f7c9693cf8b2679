// The read-only view against the space it copies and against Boost's R*-trees,
// built insert by insert and packed, on the mesh-like scene, the main one and
// two real triangle meshes.
//
//   velkor_view_bench [--build-n 10000,100000,1000000] [--scenes mesh@1e5,main@1e5,armadillo,...]
//                     [--queries 10000] [--reps 5] [--walks all|view_reach,boost_packed,...]
//                     [--out FILE]
//
// Build: the space by one AppointBatch of all its boxes, then the view from
// it, per entry; a second build of the view at the same size, whose
// allocations are counted.
//
// Scenes: NAME@N for the generated ones (mesh, main), or a real mesh
// (armadillo, elephant) from the demo data of the CGAL package: one entry per
// triangle, its box (axis-aligned, the bounds of its corners). A real mesh
// that is not installed is skipped, with a line that says so.
//
// Queries, one box of the scene wide (a triangle's box for a real mesh), in
// two families, each with every structure giving the same hits per query:
// - the custom box job (its test: a box's world box, from its rotation as the
//   space computes it, meets the query), the cheapest test that gives the
//   R*-trees' hits: the space's and the view's Enum, and their reach walk
//   (EnumReach with the query box as reach, one job at a time and 64 at
//   once; the reach lets the space decide what the bounds decide: bounds
//   inside the query, and boxes of any rotation whose bounds meet it, with
//   m_AlignedByBounds and m_RotatedByBounds), against
//   the R*-trees' plain box query. The job keeps the entries it takes, the
//   R*-trees the ids; both become hits after the timed loop;
// - the ready-made box query (vkr_CEngJobsAabbJob, with its exact test):
//   the space's and the view's Run, one at a time and in batches (the
//   space's vkr_EngJobsRunBatch on one thread; the view's EnumReach of 64
//   jobs with their reaches), against the R*-trees running the job's exact
//   test on their candidates.
// The view's walks (Enum, EnumPruned, EnumReach) must make the same job calls
// as the space's (a hash of every call of a walk); the program exits with 1
// otherwise.
//
// Every timed loop starts in a stated cache state: cold (the caches evicted
// by writing 256 MiB first) or warm (the same loop run once before, untimed).
// In each round the structures take turns in an order rotated by one from the
// round before; a figure is the median of --reps rounds. The target rows
// (peer's time over the view's, one run) go to --out in the shared form
// target, name, measured, goal, met|not met, note.
#include "view_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

bool g_BenchViewFailed = false;
std::vector<vkr_CBenchViewRow> g_BenchViewRows;
std::vector<vkr_CBenchTargetLine> g_BenchViewTargets;

void vkr_BenchViewFail(const char* What, const std::string& Scene) {
  std::printf("MISMATCH %s on %s\n", What, Scene.c_str());
  g_BenchViewFailed = true;
}

double vkr_BenchViewNsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count();
}

double vkr_BenchViewMedian(std::vector<double> Values) {
  if (Values.empty()) return 0.0;
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

namespace {

std::string Format(const char* Pattern, double Value) {
  char Text[64];
  std::snprintf(Text, sizeof Text, Pattern, Value);
  return Text;
}

// A target whose loops --walks left out has no figure and no row.
void AddRatioTarget(const std::string& Name, const char* Peer, double PeerNs, double OurNs,
                    double Goal, const std::string& Note) {
  if (PeerNs <= 0.0 || OurNs <= 0.0) return;
  const double Ratio = PeerNs / OurNs;
  g_BenchViewTargets.push_back({Name, Format("%.2fx", Ratio) + " vs " + Peer,
                                Format(">= %.2fx", Goal), Ratio >= Goal, Note});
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

// The targets of one scene, from its figures.
void AddTargets(const std::string& Scene, std::size_t BoxCnt, const vkr_CBenchFigures& F) {
  auto Get = [&](const char* Loop, vkr_EBenchCache Cache) {
    const auto It = F.find(vkr_BenchViewKey(Loop, Cache));
    return It == F.end() ? 0.0 : It->second;
  };
  const std::string At = Scene + ", n = " + std::to_string(BoxCnt);
  const bool IsMain = Scene == "main";
  for (vkr_EBenchCache Cache : {vkr_EBenchCache::Cold, vkr_EBenchCache::Warm}) {
    const std::string State = std::string(", ") + vkr_BenchGetCacheName(Cache);
    if (!IsMain) {
      AddRatioTarget("view, one box wide, one at a time (EnumReach, plain box test), " + At + State,
                     "boost_packed", Get("boost_packed", Cache), Get("view_reach", Cache), 1.3,
                     "view " + Format("%.0f ns", Get("view_reach", Cache)) + ", boost_packed " +
                         Format("%.0f ns", Get("boost_packed", Cache)) + ", boost_rstar " +
                         Format("%.0f ns", Get("boost_rstar", Cache)));
    } else if (BoxCnt >= 100000) {
      AddRatioTarget("view, ready-made box query (Run), " + At + State, "boost_packed_exact",
                     Get("boost_packed_exact", Cache), Get("view_run", Cache), 1.5,
                     "view Run " + Format("%.0f ns", Get("view_run", Cache)) +
                         ", boost_packed with the job's exact test " +
                         Format("%.0f ns", Get("boost_packed_exact", Cache)));
    }
    if (IsMain || vkr_BenchViewIsRealMesh(Scene)) {
      AddRatioTarget("space, ready-made box query (Run), " + At + State, "boost_rstar_exact",
                     Get("boost_rstar_exact", Cache), Get("space_run", Cache), IsMain ? 1.0 : 0.6,
                     "space Run " + Format("%.0f ns", Get("space_run", Cache)) +
                         ", boost_rstar with the job's exact test " +
                         Format("%.0f ns", Get("boost_rstar_exact", Cache)));
    }
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  const vkr_CBenchViewOptions Options = ParseOptions(Argc, Argv);
  vkr_BenchViewMeasureBuild(Options);
  for (const char* P = Options.m_Scenes.c_str(); *P;) {
    const char* End = std::strchr(P, ',');
    const std::string Item(P, End ? End : P + std::strlen(P));
    P = End ? End + 1 : P + Item.size();
    const std::size_t At = Item.find('@');
    const std::string Name = Item.substr(0, At);
    vkr_CBenchScene Scene;
    if (Name == "mesh" || Name == "main") {
      vkr_CBenchSceneDesc Desc;
      Desc.m_Name = Name;
      Desc.m_MeshLike = Name == "mesh";
      Desc.m_BoxCnt = At == std::string::npos
                          ? 100000
                          : static_cast<std::size_t>(std::atof(Item.c_str() + At + 1));
      Scene = vkr_BenchMakeScene(Desc, Options.m_QueryCnt);
    } else if (!vkr_BenchViewLoadMeshScene(Scene, Name, Options.m_QueryCnt)) {
      std::printf("\n%s: skipped, the mesh is not installed (the demo data of libcgal-demo)\n",
                  Name.c_str());
      continue;
    }
    AddTargets(Name, Scene.m_Boxes.size(), vkr_BenchViewMeasureQueries(Options, Scene));
  }
  std::printf("\n");
  std::FILE* Out = Options.m_Out.empty() ? nullptr : std::fopen(Options.m_Out.c_str(), "w");
  if (Out) {
    std::fprintf(Out, "scene\tn\tstructure\tworkload\tops\tvalue\tunit\thits_per_op\n");
    for (const vkr_CBenchViewRow& R : g_BenchViewRows) {
      std::fprintf(Out, "%s\t%zu\t%s\t%s\t%zu\t%.6g\t%s\t%.6g\n", R.m_Scene.c_str(), R.m_N,
                   R.m_Structure.c_str(), R.m_Workload.c_str(), R.m_Ops, R.m_Value, R.m_Unit,
                   R.m_HitsPerOp);
    }
  }
  for (const vkr_CBenchTargetLine& T : g_BenchViewTargets) {
    char Line[1024];
    std::snprintf(Line, sizeof Line, "target\t%s\t%s\t%s\t%s\t%s\n", T.m_Name.c_str(),
                  T.m_Measured.c_str(), T.m_Goal.c_str(), T.m_Met ? "met" : "not met",
                  T.m_Note.c_str());
    std::fputs(Line, stdout);
    if (Out) std::fputs(Line, Out);
  }
  if (Out) std::fclose(Out);
  return g_BenchViewFailed ? 1 : 0;
}
