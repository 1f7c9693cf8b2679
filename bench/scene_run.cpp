/*
 * Turns queued closures into printed figures and a count of disagreements for one scene.
 * MeasureQueries times and then drops the query loops, which share ownership of their structures
 * with the teardown closures, so TearDown belongs after it. Figures leave through AddRow at once,
 * while hit lists gather in m_Hits until CheckHits compares them, which makes CheckHits the last
 * step. Disagreements noticed during a measurement are printed there and carried to CheckHits in
 * m_OtherMismatchCnt.
 */
#include "scene_run.h"

#include <algorithm>

#include "bullet_adapter.h"
#include "pairs_between.h"

// An empty list gives 0 rather than a division by zero.
double vkr_BenchCalcHitsPerOp(const std::vector<vkr_CBenchHits>& Hits) {
  double Sum = 0.0;
  for (const vkr_CBenchHits& H : Hits) Sum += H.m_Count;
  return Hits.empty() ? 0.0 : Sum / static_cast<double>(Hits.size());
}

// Starts from the disagreements already printed elsewhere and changes no member, so a second call
// returns the same total.
int vkr_CBenchSceneRun::CheckHits() const {
  int Mismatches = m_OtherMismatchCnt;
  for (const auto& [Workload, Runs] : m_Hits) {
    // The longest run is the reference because a structure may have answered only the first part
    // of the queries. Index i of a shorter run is then valid in the reference too. On equal
    // lengths the run added first wins.
    const auto& Ref = *std::max_element(Runs.begin(), Runs.end(), [](const auto& A, const auto& B) {
      return A.second.size() < B.second.size();
    });
    for (const auto& [Structure, Hits] : Runs) {
      for (std::size_t i = 0; i < Hits.size(); ++i) {
        if (Hits[i] == Ref.second[i]) continue;
        // The limit of ten covers the carried-over count as well: with 4 earlier mismatches, 6
        // more are printed here. The rest are still counted.
        if (++Mismatches <= 10) {
          std::printf("MISMATCH %s n=%zu %s #%zu: %s found %u, %s found %u\n",
                      m_Scene.m_Desc.m_Name.c_str(), m_Scene.m_Boxes.size(), Workload.c_str(), i,
                      Structure.c_str(), Hits[i].m_Count, Ref.first.c_str(), Ref.second[i].m_Count);
        }
      }
    }
  }
  return Mismatches;
}

// Works on the scene's own boxes, not on the copies moved by MeasureMoves, so the result does not
// depend on which workloads ran before.
void vkr_CBenchSceneRun::MeasurePairsBetween() {
  const std::vector<vkr_CBenchBox>& A = m_Scene.m_Boxes;
  const std::vector<vkr_CBenchBox> B = vkr_BenchShiftBoxes(A, vkr_CBenchVec3(3.0f, -2.0f, 1.5f));
  const std::size_t BoxCnt = A.size();
  const auto Add = [&](const char* Structure, const char* Workload, vkr_CBenchHits Hits,
                       double Ns) {
    AddRow(Structure, Workload, BoxCnt, Ns / static_cast<double>(BoxCnt), "ns",
           static_cast<double>(Hits.m_Count) / static_cast<double>(BoxCnt));
    // All variants go under the one key "pairs_between", whatever their row is called, so that
    // CheckHits compares one thread, several threads and Bullet with each other. The whole pass
    // counts as a single query, hence the list of one.
    AddHits("pairs_between", std::string(Structure) + " " + Workload,
            std::vector<vkr_CBenchHits>{Hits});
  };
  if (m_Options.WantsStructure(vkr_CBenchSpaceAdapter::kName)) {
    vkr_CBenchHits One, Many;
    const double OneNs = vkr_BenchSpacePairsBetween(One, A, B, 1);
    Add(vkr_CBenchSpaceAdapter::kName, "pairs_between", One, OneNs);
    const double ManyNs = vkr_BenchSpacePairsBetween(Many, A, B, m_Options.m_ThreadCnt);
    Add(vkr_CBenchSpaceAdapter::kName, "pairs_between_mt", Many, ManyNs);
  }
  if (m_Options.WantsStructure(vkr_CBenchBulletAdapter<false>::kName)) {
    vkr_CBenchHits Hits;
    const double Ns = vkr_BenchBulletPairsBetween(Hits, A, B);
    Add(vkr_CBenchBulletAdapter<false>::kName, "pairs_between", Hits, Ns);
  }
}

