/*
 * Turns the measured rows of one run into pass-or-fail targets with display text. A list object
 * wraps the rows: helper functions look up figures in it by scene, size, structure and workload,
 * then append finished targets to it. The figures are costs, so smaller is better, and a missing
 * one travels as -1 until a positivity check drops the target or its note. The entry point runs
 * the helpers in a fixed order, which is also the order of the result, and moves the targets out
 * last.
 */
#include "targets.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The peers that count as the fastest R-tree. boost_packed is not among them: its figure only
// appears in notes, through DescribePacked, and decides no target.
const char* const kIncrementalRtrees[] = {"boost_rstar", "boost_quadratic"};

// Pattern must hold exactly one conversion for a double. Text beyond 63 characters is cut off, so
// patterns have to stay short.
std::string Format(const char* Pattern, double Value) {
  char Text[64];
  std::snprintf(Text, sizeof Text, Pattern, Value);
  return Text;
}

// Shortens only exact multiples, so no digits are lost: 1000000 gives 1M, 1500000 gives 1500k, and
// 1234 stays 1234.
std::string FormatN(std::size_t BoxCnt) {
  if (BoxCnt >= 1000000 && BoxCnt % 1000000 == 0) return std::to_string(BoxCnt / 1000000) + "M";
  if (BoxCnt >= 1000 && BoxCnt % 1000 == 0) return std::to_string(BoxCnt / 1000) + "k";
  return std::to_string(BoxCnt);
}

class vkr_CBenchTargetList {
 public:
  explicit vkr_CBenchTargetList(const std::vector<vkr_CBenchRow>& Rows) : m_Rows(Rows) {}

  /// The value of one row, or a negative number when the run has none.
  double Find(const std::string& Scene, std::size_t BoxCnt, const std::string& Structure,
              const std::string& Workload) const {
    // The first matching row wins, so a later duplicate is ignored.
    for (const vkr_CBenchRow& Row : m_Rows) {
      if (Row.m_Scene == Scene && Row.m_BoxCnt == BoxCnt && Row.m_Structure == Structure &&
          Row.m_Workload == Workload) {
        return Row.m_Value;
      }
    }
    return -1.0;
  }

  /// The fastest (smallest) of the incremental R-trees, with its name.
  double FindFastestRtree(std::string& Name, const std::string& Scene, std::size_t BoxCnt,
                          const std::string& Workload) const {
    // A negative Best means no peer has been found yet. Name is written only together with Best,
    // so it keeps the caller's value when -1 is returned. On a tie the earlier peer stays, because
    // the comparison is strict.
    double Best = -1.0;
    for (const char* Peer : kIncrementalRtrees) {
      const double Value = Find(Scene, BoxCnt, Peer, Workload);
      if (Value > 0.0 && (Best < 0.0 || Value < Best)) {
        Best = Value;
        Name = Peer;
      }
    }
    return Best;
  }

  // Sizes come from rows of any structure, so a listed size may still lack the one a caller needs,
  // and callers have to check each figure. Several structures share a size, hence the duplicate
  // test; sorting makes the targets run from small to large.
  std::vector<std::size_t> ListSizes(const std::string& Scene, const std::string& Workload) const {
    std::vector<std::size_t> Sizes;
    for (const vkr_CBenchRow& Row : m_Rows) {
      if (Row.m_Scene == Scene && Row.m_Workload == Workload &&
          std::find(Sizes.begin(), Sizes.end(), Row.m_BoxCnt) == Sizes.end()) {
        Sizes.push_back(Row.m_BoxCnt);
      }
    }
    std::sort(Sizes.begin(), Sizes.end());
    return Sizes;
  }

  /// A ratio target: peer / space at least Goal.
  void AddRatio(const std::string& Name, double Peer, const std::string& PeerName, double Space,
                double Goal, std::string Note = "") {
    // Drops the target when either figure is missing, which lets callers pass the result of Find
    // unchecked. It also keeps the division below away from zero.
    if (Peer <= 0.0 || Space <= 0.0) return;
    const double Ratio = Peer / Space;
    // The verdict uses the unrounded ratio. Peer 300 and Space 200 give 1.50x, while a ratio of
    // 0.996 is shown as 1.00x and still fails a goal of 1.0.
    m_Targets.push_back({Name, Format("%.2fx", Ratio) + " vs " + PeerName, Format(">= %.2fx", Goal),
                         Ratio >= Goal, std::move(Note)});
  }

