// Overlapping pairs: gather every entry with its box (or take the moved
// ones), then query the space with each entry's box for its partners.
#include <algorithm>
#include <functional>

#include "eng_jobs_geom.h"
#include "eng_jobs_pairs_common.h"
#include "velkor/eng_jobs/overlap_jobs.h"
#include "velkor/eng_jobs/pairs.h"
#include "velkor/eng_jobs/query_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

using Item = vkr_eng_jobs_pairs::Gathered;

// The partners of one entry: the entries whose boxes overlap its box and
// that the entry is to pair with (for all pairs, those above it in address
// order). Testing each pair with the lower entry's box first makes the
// answer independent of which entry asks.
class PartnerJob : public vkr_CEngJobsQueryJob {
 public:
  using Wanted =
      std::function<bool(const vkr_CEngSpaceEntry* Self, const vkr_CEngSpaceEntry* Other)>;

  PartnerJob(std::vector<vkr_CEngJobsPair>& Pairs, const Wanted& IsWanted)
      : m_Pairs(Pairs), m_IsWanted(IsWanted) {}

  void SetQuery(const Item& Query) {
    m_Self = Query.m_Entry;
    m_Box = vkr_CEngJobsBox::FromEntry(Query.m_Pos, Query.m_Rot, Query.m_Ext);
    vkr_CUtilVec3<float> Min, Max;
    OutwardBounds(Min, Max, EnclosingBounds(m_Box));
    SetReachDecides(Min, Max);
    SetReachWalk(false);
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    m_Pairs.push_back(IsLower(m_Self, Entry) ? vkr_CEngJobsPair{m_Self, Entry}
                                             : vkr_CEngJobsPair{Entry, m_Self});
  }

 protected:
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override {
    if (Entry == m_Self || !m_IsWanted(m_Self, Entry)) return false;
    return IsLower(m_Self, Entry) ? vkr_EngJobsBoxesOverlap(m_Box, Box)
                                  : vkr_EngJobsBoxesOverlap(Box, m_Box);
  }

 private:
  static bool IsLower(const vkr_CEngSpaceEntry* a, const vkr_CEngSpaceEntry* b) {
    return std::less<const void*>()(a, b);
  }

  std::vector<vkr_CEngJobsPair>& m_Pairs;
  const Wanted& m_IsWanted;
  vkr_CEngSpaceEntry* m_Self = nullptr;
  vkr_CEngJobsBox m_Box{};
};

// Runs a partner query for every item on ThreadCount threads and gathers the
// pairs in address order.
void FindPartners(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                  const std::vector<Item>& Items, unsigned ThreadCount,
                  const PartnerJob::Wanted& IsWanted) {
  vkr_eng_jobs_pairs::CollectPairs(
      Pairs, Items.size(), ThreadCount,
      [&](std::vector<vkr_CEngJobsPair>& Found, std::size_t Begin, std::size_t End) {
        PartnerJob Job(Found, IsWanted);
        for (std::size_t i = Begin; i < End; ++i) {
          Job.SetQuery(Items[i]);
          Job.Run(Space);
        }
      });
}

}  // namespace

void vkr_EngJobsFindPairs(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                          unsigned ThreadCount) {
  const std::vector<Item> Items = vkr_eng_jobs_pairs::GatherEntries(Space);
  const PartnerJob::Wanted Above = [](const vkr_CEngSpaceEntry* Self,
                                      const vkr_CEngSpaceEntry* Other) {
    return std::less<const void*>()(Self, Other);
  };
  FindPartners(Pairs, Space, Items, ThreadCount, Above);
}

void vkr_EngJobsFindMovedPairs(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                               vkr_CEngSpaceEntry* const* Moved, std::size_t MovedCount,
                               unsigned ThreadCount) {
  std::vector<vkr_CEngSpaceEntry*> Sorted(Moved, Moved + MovedCount);
  std::sort(Sorted.begin(), Sorted.end(), std::less<const void*>());
  Sorted.erase(std::unique(Sorted.begin(), Sorted.end()), Sorted.end());
  std::vector<Item> Items;
  for (vkr_CEngSpaceEntry* Entry : Sorted) {
    if (!Entry->IsInserted()) continue;
    Item It{Entry, {}, {}, {}};
    Entry->GetBox(It.m_Pos, It.m_Rot, It.m_Ext);
    Items.push_back(It);
  }
  // Consecutive queries then walk the same part of the tree while it is in cache.
  vkr_eng_jobs_pairs::SortAlongCurve(Items, [](const Item& It) { return ToDouble(It.m_Pos); });
  // A pair of two moved entries is asked for by the lower one only.
  const PartnerJob::Wanted Once = [&Sorted](const vkr_CEngSpaceEntry* Self,
                                            const vkr_CEngSpaceEntry* Other) {
    return std::less<const void*>()(Self, Other) ||
           !std::binary_search(Sorted.begin(), Sorted.end(), Other, std::less<const void*>());
  };
  FindPartners(Pairs, Space, Items, ThreadCount, Once);
}
