// The ready-made jobs on the main scene: box, sphere, ray and closest-ray
// queries, sphere and box sweeps along the same segments, the minimal custom job of the same box
// queries beside them, and the pairs of one frame's moved entries beside all pairs.
//
//   velkor_jobs_bench [--n 100000] [--queries 10000] [--reps 5]
//                     [--workloads aabb,custom,...] [--out FILE]
//
// Prints, per workload, the time per query and a digest of what was found,
// so that two builds can be compared for speed and for identical results.
// The query workloads run four ways: one job at a time through Enum
// (space), EnumPruned (space_pruned) and the job's own Run (space_run; not
// the custom job, which has none), and all jobs through vkr_EngJobsRunBatch
// on one thread (space_batch); all must find the same, or the program prints
// MISMATCH and exits with 1.
//
// Every timed run starts in a stated cache state: cold (the caches evicted
// first) or warm (the same run made once before, untimed); see
// cache_state.h. In each round a workload's ways take turns in an order
// rotated by one from the round before; a figure is the median of --reps
// rounds. --out writes the figures as the driver's table rows: the warm
// figure under the workload's name, the cold one under NAME_cold.
// Instructions per query come from callgrind, collecting only one workload's
// loop, e.g.:
//
//   valgrind --tool=callgrind --toggle-collect='*RunJobs<vkr_CEngJobsAabbJob*'
//     velkor_jobs_bench --workloads aabb
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "cache_state.h"
#include "geom.h"
#include "scene.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

using Vec = vkr_CBenchVec3;

// The least a job can do for a box query: the float world box of the entry,
// recomputed as the tree computes it, against the query.
class vkr_CBenchMinimalJob final : public vkr_CEngSpaceJob {
 public:
  explicit vkr_CBenchMinimalJob(const vkr_CBenchAabb& Query) : m_Query(Query) {}

  bool PreferFirst(const Vec&, const Vec&, const Vec&, const Vec&) override { return true; }
  bool CheckBound(const void*, const Vec& Min, const Vec& Max) override {
    return vkr_BenchOverlaps(m_Query, Min, Max);
  }
  bool CheckBox(vkr_CEngSpaceEntry*, const Vec& Pos, const vkr_CBenchQuat& Rot,
                const Vec& Ext) override {
    const Vec WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
    return vkr_BenchOverlaps(m_Query, Pos - WorldExt, Pos + WorldExt);
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override { ++m_Count; }

  std::size_t m_Count = 0;

 private:
  const vkr_CBenchAabb m_Query;
};

struct Digest {
  std::size_t m_Hits = 0;
  std::uint64_t m_Hash = 0;

  void Add(std::size_t Index, double Value) {
    ++m_Hits;
    std::uint64_t Bits;
    std::memcpy(&Bits, &Value, sizeof Bits);
    m_Hash += ((Index + 1) * 0x9E3779B97F4A7C15ull) ^ Bits;
  }
};

// How a list of query jobs is run: one at a time through Enum or EnumPruned,
// or all of them through vkr_EngJobsRunBatch on one thread.
enum class Walk { Enum, Pruned, Run, Batch };

const char* const kWalkNames[] = {"space", "space_pruned", "space_run", "space_batch"};

using Clock = std::chrono::steady_clock;

// The jobs with a Run of their own; the custom job has none.
template <class TJob>
constexpr bool kIsQueryJob = std::is_base_of_v<vkr_CEngJobsQueryJob, TJob>;

class Bench {
 public:
  Bench(std::size_t BoxCnt, std::size_t QueryCnt) : m_Space(vkr_EngMiscSpaceCreate()) {
    vkr_CBenchSceneDesc Desc;
    Desc.m_Name = "main";
    Desc.m_BoxCnt = BoxCnt;
    m_Scene = vkr_BenchMakeScene(Desc, QueryCnt);
    for (const vkr_CBenchBox& Box : m_Scene.m_Boxes) {
      m_Entries.push_back(m_Space->CreateEntry());
      m_Entries.back()->Appoint(Box.m_Pos, Box.m_Rot, Box.m_Ext);
      m_Index.emplace(m_Entries.back().Get(), m_Index.size());
    }
  }

  Digest RunAabb(double& Ns, Walk W) const {
    return RunJobs<vkr_CEngJobsAabbJob>(
        Ns, W, m_Scene.m_Queries,
        [](const vkr_CBenchAabb& Q) { return vkr_CEngJobsAabbJob(Q.m_Min, Q.m_Max); },
        [this](Digest& D, const vkr_CEngJobsAabbJob& Job) { AddFound(D, Job.GetFound()); });
  }