void vkr_CBenchSceneRun::AddRow(const std::string& Structure, const std::string& Workload,
                                std::size_t OpCnt, double Value, const char* Unit,
                                double HitsPerOp) {
  const vkr_CBenchRow Row{m_Scene.m_Desc.m_Name,
                          m_Scene.m_Boxes.size(),
                          Structure,
                          Workload,
                          OpCnt,
                          Value,
                          Unit,
                          HitsPerOp};
  vkr_BenchPrintRow(Row);
  // m_Rows is the caller's vector, so the rows outlive this run.
  m_Rows.push_back(Row);
}

void vkr_CBenchSceneRun::AddHits(const std::string& Workload, const std::string& Structure,
                                 std::vector<vkr_CBenchHits> Hits) {
  // The first use of a workload creates its list, so CheckHits meets no workload without runs.
  m_Hits[Workload].emplace_back(Structure, std::move(Hits));
}

// The frames of MeasureMoves again, on a space of their own, each frame one
// AppointBatch. When the moves ran one by one as well, both trees must be
// the same.
void vkr_CBenchSceneRun::MeasureBatchMoves(const vkr_CBenchSpaceAdapter& OneByOne) {
  std::vector<vkr_CBenchBox> Boxes = m_Scene.m_Boxes;
  vkr_CBenchSpaceAdapter Adapter(Boxes.size());
  vkr_BenchBuild(Adapter, Boxes);
  // The same seed as in MeasureMoves gives the same ids in the same order, which the tree
  // comparison below relies on.
  vkr_CBenchMoveScript Script(Boxes.size(), m_Scene.m_MoveSeed);
  vkr_BenchEvictCaches();
  double Ns = 0.0;
  std::size_t Moved = 0;
  for (int Frame = 0; Frame < m_Options.m_FrameCnt; ++Frame) {
    const std::vector<std::uint32_t>& Ids = Script.NextFrame();
    // Places are updated before the batch call, so its time covers only the structure's work.
    for (std::uint32_t Id : Ids) Boxes[Id].Place(Boxes[Id].m_Pos + m_Scene.m_Vel[Id]);
    Ns += vkr_BenchApplyBatch(Adapter, Ids, Boxes);
    Moved += Ids.size();
  }
  if (Moved) AddRow<vkr_CBenchSpaceAdapter>("move_batch", Moved, Ns / double(Moved), "ns");
  PrintTrace(Adapter, "batched");
  // Without the "move" workload OneByOne still holds the unmoved boxes, and its tree would rightly
  // differ.
  if (!m_Options.Wants("move")) return;
  std::uint64_t Calls[2], Tree[2];
  OneByOne.HashWalk(Calls[0], Tree[0]);
  Adapter.HashWalk(Calls[1], Tree[1]);
  // Both the walk's calls and the tree must agree; one differing hash is enough for a mismatch.
  if (Calls[0] == Calls[1] && Tree[0] == Tree[1]) return;
  ++m_OtherMismatchCnt;
  std::printf("MISMATCH %s n=%zu batched moves built another tree than one by one\n",
              m_Scene.m_Desc.m_Name.c_str(), Boxes.size());
}

// The minimal custom box job through the pruning walk: the same hits as
// through Enum.
void vkr_CBenchSceneRun::MeasurePrunedQueries(
    const std::shared_ptr<vkr_CBenchSpaceAdapter>& Adapter) {
  // Registered under the same workload name as the plain box queries, so the two take turns in the
  // rounds and their hits are compared. The captured pointer keeps the structure alive until the
  // loops are cleared.
  AddQueryLoop("space_pruned", "query", [this, Adapter](std::vector<vkr_CBenchHits>& Hits) {
    Hits.assign(m_Scene.m_Queries.size(), vkr_CBenchHits());
    return vkr_BenchRunPrunedQueries(*Adapter, Hits, m_Scene.m_Queries);
  });
}

void vkr_CBenchSceneRun::MeasureQueries() {
  std::vector<std::string> Workloads;
  for (const QueryLoop& L : m_QueryLoops) {
    // Keeps the names in order of first appearance, which is also the order of the printed rows.
    if (std::find(Workloads.begin(), Workloads.end(), L.m_Workload) == Workloads.end()) {
      Workloads.push_back(L.m_Workload);
    }
  }
  for (const std::string& Workload : Workloads) {
    std::vector<std::size_t> Loops;
    for (std::size_t i = 0; i < m_QueryLoops.size(); ++i) {
      if (m_QueryLoops[i].m_Workload == Workload) Loops.push_back(i);
    }
    MeasureWorkload(Loops);
  }
  // Releases the loops' shares in the structures; the teardown closures still hold theirs.
  m_QueryLoops.clear();
  // These rows read counters that the timed runs fill in, so they can only be added once all
  // workloads are done.
  for (const std::function<void()>& Add : m_AfterQueries) Add();
  m_AfterQueries.clear();
}