  // Takes a target as it is, without the check for missing figures that AddRatio makes, so the
  // caller must do that first.
  void Add(vkr_CBenchTarget Target) { m_Targets.push_back(std::move(Target)); }

  // Moves the list out, so it is called once, after the last target was added.
  std::vector<vkr_CBenchTarget> Take() { return std::move(m_Targets); }

 private:
  // Held by reference: the rows must outlive this object.
  const std::vector<vkr_CBenchRow>& m_Rows;
  std::vector<vkr_CBenchTarget> m_Targets;
};

void AddCustomPruned(vkr_CBenchTargetList& List) {
  for (const std::size_t BoxCnt : {100000, 1000000}) {
    std::string Peer;
    const double Rtree = List.FindFastestRtree(Peer, "main", BoxCnt, "query");
    const double Space = List.Find("main", BoxCnt, "space_pruned", "query");
    // A goal of 0.8 lets the space take up to 1.25 times as long as the peer.
    List.AddRatio("custom box job, pruning walk, N=" + FormatN(BoxCnt), Rtree, Peer, Space, 0.8,
                  "fastest incrementally built R-tree");
  }
}

// Builds a note only, empty when either figure is missing. Packed 150 and Space 100 give 1.50x, so
// above 1 the space is faster, as in the targets themselves.
std::string DescribePacked(const vkr_CBenchTargetList& List, const std::string& Scene,
                           std::size_t BoxCnt, const std::string& Workload, double Space) {
  const double Packed = List.Find(Scene, BoxCnt, "boost_packed", Workload);
  return Packed > 0.0 && Space > 0.0 ? Format("boost_packed %.2fx", Packed / Space) : "";
}

void AddReadyMadeBox(vkr_CBenchTargetList& List) {
  for (const std::size_t BoxCnt : {10000, 100000, 1000000}) {
    std::string Peer;
    const double Rtree = List.FindFastestRtree(Peer, "main", BoxCnt, "job_box");
    const double Space = List.Find("main", BoxCnt, "space", "job_box");
    List.AddRatio("ready-made box query, N=" + FormatN(BoxCnt), Rtree, Peer, Space, 1.0,
                  DescribePacked(List, "main", BoxCnt, "job_box", Space));
  }
}

void AddMesh(vkr_CBenchTargetList& List) {
  for (const std::size_t BoxCnt : List.ListSizes("mesh", "job_box")) {
    const double Rstar = List.Find("mesh", BoxCnt, "boost_rstar", "job_box");
    const double One = List.Find("mesh", BoxCnt, "space", "job_box");
    const double Batch = List.Find("mesh", BoxCnt, "space_batch", "job_box");
    const std::string N = ", N=" + FormatN(BoxCnt);
    // Single queries may take up to twice as long as boost_rstar (goal 0.5), whereas the batched
    // ones below must at least match it.
    List.AddRatio("mesh-like scene, box query one box wide, one at a time" + N, Rstar,
                  "boost_rstar", One, 0.5, DescribePacked(List, "mesh", BoxCnt, "job_box", One));
    List.AddRatio("mesh-like scene, box query one box wide, batched" + N, Rstar, "boost_rstar",
                  Batch, 1.0, DescribePacked(List, "mesh", BoxCnt, "job_box", Batch));
  }
}

void AddManyHits(vkr_CBenchTargetList& List) {
  for (const std::size_t BoxCnt : List.ListSizes("main", "job_many")) {
    if (BoxCnt < 100000) continue;
    const double PerHit = List.Find("main", BoxCnt, "space", "job_many");
    // This target goes through Add, so a size without a row for the space has to be skipped here;
    // otherwise -1 would pass as under 60 ns.
    if (PerHit <= 0.0) continue;
    const double Pruned = List.Find("main", BoxCnt, "space_pruned", "job_many");
    List.Add({"many hits, ready-made box query, N=" + FormatN(BoxCnt),
              Format("%.1f ns per hit", PerHit), "<= 60 ns per hit", PerHit <= 60.0,
              Pruned > 0.0 ? Format("EnumPruned %.1f ns per hit", Pruned) : ""});
  }
}