  Digest RunCustom(double& Ns, Walk W) const {
    return RunJobs<vkr_CBenchMinimalJob>(
        Ns, W, m_Scene.m_Queries, [](const vkr_CBenchAabb& Q) { return vkr_CBenchMinimalJob(Q); },
        [](Digest& D, const vkr_CBenchMinimalJob& Job) { D.m_Hits += Job.m_Count; });
  }

  Digest RunSphere(double& Ns, Walk W) const {
    return RunJobs<vkr_CEngJobsSphereJob>(
        Ns, W, m_Scene.m_Queries,
        [](const vkr_CBenchAabb& Q) {
          return vkr_CEngJobsSphereJob((Q.m_Min + Q.m_Max) * 0.5f, 0.5f * (Q.m_Max.x - Q.m_Min.x));
        },
        [this](Digest& D, const vkr_CEngJobsSphereJob& Job) { AddFound(D, Job.GetFound()); });
  }

  Digest RunRay(double& Ns, Walk W) const {
    return RunJobs<vkr_CEngJobsRayJob>(
        Ns, W, m_Scene.m_Rays,
        [](const vkr_CBenchSeg& S) {
          return vkr_CEngJobsRayJob(vkr_CEngJobsRay::FromSegment(S.m_Org, S.m_End));
        },
        [this](Digest& D, const vkr_CEngJobsRayJob& Job) {
          for (const vkr_CEngJobsRayHit& H : Job.GetHits()) D.Add(Key(H.m_Entry), H.m_Dist);
        });
  }

  Digest RunClosest(double& Ns, Walk W) const {
    return RunJobs<vkr_CEngJobsRayClosestJob>(
        Ns, W, m_Scene.m_Rays,
        [](const vkr_CBenchSeg& S) {
          return vkr_CEngJobsRayClosestJob(vkr_CEngJobsRay::FromSegment(S.m_Org, S.m_End));
        },
        [this](Digest& D, const vkr_CEngJobsRayClosestJob& Job) {
          if (Job.GetHit().m_Entry) D.Add(Key(Job.GetHit().m_Entry), Job.GetHit().m_Dist);
        });
  }

  // A sphere of radius 0.5 along each segment, every box it touches.
  Digest RunSweepSphere(double& Ns, Walk W) const {
    return RunJobs<vkr_CEngJobsSweepJob>(
        Ns, W, m_Scene.m_Rays,
        [](const vkr_CBenchSeg& S) {
          return vkr_CEngJobsSweepJob(vkr_CEngJobsSweep::Sphere(S.m_Org, S.m_End, 0.5f));
        },
        [this](Digest& D, const vkr_CEngJobsSweepJob& Job) { AddSweepHits(D, Job); });
  }

  // A turned box of half extent 0.5 along each segment, every box it touches.
  Digest RunSweepBox(double& Ns, Walk W) const {
    return RunJobs<vkr_CEngJobsSweepJob>(
        Ns, W, m_Scene.m_Rays,
        [](const vkr_CBenchSeg& S) {
          return vkr_CEngJobsSweepJob(
              vkr_CEngJobsSweep::Box(S.m_Org, kSweepRot, kSweepExt, S.m_End));
        },
        [this](Digest& D, const vkr_CEngJobsSweepJob& Job) { AddSweepHits(D, Job); });
  }

  // The same box along each segment, the first box it touches.
  Digest RunSweepFirst(double& Ns, Walk W) const {
    return RunJobs<vkr_CEngJobsSweepFirstJob>(
        Ns, W, m_Scene.m_Rays,
        [](const vkr_CBenchSeg& S) {
          return vkr_CEngJobsSweepFirstJob(
              vkr_CEngJobsSweep::Box(S.m_Org, kSweepRot, kSweepExt, S.m_End));
        },
        [this](Digest& D, const vkr_CEngJobsSweepFirstJob& Job) {
          if (Job.GetHit().m_Entry) D.Add(Key(Job.GetHit().m_Entry), Job.GetHit().m_Time);
        });
  }

