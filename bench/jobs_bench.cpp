// The ready-made jobs on the main scene: box, sphere, ray and closest-ray
// queries, the minimal custom job of the same box queries beside them, and
// the pairs of one frame's moved entries beside all pairs. The workloads
// with a suffix run the same queries another way: -pruned with the pruning
// walk, -run as the job's Run starts it, -batch as one batch on one thread.
//
//   velkor_jobs_bench [--n 100000] [--queries 10000] [--workloads aabb,custom,...]
//
// Prints, per workload, the time per query and a digest of what was found,
// so that two builds can be compared for speed and for identical results.
// Instructions per query come from callgrind, collecting only one workload's
// loop, e.g.:
//
//   valgrind --tool=callgrind --toggle-collect='RunAabb*' velkor_jobs_bench --workloads aabb
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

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

  Digest RunAabb() const {
    Digest D;
    for (const vkr_CBenchAabb& Q : m_Scene.m_Queries) {
      vkr_CEngJobsAabbJob Job(Q.m_Min, Q.m_Max);
      m_Space->Enum(&Job);
      for (vkr_CEngSpaceEntry* E : Job.GetFound()) D.Add(Key(E), 0.0);
    }
    return D;
  }

  Digest RunCustom() const {
    Digest D;
    for (const vkr_CBenchAabb& Q : m_Scene.m_Queries) {
      vkr_CBenchMinimalJob Job(Q);
      m_Space->Enum(&Job);
      D.m_Hits += Job.m_Count;
    }
    return D;
  }

  // The same box queries with the pruning walk, one at a time and batched.
  Digest RunCustomPruned() const {
    Digest D;
    for (const vkr_CBenchAabb& Q : m_Scene.m_Queries) {
      vkr_CBenchMinimalJob Job(Q);
      m_Space->EnumPruned(&Job);
      D.m_Hits += Job.m_Count;
    }
    return D;
  }

  Digest RunCustomBatch() const {
    std::vector<vkr_CBenchMinimalJob> Jobs;
    for (const vkr_CBenchAabb& Q : m_Scene.m_Queries) Jobs.emplace_back(Q);
    std::vector<vkr_CEngSpaceJob*> Ptrs;
    for (vkr_CBenchMinimalJob& Job : Jobs) Ptrs.push_back(&Job);
    m_Space->EnumBatch(Ptrs.data(), Ptrs.size(), true);
    Digest D;
    for (const vkr_CBenchMinimalJob& Job : Jobs) D.m_Hits += Job.m_Count;
    return D;
  }

  // The ready-made queries as Run starts them, and the box queries as one
  // batch on one thread.
  Digest RunAabbRun() const {
    Digest D;
    for (const vkr_CBenchAabb& Q : m_Scene.m_Queries) {
      vkr_CEngJobsAabbJob Job(Q.m_Min, Q.m_Max);
      Job.Run(*m_Space);
      for (vkr_CEngSpaceEntry* E : Job.GetFound()) D.Add(Key(E), 0.0);
    }
    return D;
  }

  Digest RunAabbBatch() const {
    std::vector<vkr_CEngJobsAabbJob> Jobs;
    for (const vkr_CBenchAabb& Q : m_Scene.m_Queries) Jobs.emplace_back(Q.m_Min, Q.m_Max);
    vkr_EngJobsRunBatch(*m_Space, Jobs, 1);
    Digest D;
    for (const vkr_CEngJobsAabbJob& Job : Jobs) {
      for (vkr_CEngSpaceEntry* E : Job.GetFound()) D.Add(Key(E), 0.0);
    }
    return D;
  }

  Digest RunSphereRun() const {
    Digest D;
    for (const vkr_CBenchAabb& Q : m_Scene.m_Queries) {
      vkr_CEngJobsSphereJob Job((Q.m_Min + Q.m_Max) * 0.5f, 0.5f * (Q.m_Max.x - Q.m_Min.x));
      Job.Run(*m_Space);
      for (vkr_CEngSpaceEntry* E : Job.GetFound()) D.Add(Key(E), 0.0);
    }
    return D;
  }

  Digest RunRayRun() const {
    Digest D;
    for (const vkr_CBenchSeg& S : m_Scene.m_Rays) {
      vkr_CEngJobsRayJob Job(vkr_CEngJobsRay::FromSegment(S.m_Org, S.m_End));
      Job.Run(*m_Space);
      for (const vkr_CEngJobsRayHit& H : Job.GetHits()) D.Add(Key(H.m_Entry), H.m_Dist);
    }
    return D;
  }

  Digest RunSphere() const {
    Digest D;
    for (const vkr_CBenchAabb& Q : m_Scene.m_Queries) {
      vkr_CEngJobsSphereJob Job((Q.m_Min + Q.m_Max) * 0.5f, 0.5f * (Q.m_Max.x - Q.m_Min.x));
      m_Space->Enum(&Job);
      for (vkr_CEngSpaceEntry* E : Job.GetFound()) D.Add(Key(E), 0.0);
    }
    return D;
  }

  Digest RunRay() const {
    Digest D;
    for (const vkr_CBenchSeg& S : m_Scene.m_Rays) {
      vkr_CEngJobsRayJob Job(vkr_CEngJobsRay::FromSegment(S.m_Org, S.m_End));
      m_Space->Enum(&Job);
      for (const vkr_CEngJobsRayHit& H : Job.GetHits()) D.Add(Key(H.m_Entry), H.m_Dist);
    }
    return D;
  }

  Digest RunClosest() const {
    Digest D;
    for (const vkr_CBenchSeg& S : m_Scene.m_Rays) {
      vkr_CEngJobsRayClosestJob Job(vkr_CEngJobsRay::FromSegment(S.m_Org, S.m_End));
      m_Space->Enum(&Job);
      if (Job.GetHit().m_Entry) D.Add(Key(Job.GetHit().m_Entry), Job.GetHit().m_Dist);
    }
    return D;
  }

  // One frame of a broadphase: the pairs of a tenth of the entries, drawn
  // as the move workload draws them, on one thread.
  Digest RunMovedPairs() const {
    vkr_CBenchMoveScript Script(m_Entries.size(), m_Scene.m_MoveSeed);
    std::vector<vkr_CEngSpaceEntry*> Moved;
    for (std::uint32_t Id : Script.NextFrame()) Moved.push_back(m_Entries[Id].Get());
    std::vector<vkr_CEngJobsPair> Pairs;
    vkr_EngJobsFindMovedPairs(Pairs, *m_Space, Moved.data(), Moved.size(), 1);
    return PairDigest(Pairs);
  }

  Digest RunAllPairs() const {
    std::vector<vkr_CEngJobsPair> Pairs;
    vkr_EngJobsFindPairs(Pairs, *m_Space, 1);
    return PairDigest(Pairs);
  }

  std::size_t GetQueryCnt() const { return m_Scene.m_Queries.size(); }

 private:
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
  Digest (Bench::*m_Run)() const;
  bool m_PerQuery;  ///< timed per query, or once for the whole run
};

