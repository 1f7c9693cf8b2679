// Overlapping pairs: gather every entry with its box (or take the moved
// ones), then query the space with each entry's box for its partners.
#include <algorithm>
#include <cstdint>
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

bool PairLess(const vkr_CEngJobsPair& a, const vkr_CEngJobsPair& b) {
  const std::less<const void*> Less;
  if (a.m_First != b.m_First) return Less(a.m_First, b.m_First);
  return Less(a.m_Second, b.m_Second);
}

// Runs a partner query for every item on ThreadCount threads and gathers the
// pairs in address order.
void FindPartners(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                  const std::vector<Item>& Items, unsigned ThreadCount,
                  const PartnerJob::Wanted& IsWanted) {
  Pairs.clear();
  std::vector<std::vector<vkr_CEngJobsPair>> PerWorker(
      ThreadCount == 0 ? std::max(1u, std::thread::hardware_concurrency()) : ThreadCount);
  vkr_EngJobsParallelFor(Items.size(), static_cast<unsigned>(PerWorker.size()),
                         [&](unsigned Worker, std::size_t Begin, std::size_t End) {
                           PartnerJob Job(PerWorker[Worker], IsWanted);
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

// Spreads the bits of a 10-bit number to every third bit.
std::uint32_t Spread(std::uint32_t a) {
  a = (a | (a << 16)) & 0x030000FFu;
  a = (a | (a << 8)) & 0x0300F00Fu;
  a = (a | (a << 4)) & 0x030C30C3u;
  return (a | (a << 2)) & 0x09249249u;
}

// Orders items along a space-filling curve through their centres, so that
// consecutive queries walk the same part of the tree while it is in cache.
// The order changes only the speed: the pairs are sorted in the end.
void SortByPlace(std::vector<Item>& Items) {
  if (Items.empty()) return;
  vkr_CUtilVec3<float> Lo = Items[0].m_Pos, Hi = Lo;
  for (const Item& It : Items) {
    CompSetMin(Lo, It.m_Pos);
    CompSetMax(Hi, It.m_Pos);
  }
  const Vec Low = ToDouble(Lo), Scale = ToDouble(Hi) - Low;
  auto Cell = [](double Offset, double Size) {
    return Size > 0.0 ? static_cast<std::uint32_t>(Offset / Size * 1023.0) : 0u;
  };
  std::vector<std::pair<std::uint32_t, std::size_t>> Keys;
  Keys.reserve(Items.size());
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const Vec Offset = ToDouble(Items[i].m_Pos) - Low;
    Keys.emplace_back(Spread(Cell(Offset.x, Scale.x)) | Spread(Cell(Offset.y, Scale.y)) << 1 |
                          Spread(Cell(Offset.z, Scale.z)) << 2,
                      i);
  }
  std::sort(Keys.begin(), Keys.end());
  std::vector<Item> Sorted;
  Sorted.reserve(Items.size());
  for (const auto& Key : Keys) Sorted.push_back(Items[Key.second]);
  Items.swap(Sorted);
}

}  // namespace

void vkr_EngJobsFindPairs(std::vector<vkr_CEngJobsPair>& Pairs, const vkr_CEngSpace& Space,
                          unsigned ThreadCount) {
  std::vector<Item> Items;
  GatherJob Gather(Items);
  Space.Enum(&Gather);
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
  SortByPlace(Items);
  // A pair of two moved entries is asked for by the lower one only.
  const PartnerJob::Wanted Once = [&Sorted](const vkr_CEngSpaceEntry* Self,
                                            const vkr_CEngSpaceEntry* Other) {
    return std::less<const void*>()(Self, Other) ||
           !std::binary_search(Sorted.begin(), Sorted.end(), Other, std::less<const void*>());
  };
  FindPartners(Pairs, Space, Items, ThreadCount, Once);
}
