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
#include "velkor/sys/alloc.h"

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

bool g_Failed = false;
std::vector<vkr_CBenchViewRow> g_Rows;
std::vector<vkr_CBenchTargetLine> g_Targets;

void Fail(const char* What, const std::string& Scene) {
  std::printf("MISMATCH %s on %s\n", What, Scene.c_str());
  g_Failed = true;
}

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
  g_Targets.push_back({Name, Format("%.2fx", Ratio) + " vs " + Peer, Format(">= %.2fx", Goal),
                       Ratio >= Goal, Note});
}

// Counts the allocations made through the module's hooks while it lives.
class vkr_CBenchHookCount {
 public:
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
  static void* Count(std::size_t Size, const char* File, int Line) {
    ++g_Count;
    return g_Next(Size, File, Line);
  }
  static inline std::size_t g_Count = 0;
  static inline vkr_SysNewInfoFuncType g_Next = nullptr;
  vkr_SysNewInfoFuncType m_Saved;
};

// Build per entry: one AppointBatch against one view build of its result,
// and a second build of the same view, whose allocations are counted.
void MeasureBuild(const vkr_CBenchViewOptions& Options) {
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
      vkr_CBenchBatchSpace Space(Scene.m_Boxes);
      BatchNs.push_back(Space.Place());
      vkr_CEngMiscSpaceView View;
      const auto Start = vkr_CBenchClock::now();
      if (!View.Build(Space.Space())) Fail("view build", "mesh");
      ViewNs.push_back(NsSince(Start));
      Bytes = View.GetMemoryBytes();
      vkr_CBenchHookCount Count;
      if (!View.Build(Space.Space())) Fail("view rebuild", "mesh");
      RebuildAllocs = std::max(RebuildAllocs, Count.Get());
    }
    const double N = static_cast<double>(BoxCnt);
    const double Batch = Median(BatchNs) / N, View = Median(ViewNs) / N;
    std::printf("%-6s %10zu %14.1f %14.1f %8.2f %10.1f %16zu\n", "mesh", BoxCnt, Batch, View,
                Batch / View, static_cast<double>(Bytes) / N, RebuildAllocs);
    g_Rows.push_back({"mesh", BoxCnt, "space", "build_batch", BoxCnt, Batch, "ns", 0.0});
    g_Rows.push_back({"mesh", BoxCnt, "view", "view_build", BoxCnt, View, "ns", 0.0});
    g_Rows.push_back({"mesh", BoxCnt, "view", "view_memory", BoxCnt, static_cast<double>(Bytes) / N,
                      "B/box", 0.0});
    g_Rows.push_back({"mesh", BoxCnt, "view", "view_rebuild_allocs", BoxCnt,
                      static_cast<double>(RebuildAllocs), "allocs", 0.0});
    g_Targets.push_back(
        {"view rebuilt at the same size, mesh-like scene, n = " + std::to_string(BoxCnt),
         std::to_string(RebuildAllocs) + " allocations", "0", RebuildAllocs == 0,
         "the largest count of " + std::to_string(Options.m_Reps) + " rebuilds"});
  }
}

// Where the demo data of the CGAL package keeps its meshes: an archive that
// tar reads.
const char* const kMeshArchives[] = {"/usr/share/doc/libcgal-demo/data.tar.gz",
                                     "/usr/share/doc/libcgal-dev/data.tar.gz"};