void AddBatch(vkr_CBenchTargetList& List) {
  std::string Peer;
  const double Rtree = List.FindFastestRtree(Peer, "main", 1000000, "job_box");
  const double Batch = List.Find("main", 1000000, "space_batch", "job_box");
  List.AddRatio("batch box queries, one thread, N=1M", Rtree, Peer + " one at a time", Batch, 1.5,
                DescribePacked(List, "main", 1000000, "job_box", Batch));
  double Worst = -1.0;
  std::size_t WorstN = 0;
  for (const std::size_t BoxCnt : List.ListSizes("main", "job_box")) {
    const double Batched = List.Find("main", BoxCnt, "space_batch", "job_box");
    const double Enum = List.Find("main", BoxCnt, "space", "job_box");
    const double Pruned = List.Find("main", BoxCnt, "space_pruned", "job_box");
    if (Batched <= 0.0 || Enum <= 0.0) continue;
    // The batch is held against the better of the two single walks. With Enum 500, EnumPruned 400
    // and a batch figure of 320, the ratio is 400 / 320 = 1.25. Without a pruned row, Enum alone
    // counts.
    const double One = Pruned > 0.0 ? std::min(Enum, Pruned) : Enum;
    // Keeps the smallest ratio over all sizes, so one slow size is enough to fail the single
    // target added after the loop.
    if (Worst < 0.0 || One / Batched < Worst) {
      Worst = One / Batched;
      WorstN = BoxCnt;
    }
  }
  if (Worst > 0.0) {
    List.Add({"batch box queries never slower than one at a time, every N",
              Format("%.2fx", Worst) + " at N=" + FormatN(WorstN), ">= 1.00x", Worst >= 1.0,
              "the worst N; one at a time: the faster of Enum and EnumPruned"});
  }
}

void AddMovedPairs(vkr_CBenchTargetList& List) {
  const double Bullet = List.Find("main", 100000, "bullet_broadphase", "moved_pairs");
  const double Space = List.Find("main", 100000, "space", "moved_pairs");
  List.AddRatio("moved pairs, N=100k", Bullet, "btDbvtBroadphase", Space, 1.5,
                "both place the moved boxes and update their pairs");
}

void AddFrame(vkr_CBenchTargetList& List) {
  for (const std::size_t BoxCnt : List.ListSizes("main", "frame_p99")) {
    const double P50 = List.Find("main", BoxCnt, "space", "frame_p50");
    const double P99 = List.Find("main", BoxCnt, "space", "frame_p99");
    if (P50 <= 0.0 || P99 <= 0.0) continue;
    const std::string N = ", N=" + FormatN(BoxCnt);
    // The rows hold nanoseconds, and the factor 1e-6 turns them into milliseconds. A p50 of 5 ms
    // allows a p99 of up to 6 ms.
    List.Add({"whole frame p99 / p50" + N, Format("%.2f", P99 / P50), "<= 1.20", P99 <= 1.2 * P50,
              Format("p50 %.2f ms", P50 * 1e-6) + Format(", p99 %.2f ms", P99 * 1e-6)});
    double Lowest = -1.0;
    std::string LowestName;
    // Finds the lowest p99 among the peers measured at this size; beating that one means beating
    // them all. A tie with it fails, as the test below is strict.
    for (const char* Peer : {"bullet", "bullet_margin", "boost_rstar", "boost_quadratic"}) {
      const double Value = List.Find("main", BoxCnt, Peer, "frame_p99");
      if (Value > 0.0 && (Lowest < 0.0 || Value < Lowest)) {
        Lowest = Value;
        LowestName = Peer;
      }
    }
    if (Lowest > 0.0) {
      List.Add(
          {"whole frame p99 below every peer's" + N,
           Format("%.2f ms", P99 * 1e-6) + " vs " + LowestName + Format(" %.2f ms", Lowest * 1e-6),
           "< the lowest peer p99", P99 < Lowest, ""});
    }
  }
}

}  // namespace

std::vector<vkr_CBenchTarget> vkr_BenchCalcTargets(const std::vector<vkr_CBenchRow>& Rows) {
  vkr_CBenchTargetList List(Rows);
  AddCustomPruned(List);
  AddReadyMadeBox(List);
  AddMesh(List);
  AddManyHits(List);
  AddBatch(List);
  AddMovedPairs(List);
  AddFrame(List);
  return List.Take();
}
