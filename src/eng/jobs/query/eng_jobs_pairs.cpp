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

// Whether the entry of Key comes before an entry whose box has centre Cen
// (the exact centre as given to Appoint): -1 before, 1 after, 0 when the
// centres are the same and the rest of the keys must decide.
int CompareCentres(const vkr_CEngJobsBoxKey& Key, const Vec& Cen) {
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
class vkr_CEngJobsPartnerJob : public vkr_CEngJobsQueryJob {
 public:
  /// Whether the asking entry pairs with Other, given whether it comes first.
  using Wanted = std::function<bool(bool SelfFirst, const vkr_CEngSpaceEntry* Other)>;

  vkr_CEngJobsPartnerJob(std::vector<vkr_CEngJobsKeyedPair>& Pairs, const Wanted& IsWanted)
      : m_Pairs(Pairs), m_IsWanted(IsWanted) {}

  void SetQuery(const vkr_CEngJobsGatheredEntry& Query) {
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
    vkr_CEngJobsBoxKey Other{};
    if (ByCentre == 0) Other = vkr_eng_jobs_pairs::ReadKey(Entry);
    const bool SelfFirst =
        ByCentre != 0 ? ByCentre < 0 : vkr_eng_jobs_pairs::IsKeyBefore(m_Self, Other);
    if (!m_IsWanted(SelfFirst, Entry) || !vkr_EngJobsBoxesOverlap(m_Box, Box)) return false;
    if (ByCentre != 0) Other = vkr_eng_jobs_pairs::ReadKey(Entry);
    m_Pending =
        SelfFirst ? vkr_CEngJobsKeyedPair{m_Self, Other} : vkr_CEngJobsKeyedPair{Other, m_Self};
    return true;
  }

 private:
  std::vector<vkr_CEngJobsKeyedPair>& m_Pairs;
  const Wanted& m_IsWanted;
  vkr_CEngJobsBoxKey m_Self{};
  vkr_CEngJobsBox m_Box{};
  vkr_CEngJobsKeyedPair m_Pending{};  ///< the pair of the entry accepted last, until TakeEntry
};

// Runs a partner query for every item on ThreadCount threads and gathers the
// pairs in their order.
void FindPartners(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                  const std::vector<vkr_CEngJobsGatheredEntry>& Items, unsigned ThreadCount,
                  const vkr_CEngJobsPartnerJob::Wanted& IsWanted) {
  vkr_eng_jobs_pairs::CollectPairs(
      Pairs, Items.size(), ThreadCount,
      [&](std::vector<vkr_CEngJobsKeyedPair>& Found, std::size_t Begin, std::size_t End) {
        vkr_CEngJobsPartnerJob Job(Found, IsWanted);
        for (std::size_t i = Begin; i < End; ++i) {
          Job.SetQuery(Items[i]);
          Job.Run(Space);
        }
      });
}

}  // namespace

void vkr_EngJobsFindPairs(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                          unsigned ThreadCount) {
  const std::vector<vkr_CEngJobsGatheredEntry> Items = vkr_eng_jobs_pairs::GatherEntries(Space);
  const vkr_CEngJobsPartnerJob::Wanted Above = [](bool SelfFirst, const vkr_CEngSpaceEntry*) {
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
  std::vector<vkr_CEngJobsGatheredEntry> Items;
  for (vkr_CEngSpaceEntry* Entry : Sorted) {
    if (!Entry->IsInserted()) continue;
    vkr_CEngJobsGatheredEntry It{Entry, {}, {}, {}};
    Entry->GetBox(It.m_Pos, It.m_Rot, It.m_Ext);
    Items.push_back(It);
  }
  // Consecutive queries then walk the same part of the tree while it is in cache.
  vkr_eng_jobs_pairs::SortAlongCurve(
      Items, [](const vkr_CEngJobsGatheredEntry& It) { return ToDouble(It.m_Pos); });
  // A pair of two moved entries is asked for by its first entry only.
  const vkr_CEngJobsPartnerJob::Wanted Once = [&Sorted](bool SelfFirst,
                                                        const vkr_CEngSpaceEntry* Other) {
    return SelfFirst ||
           !std::binary_search(Sorted.begin(), Sorted.end(), Other, std::less<const void*>());
  };
  FindPartners(Pairs, Space, Items, ThreadCount, Once);
}