// The triangles' boxes of an OFF mesh read from tar's output (polygons of
// more corners are fanned into triangles); empty when it cannot be read.
std::vector<vkr_CBenchBox> ReadOffTriangles(const std::string& Archive, const std::string& Member) {
  std::vector<vkr_CBenchBox> Boxes;
  const std::string Command = "tar -xzOf '" + Archive + "' '" + Member + "' 2>/dev/null";
  std::FILE* In = popen(Command.c_str(), "r");
  if (!In) return Boxes;
  char Magic[16] = {};
  std::size_t VertCnt = 0, FaceCnt = 0, EdgeCnt = 0;
  if (std::fscanf(In, "%15s %zu %zu %zu", Magic, &VertCnt, &FaceCnt, &EdgeCnt) == 4 &&
      std::strcmp(Magic, "OFF") == 0) {
    std::vector<vkr_CBenchVec3> Verts(VertCnt);
    bool Ok = true;
    for (vkr_CBenchVec3& V : Verts) Ok = Ok && std::fscanf(In, "%f %f %f", &V.x, &V.y, &V.z) == 3;
    for (std::size_t f = 0; Ok && f < FaceCnt; ++f) {
      std::size_t Corners = 0;
      Ok = std::fscanf(In, "%zu", &Corners) == 1 && Corners >= 3;
      std::vector<std::size_t> Index(Corners);
      for (std::size_t& i : Index) Ok = Ok && std::fscanf(In, "%zu", &i) == 1 && i < VertCnt;
      // The rest of the line may hold a colour.
      for (int c = std::fgetc(In); c != '\n' && c != EOF; c = std::fgetc(In)) {
      }
      for (std::size_t k = 2; Ok && k < Corners; ++k) {
        const vkr_CBenchVec3& A = Verts[Index[0]];
        const vkr_CBenchVec3& B = Verts[Index[k - 1]];
        const vkr_CBenchVec3& C = Verts[Index[k]];
        const vkr_CBenchVec3 Min(std::min({A.x, B.x, C.x}), std::min({A.y, B.y, C.y}),
                                 std::min({A.z, B.z, C.z}));
        const vkr_CBenchVec3 Max(std::max({A.x, B.x, C.x}), std::max({A.y, B.y, C.y}),
                                 std::max({A.z, B.z, C.z}));
        vkr_CBenchBox Box;
        Box.m_Rot = vkr_CBenchQuat(0.0f, 0.0f, 0.0f, 1.0f);
        Box.m_Ext = (Max - Min) * 0.5f;
        Box.m_WorldExt = vkr_BenchCalcWorldExt(Box.m_Rot, Box.m_Ext);
        Box.Place((Min + Max) * 0.5f);
        Boxes.push_back(Box);
      }
    }
    if (!Ok) Boxes.clear();
  }
  pclose(In);
  return Boxes;
}

float Length(const vkr_CBenchVec3& V) { return std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z); }

bool IsRealMesh(const std::string& Name) { return Name == "armadillo" || Name == "elephant"; }

// A segment from a point drawn on the sphere of Radius around Cen towards the
// centre of Target, ending past it by a tenth of its length, so that it hits
// the target triangle's box and whatever boxes lie before it.
vkr_CBenchSeg DrawRay(vkr_CBenchRng& Rng, const vkr_CBenchVec3& Cen, float Radius,
                      const vkr_CBenchBox& Target) {
  vkr_CBenchVec3 Dir;
  do {
    Dir = vkr_CBenchVec3(Rng.NextUnit(), Rng.NextUnit(), Rng.NextUnit()) * 2.0f -
          vkr_CBenchVec3(1.0f);
  } while (Length(Dir) > 1.0f || Length(Dir) < 0.01f);
  vkr_CBenchSeg Ray;
  Ray.m_Org = Cen + Dir * (Radius / Length(Dir));
  const vkr_CBenchVec3 Aim = (Target.m_Aabb.m_Min + Target.m_Aabb.m_Max) * 0.5f;
  Ray.m_End = Aim + (Aim - Ray.m_Org) * 0.1f;
  Ray.m_Dir =
      vkr_CUtilVec3<double>(double(Ray.m_End.x) - Ray.m_Org.x, double(Ray.m_End.y) - Ray.m_Org.y,
                            double(Ray.m_End.z) - Ray.m_Org.z);
  Ray.m_Inv = vkr_CUtilVec3<double>(1.0 / Ray.m_Dir.x, 1.0 / Ray.m_Dir.y, 1.0 / Ray.m_Dir.z);
  return Ray;
}

