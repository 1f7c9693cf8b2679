// Overlapping pairs between two spaces: gather every entry of the first with
// its box, then walk the second once per small group of those boxes.
#include <algorithm>
#include <functional>

#include "eng_jobs_geom.h"
#include "eng_jobs_pairs_common.h"
#include "velkor/eng_jobs/overlap_jobs.h"
#include "velkor/eng_jobs/pairs_between.h"
#include "velkor/eng_jobs/query_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

struct vkr_CEngJobsFirstSpaceBox {
  vkr_CEngJobsBoxKey m_Key;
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

vkr_CEngJobsBounds Unite(vkr_CEngJobsBounds a, const vkr_CEngJobsBounds& b) {
  CompSetMin(a.m_Min, b.m_Min);
  CompSetMax(a.m_Max, b.m_Max);
  return a;
}

// The entries of the other space whose boxes overlap any of a group of
// boxes of the first. Groups are runs along a curve through the boxes'
// centres, so their boxes lie close together and one walk over the other
// space serves them all. Pairs are recorded in CheckBox, which accepts nothing, so the
// walk delivers nothing and makes no consistency check; every bounds and
// an entry's bounds from GetBounds are widened for the float rounding of the
// tree's bounds, so no overlapping pair is pruned.
class vkr_CEngJobsGroupJob : public vkr_CEngSpaceJob {
 public:
  explicit vkr_CEngJobsGroupJob(std::vector<vkr_CEngJobsKeyedPair>& Pairs) : m_Pairs(Pairs) {}

  void SetGroup(const vkr_CEngJobsFirstSpaceBox* Begin, const vkr_CEngJobsFirstSpaceBox* End) {
    m_Begin = Begin;
    m_End = End;
    m_Union = Begin->m_Bounds;
    for (const vkr_CEngJobsFirstSpaceBox* It = Begin + 1; It < End; ++It) {
      m_Union = Unite(m_Union, It->m_Bounds);
    }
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
    for (const vkr_CEngJobsFirstSpaceBox* It = m_Begin; It < m_End; ++It) {
      if (BoundsOverlap(It->m_Bounds, Bounds) && vkr_EngJobsBoxesOverlap(It->m_Box, Box)) {
        m_Pairs.push_back({It->m_Key, vkr_eng_jobs_pairs::MakeKey(Entry, Pos, Rot, Ext)});
      }
    }
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

 private:
  std::vector<vkr_CEngJobsKeyedPair>& m_Pairs;
  const vkr_CEngJobsFirstSpaceBox* m_Begin = nullptr;
  const vkr_CEngJobsFirstSpaceBox* m_End = nullptr;
  vkr_CEngJobsBounds m_Union{};  ///< encloses the bounds of the group
};

// Where each group starts along the sorted boxes, and the end at the back.
std::vector<std::size_t> SplitIntoGroups(const std::vector<vkr_CEngJobsFirstSpaceBox>& Items) {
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

}  // namespace

void vkr_EngJobsFindPairsBetween(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& A,
                                 const vkr_CEngSpace& B, unsigned ThreadCount) {
  if (&A == &B) {
    vkr_EngJobsFindPairs(Pairs, A, ThreadCount);
    return;
  }
  std::vector<vkr_CEngJobsFirstSpaceBox> Items;
  for (const vkr_CEngJobsGatheredEntry& It : vkr_eng_jobs_pairs::GatherEntries(A)) {
    const vkr_CEngJobsBox Box = vkr_CEngJobsBox::FromEntry(It.m_Pos, It.m_Rot, It.m_Ext);
    Items.push_back({vkr_eng_jobs_pairs::MakeKey(It.m_Entry, It.m_Pos, It.m_Rot, It.m_Ext), Box,
                     EnclosingBounds(Box)});
  }
  // Neighbours along the curve make compact groups.
  vkr_eng_jobs_pairs::SortAlongCurve(
      Items, [](const vkr_CEngJobsFirstSpaceBox& It) { return It.m_Box.m_Cen; });
  const std::vector<std::size_t> Starts = SplitIntoGroups(Items);
  vkr_eng_jobs_pairs::CollectPairs(
      Pairs, Starts.size() - 1, ThreadCount,
      [&](std::vector<vkr_CEngJobsKeyedPair>& Found, std::size_t Begin, std::size_t End) {
        vkr_CEngJobsGroupJob Job(Found);
        for (std::size_t g = Begin; g < End; ++g) {
          Job.SetGroup(Items.data() + Starts[g], Items.data() + Starts[g + 1]);
          B.EnumPruned(&Job);
        }
      });
}
