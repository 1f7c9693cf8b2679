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
using vkr_eng_jobs_pairs::BoxKey;
using vkr_eng_jobs_pairs::KeyedPair;

// Whether the entry of Key comes before an entry whose box has centre Cen
// (the exact centre as given to Appoint): -1 before, 1 after, 0 when the
// centres are the same and the rest of the keys must decide.
int CompareCentres(const BoxKey& Key, const Vec& Cen) {
  const double Mine[3] = {Key.m_Comp[0], Key.m_Comp[1], Key.m_Comp[2]};
  const double Theirs[3] = {Cen.x, Cen.y, Cen.z};
  for (int i = 0; i < 3; ++i) {
    if (Mine[i] != Theirs[i]) return Mine[i] < Theirs[i] ? -1 : 1;
  }
  return 0;
}

// The partners of one entry: the entries whose boxes overlap its box and
// that the entry is to pair with (for all pairs, those after it in the order
// of pairs). The pair test is symmetric, so which entry asks never matters.
class PartnerJob : public vkr_CEngJobsQueryJob {
 public:
  /// Whether the asking entry pairs with Other, given whether it comes first.
  using Wanted = std::function<bool(bool SelfFirst, const vkr_CEngSpaceEntry* Other)>;

  PartnerJob(std::vector<KeyedPair>& Pairs, const Wanted& IsWanted)
      : m_Pairs(Pairs), m_IsWanted(IsWanted) {}

  void SetQuery(const Item& Query) {
    m_Self = vkr_eng_jobs_pairs::MakeKey(Query.m_Entry, Query.m_Pos, Query.m_Rot, Query.m_Ext);
    m_Box = vkr_CEngJobsBox::FromEntry(Query.m_Pos, Query.m_Rot, Query.m_Ext);
    vkr_CUtilVec3<float> Min, Max;
    OutwardBounds(Min, Max, EnclosingBounds(m_Box));
    SetReachDecides(Min, Max);
    SetReachWalk();
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override { m_Pairs.push_back(m_Pending); }

 protected:
  bool OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) override {
    if (Entry == m_Self.m_Entry) return false;
    // The centres nearly always decide the order without reading the entry.
    const int ByCentre = CompareCentres(m_Self, Box.m_Cen);
    BoxKey Other{};
    if (ByCentre == 0) Other = vkr_eng_jobs_pairs::ReadKey(Entry);
    const bool SelfFirst =
        ByCentre != 0 ? ByCentre < 0 : vkr_eng_jobs_pairs::IsKeyBefore(m_Self, Other);
    if (!m_IsWanted(SelfFirst, Entry) || !vkr_EngJobsBoxesOverlap(m_Box, Box)) return false;
    if (ByCentre != 0) Other = vkr_eng_jobs_pairs::ReadKey(Entry);
    m_Pending = SelfFirst ? KeyedPair{m_Self, Other} : KeyedPair{Other, m_Self};
    return true;
  }

 private:
  std::vector<KeyedPair>& m_Pairs;
  const Wanted& m_IsWanted;
  BoxKey m_Self{};
  vkr_CEngJobsBox m_Box{};
  KeyedPair m_Pending{};  ///< the pair of the entry accepted last, until TakeEntry
};

// Runs a partner query for every item on ThreadCount threads and gathers the
// pairs in their order.
void FindPartners(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                  const std::vector<Item>& Items, unsigned ThreadCount,
                  const PartnerJob::Wanted& IsWanted) {
  vkr_eng_jobs_pairs::CollectPairs(
      Pairs, Items.size(), ThreadCount,
      [&](std::vector<KeyedPair>& Found, std::size_t Begin, std::size_t End) {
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
  const PartnerJob::Wanted Above = [](bool SelfFirst, const vkr_CEngSpaceEntry*) {
    return SelfFirst;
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
  // A pair of two moved entries is asked for by its first entry only.
  const PartnerJob::Wanted Once = [&Sorted](bool SelfFirst, const vkr_CEngSpaceEntry* Other) {
    return SelfFirst ||
           !std::binary_search(Sorted.begin(), Sorted.end(), Other, std::less<const void*>());
  };
  FindPartners(Pairs, Space, Items, ThreadCount, Once);
}
