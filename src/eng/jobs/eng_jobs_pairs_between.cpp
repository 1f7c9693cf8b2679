// Overlapping pairs between two spaces: gather every entry of the first with
// its box, then walk the second once per small group of those boxes.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "eng_jobs_geom.h"
#include "eng_jobs_parallel.h"
#include "velkor/eng_jobs/overlap_jobs.h"
#include "velkor/eng_jobs/pairs_between.h"
#include "velkor/eng_jobs/query_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

struct Item {
  vkr_CEngSpaceEntry* m_Entry;
  vkr_CEngJobsBox m_Box;
  vkr_CEngJobsBounds m_Bounds;  ///< encloses m_Box
};

// At most this many boxes of the first space share one walk over the
// second, and only while their bounds together stay within kGroupSpread
// times the largest edge of one of them: a group spread out walks more of
// the tree than its boxes would alone.
constexpr std::size_t kGroupSize = 8;
constexpr double kGroupSpread = 4.0;

double GetMaxEdge(const vkr_CEngJobsBounds& b) { return GetMaxComp(b.m_Max - b.m_Min); }

vkr_CEngJobsBounds Unite(const vkr_CEngJobsBounds& a, const vkr_CEngJobsBounds& b) {
  return {Vec(std::min(a.m_Min.x, b.m_Min.x), std::min(a.m_Min.y, b.m_Min.y),
              std::min(a.m_Min.z, b.m_Min.z)),
          CompMax(a.m_Max, b.m_Max)};
}

// Records every entry in CheckBox and accepts none, so the walk delivers
// nothing and needs no consistency check.
class GatherJob : public vkr_CEngSpaceJob {
 public:
  explicit GatherJob(std::vector<Item>& Items) : m_Items(Items) {}
  bool PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                   const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBound(const void*, const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) override {
    const vkr_CEngJobsBox Box = vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext);
    m_Items.push_back({Entry, Box, EnclosingBounds(Box)});
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

 private:
  std::vector<Item>& m_Items;
};

// The entries of the other space whose boxes overlap any of a group of
// boxes of the first. Groups are runs along a curve through the boxes'
// centres, so their boxes lie close together and one walk over the other
// space serves them all. Pairs are recorded in CheckBox, which accepts nothing, so the
// walk delivers nothing and makes no consistency check; every bounds and
// an entry's bounds from GetBounds are widened for the float rounding of the
// tree's bounds, so no overlapping pair is pruned.
class GroupJob : public vkr_CEngSpaceJob {
 public:
  explicit GroupJob(std::vector<vkr_CEngJobsPair>& Pairs) : m_Pairs(Pairs) {}

  void SetGroup(const Item* Begin, const Item* End) {
    m_Begin = Begin;
    m_End = End;
    m_Union = Begin->m_Bounds;
    for (const Item* It = Begin + 1; It < End; ++It) m_Union = Unite(m_Union, It->m_Bounds);
  }

  bool PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                   const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBound(const void*, const vkr_CUtilVec3<float>& Min,
                  const vkr_CUtilVec3<float>& Max) override {
    return BoundsOverlap(m_Union, vkr_CEngJobsQueryJob::WidenBounds(Min, Max));
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) override {
    vkr_CUtilVec3<float> Min, Max;
    Entry->GetBounds(Min, Max);
    if (!BoundsOverlap(m_Union, vkr_CEngJobsQueryJob::WidenBounds(Min, Max))) return false;
    // Past the cheap reject, the box's own tight bounds sort out the group.
    const vkr_CEngJobsBox Box = vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext);
    const vkr_CEngJobsBounds Bounds = EnclosingBounds(Box);
    for (const Item* It = m_Begin; It < m_End; ++It) {
      if (BoundsOverlap(It->m_Bounds, Bounds) && vkr_EngJobsBoxesOverlap(It->m_Box, Box)) {
        m_Pairs.push_back({It->m_Entry, Entry});
      }
    }
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

 private:
  std::vector<vkr_CEngJobsPair>& m_Pairs;
  const Item* m_Begin = nullptr;
  const Item* m_End = nullptr;
  vkr_CEngJobsBounds m_Union{};  ///< encloses the bounds of the group
};

