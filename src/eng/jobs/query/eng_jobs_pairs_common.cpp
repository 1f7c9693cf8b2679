// What the pair helpers share.
#include "eng_jobs_pairs_common.h"

#include <thread>

#include "pool/eng_jobs_parallel.h"

namespace vkr_eng_jobs_pairs {

namespace {

// Records every entry in CheckBox and accepts none, so the walk delivers
// nothing and needs no consistency check. It prunes nothing, so it takes
// Enum's walk: the pruning walk's subtree tests would only cost calls.
class vkr_CEngJobsGatherJob : public vkr_CEngSpaceJob {
 public:
  explicit vkr_CEngJobsGatherJob(std::vector<vkr_CEngJobsGatheredEntry>& Items) : m_Items(Items) {}
  bool PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                   const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBound(const void*, const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) override {
    // The entry is stored here and not in TakeEntry, because only this call is handed the box
    // along with it.
    m_Items.push_back({Entry, Pos, Rot, Ext});
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

 private:
  // Refers to the caller's vector, which must outlive the job.
  std::vector<vkr_CEngJobsGatheredEntry>& m_Items;
};

// Spreads the low 21 bits of v to every third bit.
std::uint64_t SpreadBits(std::uint64_t v) {
  // Higher bits are dropped so that they cannot spill into the bits of the other axes. Each step
  // below then moves the upper half of every group of bits up: 5 (bits 0 and 2) becomes 65 (bits 0
  // and 6).
  v &= 0x1fffff;
  v = (v | v << 32) & 0x1f00000000ffffull;
  v = (v | v << 16) & 0x1f0000ff0000ffull;
  v = (v | v << 8) & 0x100f00f00f00f00full;
  v = (v | v << 4) & 0x10c30c30c30c30c3ull;
  v = (v | v << 2) & 0x1249249249249249ull;
  return v;
}

bool IsPairBefore(const vkr_CEngJobsKeyedPair& a, const vkr_CEngJobsKeyedPair& b) {
  // An entry is expected to carry the same key in every pair, so equal addresses settle the first
  // half without comparing ten floats.
  if (a.m_First.m_Entry != b.m_First.m_Entry) return IsKeyBefore(a.m_First, b.m_First);
  return IsKeyBefore(a.m_Second, b.m_Second);
}

}  // namespace

vkr_CEngJobsBoxKey MakeKey(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                           const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) {
  return {{Pos.x, Pos.y, Pos.z, Rot.x, Rot.y, Rot.z, Rot.w, Ext.x, Ext.y, Ext.z}, Entry};
}

vkr_CEngJobsBoxKey ReadKey(vkr_CEngSpaceEntry* Entry) {
  vkr_CUtilVec3<float> Pos, Ext;
  vkr_CUtilQuat<float> Rot;
  Entry->GetBox(Pos, Rot, Ext);
  return MakeKey(Entry, Pos, Rot, Ext);
}

bool IsKeyBefore(const vkr_CEngJobsBoxKey& a, const vkr_CEngJobsBoxKey& b) {
  for (int i = 0; i < 10; ++i) {
    // Components must not be NaN, which differs from everything yet is never less, and would break
    // the strict order std::sort needs.
    if (a.m_Comp[i] != b.m_Comp[i]) return a.m_Comp[i] < b.m_Comp[i];
  }
  // std::less orders unrelated pointers consistently, which the built-in < does not promise.
  return std::less<const void*>()(a.m_Entry, b.m_Entry);
}

std::vector<vkr_CEngJobsGatheredEntry> GatherEntries(const vkr_CEngSpace& Space) {
  std::vector<vkr_CEngJobsGatheredEntry> Items;
  vkr_CEngJobsGatherJob Gather(Items);
  Space.Enum(&Gather);
  return Items;
}

std::uint64_t CalcCurveKey(const vkr_eng_jobs_geom::Vec& Point, const vkr_eng_jobs_geom::Vec& Lo,
                           double Size) {
  // Just below 2^21, so that the far corner still has 21 bits.
  const double Scale = 0x1p21 * (1 - 0x1p-40) / std::max(Size, 1e-300);
  // Point must not lie below Lo, as a negative value has no defined conversion to unsigned. With
  // Lo 0 and Size 8, x = 8 gives 2097151, the largest 21-bit value. With Size 0 the floor of
  // 1e-300 keeps Scale finite, and q is 0.
  const vkr_eng_jobs_geom::Vec q = (Point - Lo) * Scale;
  return SpreadBits(std::uint64_t(q.x)) | SpreadBits(std::uint64_t(q.y)) << 1 |
         SpreadBits(std::uint64_t(q.z)) << 2;
}

void CollectPairs(std::vector<vkr_CEngJobsPair>& Pairs, std::size_t Count, unsigned ThreadCount,
                  const std::function<void(std::vector<vkr_CEngJobsKeyedPair>& Found,
                                           std::size_t Begin, std::size_t End)>& Body) {
  // hardware_concurrency may return 0 when the count is unknown; one list is then still made.
  std::vector<std::vector<vkr_CEngJobsKeyedPair>> PerWorker(
      ThreadCount == 0 ? std::max(1u, std::thread::hardware_concurrency()) : ThreadCount);
  vkr_EngJobsParallelFor(Count, static_cast<unsigned>(PerWorker.size()),
                         [&](unsigned Worker, std::size_t Begin, std::size_t End) {
                           // Found is picked by worker index, so no lock is needed as long as no
                           // two threads share an index.
                           Body(PerWorker[Worker], Begin, End);
                         });
  std::vector<vkr_CEngJobsKeyedPair> All;
  for (std::vector<vkr_CEngJobsKeyedPair>& Part : PerWorker) {
    All.insert(All.end(), Part.begin(), Part.end());
    // Swapping with an empty vector frees the memory at once, where clear would keep the capacity.
    std::vector<vkr_CEngJobsKeyedPair>().swap(Part);
  }
  // Which worker found a pair depends on scheduling; sorting removes that from the result.
  // Duplicates are kept, so a pair added twice appears twice.
  std::sort(All.begin(), All.end(), IsPairBefore);
  Pairs.clear();
  Pairs.reserve(All.size());
  for (const vkr_CEngJobsKeyedPair& P : All) {
    Pairs.push_back({P.m_First.m_Entry, P.m_Second.m_Entry});
  }
}

}  // namespace vkr_eng_jobs_pairs