const Workload kWorkloads[] = {{"aabb", &Bench::RunAabb, true},
                               {"custom", &Bench::RunCustom, true},
                               {"sphere", &Bench::RunSphere, true},
                               {"ray", &Bench::RunRay, true},
                               {"closest", &Bench::RunClosest, true},
                               {"moved", &Bench::RunMovedPairs, false},
                               {"pairs", &Bench::RunAllPairs, false},
                               {"custom-pruned", &Bench::RunCustomPruned, true},
                               {"custom-batch", &Bench::RunCustomBatch, true},
                               {"aabb-run", &Bench::RunAabbRun, true},
                               {"aabb-batch", &Bench::RunAabbBatch, true},
                               {"sphere-run", &Bench::RunSphereRun, true},
                               {"ray-run", &Bench::RunRayRun, true}};

bool Wants(const std::string& List, const char* Name) {
  return List.empty() ||
         ("," + List + ",").find(std::string(",") + Name + ",") != std::string::npos;
}

}  // namespace

int main(int Argc, char** Argv) {
  std::size_t BoxCnt = 100000, QueryCnt = 10000;
  std::string List;
  for (int i = 1; i + 1 < Argc; i += 2) {
    if (!std::strcmp(Argv[i], "--n"))
      BoxCnt = std::strtoul(Argv[i + 1], nullptr, 10);
    else if (!std::strcmp(Argv[i], "--queries"))
      QueryCnt = std::strtoul(Argv[i + 1], nullptr, 10);
    else if (!std::strcmp(Argv[i], "--workloads"))
      List = Argv[i + 1];
  }
  const Bench B(BoxCnt, QueryCnt);
  for (const Workload& W : kWorkloads) {
    if (!Wants(List, W.m_Name)) continue;
    const auto Start = std::chrono::steady_clock::now();
    const Digest D = (B.*W.m_Run)();
    const double Ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count();
    const double Per = W.m_PerQuery ? Ns / double(B.GetQueryCnt()) : Ns;
    std::printf("%-13s n=%zu  %11.1f ns/%s  hits %zu  digest %016llx\n", W.m_Name, BoxCnt, Per,
                W.m_PerQuery ? "query" : "run  ", D.m_Hits,
                static_cast<unsigned long long>(D.m_Hash));
  }
  return 0;
}
