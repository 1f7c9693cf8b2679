// What the pair helpers share: gathering a space's entries with their boxes,
// ordering work along a curve through space, and collecting the pairs that
// several threads find; not installed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "eng_jobs_geom.h"
#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/pairs.h"

/// An entry with the box it had when it was gathered.
struct vkr_CEngJobsGatheredEntry {
  vkr_CEngSpaceEntry* m_Entry;
  vkr_CUtilVec3<float> m_Pos;
  vkr_CUtilQuat<float> m_Rot;
  vkr_CUtilVec3<float> m_Ext;
};

/// An entry's place in the order of pairs: its box as given to Appoint
/// (centre, rotation, half extent, component by component), then, for
/// entries with identical boxes, its address.
struct vkr_CEngJobsBoxKey {
  float m_Comp[10];
  vkr_CEngSpaceEntry* m_Entry;
};

/// A pair found, with the keys that order it.
struct vkr_CEngJobsKeyedPair {
  vkr_CEngJobsBoxKey m_First;
  vkr_CEngJobsBoxKey m_Second;
};

namespace vkr_eng_jobs_pairs {

/// The key of an entry whose box is Pos, Rot, Ext.
vkr_CEngJobsBoxKey MakeKey(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                           const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext);
/// The key of an entry, read through GetBox.
vkr_CEngJobsBoxKey ReadKey(vkr_CEngSpaceEntry* Entry);
bool IsKeyBefore(const vkr_CEngJobsBoxKey& a, const vkr_CEngJobsBoxKey& b);

/// Every inserted entry of Space with its box, in walk order.
std::vector<vkr_CEngJobsGatheredEntry> GatherEntries(const vkr_CEngSpace& Space);

/// The place of Point along a Morton curve through the box [Lo, Lo + Size]
/// on every axis, 21 bits an axis.
std::uint64_t CalcCurveKey(const vkr_eng_jobs_geom::Vec& Point, const vkr_eng_jobs_geom::Vec& Lo,
                           double Size);

/// Reorders Items along a Morton curve through CentreOf(Item), so that work
/// on consecutive items touches the same part of a tree while it is in
/// cache. The order changes only the speed of what is done with them.
template <class T, class F>
void SortAlongCurve(std::vector<T>& Items, const F& CentreOf) {
  if (Items.empty()) return;
  vkr_eng_jobs_geom::Vec Lo = CentreOf(Items[0]), Hi = Lo;
  for (const T& It : Items) {
    CompSetMin(Lo, CentreOf(It));
    CompSetMax(Hi, CentreOf(It));
  }
  const double Size = GetMaxComp(Hi - Lo);
  std::vector<std::pair<std::uint64_t, std::size_t>> Keys(Items.size());
  for (std::size_t i = 0; i < Items.size(); ++i) {
    Keys[i] = {CalcCurveKey(CentreOf(Items[i]), Lo, Size), i};
  }
  std::sort(Keys.begin(), Keys.end());
  std::vector<T> Sorted;
  Sorted.reserve(Items.size());
  for (const auto& Key : Keys) Sorted.push_back(Items[Key.second]);
  Items.swap(Sorted);
}

/// Calls Body(Found, Begin, End) for ranges covering [0, Count) on
/// ThreadCount threads (0: one per hardware thread), each thread adding to
/// a Found of its own, and fills Pairs with all of them sorted by the keys of
/// their first entries, then of their second.
void CollectPairs(std::vector<vkr_CEngJobsPair>& Pairs, std::size_t Count, unsigned ThreadCount,
                  const std::function<void(std::vector<vkr_CEngJobsKeyedPair>& Found,
                                           std::size_t Begin, std::size_t End)>& Body);

}  // namespace vkr_eng_jobs_pairs