// Spreads the low 21 bits of v to every third bit.
std::uint64_t SpreadBits(std::uint64_t v) {
  v &= 0x1fffff;
  v = (v | v << 32) & 0x1f00000000ffffull;
  v = (v | v << 16) & 0x1f0000ff0000ffull;
  v = (v | v << 8) & 0x100f00f00f00f00full;
  v = (v | v << 4) & 0x10c30c30c30c30c3ull;
  v = (v | v << 2) & 0x1249249249249249ull;
  return v;
}

// Orders the boxes along a Morton curve of their centres, so that a run of
// them makes a compact group.
void SortAlongCurve(std::vector<Item>& Items) {
  if (Items.empty()) return;
  Vec Lo = Items[0].m_Box.m_Cen, Hi = Lo;
  for (const Item& It : Items) {
    Lo = Vec(std::min(Lo.x, It.m_Box.m_Cen.x), std::min(Lo.y, It.m_Box.m_Cen.y),
             std::min(Lo.z, It.m_Box.m_Cen.z));
    Hi = CompMax(Hi, It.m_Box.m_Cen);
  }
  const double Scale = 0x1p21 * (1 - 0x1p-40) / std::max(GetMaxComp(Hi - Lo), 1e-300);
  std::vector<std::pair<std::uint64_t, std::size_t>> Keys(Items.size());
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const Vec q = (Items[i].m_Box.m_Cen - Lo) * Scale;
    Keys[i] = {SpreadBits(std::uint64_t(q.x)) | SpreadBits(std::uint64_t(q.y)) << 1 |
                   SpreadBits(std::uint64_t(q.z)) << 2,
               i};
  }
  std::sort(Keys.begin(), Keys.end());
  std::vector<Item> Sorted;
  Sorted.reserve(Items.size());
  for (const auto& Key : Keys) Sorted.push_back(Items[Key.second]);
  Items.swap(Sorted);
}

// Where each group starts along the sorted boxes, and the end at the back.
std::vector<std::size_t> SplitIntoGroups(const std::vector<Item>& Items) {
  std::vector<std::size_t> Starts;
  for (std::size_t i = 0; i < Items.size();) {
    Starts.push_back(i);
    vkr_CEngJobsBounds Union = Items[i].m_Bounds;
    double Edge = GetMaxEdge(Union);
    for (++i; i < Items.size() && i - Starts.back() < kGroupSize; ++i) {
      const vkr_CEngJobsBounds Wider = Unite(Union, Items[i].m_Bounds);
      const double WiderEdge = std::max(Edge, GetMaxEdge(Items[i].m_Bounds));
      if (GetMaxEdge(Wider) > kGroupSpread * WiderEdge) break;
      Union = Wider;
      Edge = WiderEdge;
    }
  }
  Starts.push_back(Items.size());
  return Starts;
}

bool PairLess(const vkr_CEngJobsPair& a, const vkr_CEngJobsPair& b) {
  const std::less<const void*> Less;
  if (a.m_First != b.m_First) return Less(a.m_First, b.m_First);
  return Less(a.m_Second, b.m_Second);
}

}  // namespace

void vkr_EngJobsFindPairsBetween(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& A,
                                 const vkr_CEngSpace& B, unsigned ThreadCount) {
  if (&A == &B) {
    vkr_EngJobsFindPairs(Pairs, A, ThreadCount);
    return;
  }
  Pairs.clear();
  std::vector<Item> Items;
  GatherJob Gather(Items);
  A.Enum(&Gather);
  SortAlongCurve(Items);

  std::vector<std::vector<vkr_CEngJobsPair>> PerWorker(
      ThreadCount == 0 ? std::max(1u, std::thread::hardware_concurrency()) : ThreadCount);
  const std::vector<std::size_t> Starts = SplitIntoGroups(Items);
  vkr_EngJobsParallelFor(Starts.size() - 1, static_cast<unsigned>(PerWorker.size()),
                         [&](unsigned Worker, std::size_t Begin, std::size_t End) {
                           GroupJob Job(PerWorker[Worker]);
                           for (std::size_t g = Begin; g < End; ++g) {
                             Job.SetGroup(Items.data() + Starts[g], Items.data() + Starts[g + 1]);
                             B.Enum(&Job);
                           }
                         });
  for (const std::vector<vkr_CEngJobsPair>& Part : PerWorker) {
    Pairs.insert(Pairs.end(), Part.begin(), Part.end());
  }
  std::sort(Pairs.begin(), Pairs.end(), PairLess);
}
