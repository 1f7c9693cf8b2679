/*
 * Turns one run's measured rows into pass or fail targets. The rows are wrapped in a list object
 * that looks values up by scene, box count, structure and workload; for three sizes the faster
 * incremental tree is then compared with the space, and the finished targets are moved out. A
 * missing row travels as a negative value until AddRatio drops the target.
 */
#include "targets.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const char* const kIncrementalRtrees[] = {"boost_rstar", "boost_quadratic"};

std::string Format(const char* Pattern, double Value) {
  char Text[64];
  std::snprintf(Text, sizeof Text, Pattern, Value);
  return Text;
}

// Shortens only exact multiples, so no digits are lost: 1000000 gives 1M, 1500000 gives 1500k, and
// 1500 stays 1500.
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
    double Best = -1.0;
    for (const char* Peer : kIncrementalRtrees) {
      const double Value = Find(Scene, BoxCnt, Peer, Workload);
      // Skips absent rows (-1) and zeros; on a tie the earlier peer stays. If no peer qualifies,
      // Name is left untouched and -1 is returned.
      if (Value > 0.0 && (Best < 0.0 || Value < Best)) {
        Best = Value;
        Name = Peer;
      }
    }
    return Best;
  }

  /// A ratio target: peer / space at least Goal.
  void AddRatio(const std::string& Name, double Peer, const std::string& PeerName, double Space,
                double Goal, std::string Note = "") {
    // Also keeps the division below from a zero divisor.
    if (Peer <= 0.0 || Space <= 0.0) return;
    const double Ratio = Peer / Space;
    // The verdict uses the unrounded ratio: 0.9996 against a goal of 1 prints as 1.000x but is not
    // met.
    m_Targets.push_back({Name, Format("%.3fx", Ratio) + " vs " + PeerName, Format(">= %.2fx", Goal),
                         Ratio >= Goal, std::move(Note)});
  }

  // Empties the list, so call it last.
  std::vector<vkr_CBenchTarget> Take() { return std::move(m_Targets); }

 private:
  // A reference, not a copy: the rows must outlive this list.
  const std::vector<vkr_CBenchRow>& m_Rows;
  std::vector<vkr_CBenchTarget> m_Targets;
};

// Gives only a note; the packed figure never affects whether the target is met.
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

}  // namespace

std::vector<vkr_CBenchTarget> vkr_BenchCalcTargets(const std::vector<vkr_CBenchRow>& Rows) {
  // The targets of the issues in hand; the view benchmark has the rest.
  vkr_CBenchTargetList List(Rows);
  AddReadyMadeBox(List);
  return List.Take();
}