  // One frame of a broadphase: the pairs of a tenth of the entries, drawn
  // as the move workload draws them, on one thread.
  Digest RunMovedPairs(double& Ns, Walk) const {
    vkr_CBenchMoveScript Script(m_Entries.size(), m_Scene.m_MoveSeed);
    std::vector<vkr_CEngSpaceEntry*> Moved;
    for (std::uint32_t Id : Script.NextFrame()) Moved.push_back(m_Entries[Id].Get());
    std::vector<vkr_CEngJobsPair> Pairs;
    const auto Start = Clock::now();
    vkr_EngJobsFindMovedPairs(Pairs, *m_Space, Moved.data(), Moved.size(), 1);
    Ns = NsSince(Start);
    return PairDigest(Pairs);
  }

  Digest RunAllPairs(double& Ns, Walk) const {
    std::vector<vkr_CEngJobsPair> Pairs;
    const auto Start = Clock::now();
    vkr_EngJobsFindPairs(Pairs, *m_Space, 1);
    Ns = NsSince(Start);
    return PairDigest(Pairs);
  }

  std::size_t GetQueryCnt() const { return m_Scene.m_Queries.size(); }

 private:
  static double NsSince(Clock::time_point Start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - Start).count();
  }

  // Makes and runs one job per query in the timed part; digests what the
  // jobs found afterwards.
  template <class TJob, class TQuery, class TMake, class TFold>
  __attribute__((noinline)) Digest RunJobs(double& Ns, Walk W, const std::vector<TQuery>& Queries,
                                           const TMake& Make, const TFold& Fold) const {
    std::vector<TJob> Jobs;
    Jobs.reserve(Queries.size());
    const auto Start = Clock::now();
    for (std::size_t i = 0; i < Queries.size(); ++i) {
      Jobs.push_back(Make(Queries[i]));
      if (W == Walk::Enum) m_Space->Enum(&Jobs.back());
      if (W == Walk::Pruned) m_Space->EnumPruned(&Jobs.back());
      if constexpr (kIsQueryJob<TJob>) {
        if (W == Walk::Run) Jobs.back().Run(*m_Space);
      }
    }
    if (W == Walk::Batch) vkr_EngJobsRunBatch(*m_Space, Jobs, 1);
    Ns = NsSince(Start);
    Digest D;
    for (const TJob& Job : Jobs) Fold(D, Job);
    return D;
  }

  static constexpr vkr_CUtilQuat<float> kSweepRot{0.3f, -0.5f, 0.2f, 0.7f};
  static constexpr vkr_CUtilVec3<float> kSweepExt{0.5f, 0.5f, 0.5f};

  void AddSweepHits(Digest& D, const vkr_CEngJobsSweepJob& Job) const {
    for (const vkr_CEngJobsSweepHit& H : Job.GetHits()) D.Add(Key(H.m_Entry), H.m_Time);
  }

  void AddFound(Digest& D, const std::vector<vkr_CEngSpaceEntry*>& Found) const {
    for (vkr_CEngSpaceEntry* E : Found) D.Add(Key(E), 0.0);
  }

  Digest PairDigest(const std::vector<vkr_CEngJobsPair>& Pairs) const {
    Digest D;
    for (const vkr_CEngJobsPair& P : Pairs) {
      const std::size_t A = Key(P.m_First), B = Key(P.m_Second);
      D.Add(A < B ? (A << 20) ^ B : (B << 20) ^ A, 0.0);
    }
    return D;
  }

  // Entry addresses differ between runs; the digest hashes scene indices.
  std::size_t Key(const vkr_CEngSpaceEntry* Entry) const { return m_Index.at(Entry); }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  vkr_CBenchScene m_Scene;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
  std::unordered_map<const vkr_CEngSpaceEntry*, std::size_t> m_Index;
};

struct Workload {
  const char* m_Name;
  Digest (Bench::*m_Run)(double& Ns, Walk W) const;
  bool m_PerQuery;  ///< timed per query, and run every walk; or once for the whole run
};

const Workload kWorkloads[] = {
    {"aabb", &Bench::RunAabb, true},          {"custom", &Bench::RunCustom, true},
    {"sphere", &Bench::RunSphere, true},      {"ray", &Bench::RunRay, true},
    {"closest", &Bench::RunClosest, true},    {"sweep", &Bench::RunSweepSphere, true},
    {"sweep_box", &Bench::RunSweepBox, true}, {"sweep_first", &Bench::RunSweepFirst, true},
    {"moved", &Bench::RunMovedPairs, false},  {"pairs", &Bench::RunAllPairs, false}};