// A real mesh as a scene: its triangles' boxes, QueryCnt queries, each the
// box of a triangle drawn at random, and QueryCnt rays at triangles drawn at
// random (DrawRay) from a sphere twice the mesh's size.
bool LoadMeshScene(vkr_CBenchScene& Scene, const std::string& Name, std::size_t QueryCnt) {
  const std::string Member =
      "data/meshes/" + std::string(Name == "elephant" ? "refined_elephant" : Name) + ".off";
  for (const char* Archive : kMeshArchives) {
    if (std::FILE* F = std::fopen(Archive, "rb")) {
      std::fclose(F);
      Scene.m_Boxes = ReadOffTriangles(Archive, Member);
      if (!Scene.m_Boxes.empty()) break;
    }
  }
  if (Scene.m_Boxes.empty()) return false;
  Scene.m_Desc.m_Name = Name;
  Scene.m_Desc.m_BoxCnt = Scene.m_Boxes.size();
  vkr_CBenchRng Rng(0x6d657368ull + Scene.m_Boxes.size());
  const auto DrawTriangle = [&]() -> const vkr_CBenchBox& {
    return Scene.m_Boxes[Rng.NextBelow(static_cast<std::uint32_t>(Scene.m_Boxes.size()))];
  };
  for (std::size_t q = 0; q < QueryCnt; ++q) Scene.m_Queries.push_back(DrawTriangle().m_Aabb);
  vkr_CBenchAabb Bounds = Scene.m_Boxes[0].m_Aabb;
  for (const vkr_CBenchBox& Box : Scene.m_Boxes) {
    CompSetMin(Bounds.m_Min, Box.m_Aabb.m_Min);
    CompSetMax(Bounds.m_Max, Box.m_Aabb.m_Max);
  }
  const vkr_CBenchVec3 Cen = (Bounds.m_Min + Bounds.m_Max) * 0.5f;
  const float Radius = Length(Bounds.m_Max - Bounds.m_Min);
  for (std::size_t q = 0; q < QueryCnt; ++q)
    Scene.m_Rays.push_back(DrawRay(Rng, Cen, Radius, DrawTriangle()));
  return true;
}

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
  const double Ns = NsSince(Start);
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
  return NsSince(Start);
}

/// A timed loop: Run times it and checks its hits. Workload names its
/// queries: box queries ("query") or rays ("ray").
struct vkr_CBenchLoop {
  std::string m_Name;
  std::function<double()> m_Run;
  const char* m_Workload = "query";
};

/// Medians per loop and cache state, ns per query.
using vkr_CBenchFigures = std::map<std::string, double>;

std::string Key(const std::string& Loop, vkr_EBenchCache Cache) {
  return Loop + "/" + vkr_BenchGetCacheName(Cache);
}

// The rays' speed against the R*-trees (peer's time over ours, from this
// run), for the loops that were timed.
void PrintRayRatios(const vkr_CBenchFigures& F) {
  const char* const kOurs[] = {"space_ray_run", "space_ray_run_batch", "view_ray_run",
                               "view_ray_run_batch"};
  const char* const kPeers[] = {"boost_rstar_ray", "boost_packed_ray", "boost_rstar_ray_exact",
                                "boost_packed_ray_exact"};
  for (vkr_EBenchCache Cache : {vkr_EBenchCache::Cold, vkr_EBenchCache::Warm}) {
    for (const char* Ours : kOurs) {
      const auto It = F.find(Key(Ours, Cache));
      if (It == F.end()) continue;
      std::printf("  %-22s %s:", Ours, vkr_BenchGetCacheName(Cache));
      for (const char* Peer : kPeers) {
        const auto P = F.find(Key(Peer, Cache));
        if (P != F.end()) std::printf("  %.2fx %s", P->second / It->second, Peer);
      }
      std::printf("\n");
    }
  }
}

