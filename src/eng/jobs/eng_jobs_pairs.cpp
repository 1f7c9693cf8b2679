// Overlapping pairs: gather every entry with its box, then query the space
// with each entry's box for the entries above it in address order.
#include <algorithm>
#include <functional>
#include <thread>

#include "eng_jobs_geom.h"
#include "eng_jobs_parallel.h"
#include "velkor/eng_jobs/overlap_jobs.h"
#include "velkor/eng_jobs/pairs.h"
#include "velkor/eng_jobs/query_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

struct Item {
  vkr_CEngSpaceEntry* m_Entry;
  vkr_CUtilVec3<float> m_Pos;
  vkr_CUtilQuat<float> m_Rot;
  vkr_CUtilVec3<float> m_Ext;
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
    m_Items.push_back({Entry, Pos, Rot, Ext});
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

 private:
  std::vector<Item>& m_Items;
};

// The entries above one entry, in address order, whose boxes overlap its
// box. Testing each pair with the lower entry's box first makes the answer
// independent of which entry asks.
class PartnerJob : public vkr_CEngJobsQueryJob {
 public:
  explicit PartnerJob(std::vector<vkr_CEngJobsPair>& Pairs) : m_Pairs(Pairs) {}

  void SetQuery(const Item& Query) {
    m_Self = Query.m_Entry;
    m_Box = vkr_CEngJobsBox::FromEntry(Query.m_Pos, Query.m_Rot, Query.m_Ext);
    vkr_CUtilVec3<float> Min, Max;
    OutwardBounds(Min, Max, EnclosingBounds(m_Box));
    SetReachDecides(Min, Max);
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override { m_Pairs.push_back({m_Self, Entry}); }

 protected:
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override {
    return std::less<const void*>()(m_Self, Entry) && vkr_EngJobsBoxesOverlap(m_Box, Box);
  }

 private:
  std::vector<vkr_CEngJobsPair>& m_Pairs;
  vkr_CEngSpaceEntry* m_Self = nullptr;
  vkr_CEngJobsBox m_Box{};
};

bool PairLess(const vkr_CEngJobsPair& a, const vkr_CEngJobsPair& b) {
  const std::less<const void*> Less;
  if (a.m_First != b.m_First) return Less(a.m_First, b.m_First);
  return Less(a.m_Second, b.m_Second);
}

}  // namespace

void vkr_EngJobsFindPairs(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                          unsigned ThreadCount) {
  Pairs.clear();
  std::vector<Item> Items;
  GatherJob Gather(Items);
  Space.Enum(&Gather);

  std::vector<std::vector<vkr_CEngJobsPair>> PerWorker(
      ThreadCount == 0 ? std::max(1u, std::thread::hardware_concurrency()) : ThreadCount);
  vkr_EngJobsParallelFor(Items.size(), static_cast<unsigned>(PerWorker.size()),
                         [&](unsigned Worker, std::size_t Begin, std::size_t End) {
                           PartnerJob Job(PerWorker[Worker]);
                           for (std::size_t i = Begin; i < End; ++i) {
                             Job.SetQuery(Items[i]);
                             Space.Enum(&Job);
                           }
                         });
  for (const std::vector<vkr_CEngJobsPair>& Part : PerWorker) {
    Pairs.insert(Pairs.end(), Part.begin(), Part.end());
  }
  std::sort(Pairs.begin(), Pairs.end(), PairLess);
}