// Each loop's first hits are its hits for the comparison between structures;
// every later run of it must find the same.
void vkr_CBenchSceneRun::MeasureWorkload(const std::vector<std::size_t>& Loops) {
  const std::size_t LoopCnt = Loops.size();
  std::vector<std::vector<vkr_CBenchHits>> First(LoopCnt);
  std::vector<bool> HaveFirst(LoopCnt, false);
  // Indexed by cache state, then loop, then round. The state's enumerator is the index, so its two
  // values must stay 0 and 1.
  std::vector<std::vector<double>> Figures[2];
  const auto Run = [&](std::size_t k) {
    const QueryLoop& L = m_QueryLoops[Loops[k]];
    std::vector<vkr_CBenchHits> Hits;
    const double Took = L.m_Run(Hits);
    if (!HaveFirst[k]) {
      First[k] = std::move(Hits);
      HaveFirst[k] = true;
    } else if (Hits != First[k]) {
      ++m_OtherMismatchCnt;
      std::printf("MISMATCH %s n=%zu %s: %s found other boxes in another run\n",
                  m_Scene.m_Desc.m_Name.c_str(), m_Scene.m_Boxes.size(), L.m_Workload.c_str(),
                  L.m_Structure.c_str());
    }
    return Took;
  };
  for (vkr_EBenchCache Cache : {vkr_EBenchCache::Cold, vkr_EBenchCache::Warm}) {
    std::vector<std::vector<double>>& Took = Figures[static_cast<int>(Cache)];
    Took.resize(LoopCnt);
    for (int r = 0; r < m_Options.m_Reps; ++r) {
      for (std::size_t i = 0; i < LoopCnt; ++i) {
        // With three loops, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1,
        // so no loop keeps the same predecessor or place throughout.
        const std::size_t k = (i + static_cast<std::size_t>(r)) % LoopCnt;
        if (Cache == vkr_EBenchCache::Warm) {
          // The time of this warming run is dropped, but its hits are still checked against the
          // first ones.
          Run(k);
        } else {
          vkr_BenchEvictCaches();
        }
        Took[k].push_back(Run(k));
      }
    }
  }
  for (std::size_t k = 0; k < LoopCnt; ++k) {
    const QueryLoop& L = m_QueryLoops[Loops[k]];
    // At least 1, so that a loop without queries does not divide by zero.
    const double QueryCnt = static_cast<double>(std::max<std::size_t>(1, First[k].size()));
    const double HitsPerOp = vkr_BenchCalcHitsPerOp(First[k]);
    for (vkr_EBenchCache Cache : {vkr_EBenchCache::Warm, vkr_EBenchCache::Cold}) {
      std::vector<double> Took = Figures[static_cast<int>(Cache)][k];
      std::sort(Took.begin(), Took.end());
      // The median: of 5 rounds the third smallest, of 4 the upper of the middle two.
      const double PerQuery = Took[Took.size() / 2] / QueryCnt;
      const std::string Workload =
          Cache == vkr_EBenchCache::Warm ? L.m_Workload : L.m_Workload + "_cold";
      // A median of 50,000 ns over 100 queries is 500 ns per query; at 20 hits per query a per-hit
      // loop reports 25 ns/hit. Below one hit per query the divisor stays 1, so sparse results do
      // not inflate the figure.
      AddRow(L.m_Structure, Workload, First[k].size(),
             L.m_PerHit ? PerQuery / std::max(HitsPerOp, 1.0) : PerQuery,
             L.m_PerHit ? "ns/hit" : "ns", HitsPerOp);
    }
    // Moved only after both rows have read the list's size.
    AddHits(L.m_Workload, L.m_Structure, std::move(First[k]));
  }
}

// Each closure times its own teardown; destroying the emptied structures happens in the clear
// afterwards, outside that timing, once no query loop shares them.
void vkr_CBenchSceneRun::TearDown() {
  for (const std::function<void()>& Down : m_TearDowns) Down();
  m_TearDowns.clear();
}