bool Wants(const std::string& List, const char* Name) {
  return List.empty() ||
         ("," + List + ",").find(std::string(",") + Name + ",") != std::string::npos;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

}  // namespace

int main(int Argc, char** Argv) {
  std::size_t BoxCnt = 100000, QueryCnt = 10000;
  int Reps = 5;
  std::string List, Out;
  for (int i = 1; i + 1 < Argc; i += 2) {
    if (!std::strcmp(Argv[i], "--n"))
      BoxCnt = std::strtoul(Argv[i + 1], nullptr, 10);
    else if (!std::strcmp(Argv[i], "--queries"))
      QueryCnt = std::strtoul(Argv[i + 1], nullptr, 10);
    else if (!std::strcmp(Argv[i], "--reps"))
      Reps = std::max(1, std::atoi(Argv[i + 1]));
    else if (!std::strcmp(Argv[i], "--workloads"))
      List = Argv[i + 1];
    else if (!std::strcmp(Argv[i], "--out"))
      Out = Argv[i + 1];
  }
  const Bench B(BoxCnt, QueryCnt);
  std::ofstream Table;
  if (!Out.empty()) {
    Table.open(Out);
    Table << "scene\tn\tstructure\tworkload\tops\tvalue\tunit\thits_per_op\n";
  }
  std::printf("ns per query (or run), median of %d rounds, cold and warm\n", Reps);
  int Mismatches = 0;
  for (const Workload& W : kWorkloads) {
    if (!Wants(List, W.m_Name)) continue;
    std::vector<Walk> Walks;
    for (int w = 0; w < (W.m_PerQuery ? 4 : 1); ++w) {
      if (static_cast<Walk>(w) == Walk::Run && !std::strcmp(W.m_Name, "custom")) continue;
      Walks.push_back(static_cast<Walk>(w));
    }
    // Every run's digest against the first one's, Enum's.
    Digest First;
    bool HaveFirst = false;
    const auto Run = [&](Walk Way) {
      double Ns = 0.0;
      const Digest D = (B.*W.m_Run)(Ns, Way);
      if (!HaveFirst) {
        First = D;
        HaveFirst = true;
      } else if (D.m_Hits != First.m_Hits || D.m_Hash != First.m_Hash) {
        ++Mismatches;
        std::printf("MISMATCH %s: %s found other entries than Enum\n", W.m_Name,
                    kWalkNames[static_cast<int>(Way)]);
      }
      return Ns;
    };
    std::vector<std::vector<double>> Ns[2];
    for (vkr_EBenchCache Cache : {vkr_EBenchCache::Cold, vkr_EBenchCache::Warm}) {
      std::vector<std::vector<double>>& Figures = Ns[static_cast<int>(Cache)];
      Figures.resize(Walks.size());
      for (int r = 0; r < Reps; ++r) {
        for (std::size_t k = 0; k < Walks.size(); ++k) {
          const std::size_t At = (k + static_cast<std::size_t>(r)) % Walks.size();
          if (Cache == vkr_EBenchCache::Warm) {
            Run(Walks[At]);
          } else {
            vkr_BenchEvictCaches();
          }
          Figures[At].push_back(Run(Walks[At]));
        }
      }
    }
    const std::size_t Ops = W.m_PerQuery ? B.GetQueryCnt() : 1;
    for (std::size_t k = 0; k < Walks.size(); ++k) {
      const char* Name = kWalkNames[static_cast<int>(Walks[k])];
      const double Cold = Median(Ns[0][k]) / double(Ops);
      const double Warm = Median(Ns[1][k]) / double(Ops);
      std::printf("%-11s %-18s n=%zu  cold %11.1f  warm %11.1f ns/%s  hits %zu  digest %016llx\n",
                  W.m_Name, Name, BoxCnt, Cold, Warm, W.m_PerQuery ? "query" : "run  ",
                  First.m_Hits, static_cast<unsigned long long>(First.m_Hash));
      if (Table.is_open()) {
        const double HitsPerOp = double(First.m_Hits) / double(Ops);
        for (const char* Suffix : {"", "_cold"}) {
          Table << "main\t" << BoxCnt << '\t' << Name << '\t' << W.m_Name << Suffix << '\t' << Ops
                << '\t' << (*Suffix ? Cold : Warm) << "\tns\t" << HitsPerOp << '\n';
        }
      }
    }
  }
  std::printf("%s: %d failure(s)\n", Mismatches ? "FAILED" : "OK", Mismatches);
  return Mismatches ? 1 : 0;
}
