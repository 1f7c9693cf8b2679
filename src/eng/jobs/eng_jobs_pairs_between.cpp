// Overlapping pairs between two spaces: gather every entry of the first with
// its box, then query the second with each of those boxes.
#include <algorithm>
#include <functional>
#include <thread>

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
};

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
    m_Items.push_back({Entry, vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext)});
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

 private:
  std::vector<Item>& m_Items;
};

// The entries of the other space whose boxes overlap one box of the first.
class PartnerJob : public vkr_CEngJobsQueryJob {
 public:
  explicit PartnerJob(std::vector<vkr_CEngJobsPair>& Pairs) : m_Pairs(Pairs) {}

  void SetQuery(const Item& Query) {
    m_Query = &Query;
    m_Bounds = EnclosingBounds(Query.m_Box);
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    m_Pairs.push_back({m_Query->m_Entry, Entry});
  }

 protected:
  bool OverlapsBounds(const vkr_CEngJobsBounds& Bounds) override {
    return BoundsOverlap(m_Bounds, Bounds);
  }
  bool OverlapsBox(vkr_CEngSpaceEntry*, const vkr_CEngJobsBox& Box) override {
    return vkr_EngJobsBoxesOverlap(m_Query->m_Box, Box);
  }

 private:
  std::vector<vkr_CEngJobsPair>& m_Pairs;
  const Item* m_Query = nullptr;
  vkr_CEngJobsBounds m_Bounds{};
};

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

  std::vector<std::vector<vkr_CEngJobsPair>> PerWorker(
      ThreadCount == 0 ? std::max(1u, std::thread::hardware_concurrency()) : ThreadCount);
  vkr_EngJobsParallelFor(Items.size(), static_cast<unsigned>(PerWorker.size()),
                         [&](unsigned Worker, std::size_t Begin, std::size_t End) {
                           PartnerJob Job(PerWorker[Worker]);
                           for (std::size_t i = Begin; i < End; ++i) {
                             Job.SetQuery(Items[i]);
                             B.Enum(&Job);
                           }
                         });
  for (const std::vector<vkr_CEngJobsPair>& Part : PerWorker) {
    Pairs.insert(Pairs.end(), Part.begin(), Part.end());
  }
  std::sort(Pairs.begin(), Pairs.end(), PairLess);
}