vkr_CBenchFigures MeasureQueries(const vkr_CBenchViewOptions& Options,
                                 const vkr_CBenchScene& Scene) {
  const std::string& Name = Scene.m_Desc.m_Name;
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
  const vkr_CEngMiscSpace& Tree = Space.Space();

  for (bool Pruned : {false, true}) {
    vkr_CBenchViewTraceJob SpaceTrace, ViewTrace;
    Pruned ? Tree.EnumPruned(&SpaceTrace) : Tree.Enum(&SpaceTrace);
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
    Tree.EnumReach(&SpaceJob, &Reach, 1);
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
                            if (Hits != Want) Fail(Loop, Name);
                            return Ns;
                          }};
  };
  // A loop of the ready-made box query, checked against the R*-tree's exact
  // hits.
  auto ReadyMade = [&](const char* Loop, auto&& Run) {
    return vkr_CBenchLoop{Loop, [&, Loop, Run]() {
                            const double Ns = Run();
                            if (Found != WantExact) Fail(Loop, Name);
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
  if (!Scene.m_Rays.empty() && IsRealMesh(Name)) {
    RayQueries = vkr_BenchMakeJobQueries(vkr_EBenchJobKind::Ray, Scene, QueryCnt);
    vkr_BenchRunPeerJobs(WantRay, Candidates, RStar, vkr_EBenchJobKind::Ray, RayQueries,
                         Scene.m_Boxes);
    RayHits.assign(RayQueries.size(), vkr_CBenchHits());
    vkr_BenchTreeRays(RStar, RayQueries, RayHits);
    if (RayHits != WantRay) Fail("ray, plain test against the exact test", Name);
    auto Rays = [&](const char* Loop, auto&& Run) {
      return vkr_CBenchLoop{Loop,
                            [&, Loop, Run]() {
                              const double Ns = Run();
                              if (RayHits != WantRay) Fail(Loop, Name);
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
        Ns[Key(L.m_Name, Cache)].push_back(L.m_Run());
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
    const double Cold = Median(Ns[Key(L.m_Name, vkr_EBenchCache::Cold)]) / N;
    const double Warm = Median(Ns[Key(L.m_Name, vkr_EBenchCache::Warm)]) / N;
    F[Key(L.m_Name, vkr_EBenchCache::Cold)] = Cold;
    F[Key(L.m_Name, vkr_EBenchCache::Warm)] = Warm;
    std::printf("  %-22s %10.1f %10.1f\n", L.m_Name.c_str(), Cold, Warm);
    const bool IsRay = std::strcmp(L.m_Workload, "ray") == 0;
    for (vkr_EBenchCache Cache : {vkr_EBenchCache::Cold, vkr_EBenchCache::Warm}) {
      g_Rows.push_back({Name, Scene.m_Boxes.size(), L.m_Name,
                        std::string(L.m_Workload) + "_" + vkr_BenchGetCacheName(Cache), QueryCnt,
                        F[Key(L.m_Name, Cache)], "ns", IsRay ? HitsPerRay : HitsPerOp});
    }
  }
  PrintRayRatios(F);
  return F;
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
    const auto It = F.find(Key(Loop, Cache));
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
    if (IsMain || IsRealMesh(Scene)) {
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
  MeasureBuild(Options);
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
    } else if (!LoadMeshScene(Scene, Name, Options.m_QueryCnt)) {
      std::printf("\n%s: skipped, the mesh is not installed (the demo data of libcgal-demo)\n",
                  Name.c_str());
      continue;
    }
    AddTargets(Name, Scene.m_Boxes.size(), MeasureQueries(Options, Scene));
  }
  std::printf("\n");
  std::FILE* Out = Options.m_Out.empty() ? nullptr : std::fopen(Options.m_Out.c_str(), "w");
  if (Out) {
    std::fprintf(Out, "scene\tn\tstructure\tworkload\tops\tvalue\tunit\thits_per_op\n");
    for (const vkr_CBenchViewRow& R : g_Rows) {
      std::fprintf(Out, "%s\t%zu\t%s\t%s\t%zu\t%.6g\t%s\t%.6g\n", R.m_Scene.c_str(), R.m_N,
                   R.m_Structure.c_str(), R.m_Workload.c_str(), R.m_Ops, R.m_Value, R.m_Unit,
                   R.m_HitsPerOp);
    }
  }
  for (const vkr_CBenchTargetLine& T : g_Targets) {
    char Line[1024];
    std::snprintf(Line, sizeof Line, "target\t%s\t%s\t%s\t%s\t%s\n", T.m_Name.c_str(),
                  T.m_Measured.c_str(), T.m_Goal.c_str(), T.m_Met ? "met" : "not met",
                  T.m_Note.c_str());
    std::fputs(Line, stdout);
    if (Out) std::fputs(Line, Out);
  }
  if (Out) std::fclose(Out);
  return g_Failed ? 1 : 0;
}
