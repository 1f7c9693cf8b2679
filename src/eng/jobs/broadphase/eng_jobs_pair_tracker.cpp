// The pair tracker's calls, each passed to its records
// (vkr_CEngJobsPairTrackerImpl), and the bytes it holds, part by part.
#include "eng_jobs_pair_tracker_impl.h"
#include "velkor/eng_interf/space_bounds.h"

using vkr_eng_jobs_tracker::Handle;
using vkr_eng_jobs_tracker::Vec3f;

vkr_CEngJobsTaskHost::~vkr_CEngJobsTaskHost() = default;

vkr_CEngJobsPairTracker::vkr_CEngJobsPairTracker(vkr_CEngSpace& Space,
                                                 const vkr_CEngJobsPairTrackerOptions& Options)
    : m_Impl(new vkr_CEngJobsPairTrackerImpl(Space, Options)) {}

vkr_CEngJobsPairTracker::~vkr_CEngJobsPairTracker() {
  // H runs over bare record indices, free and out records included. A record retired at its last
  // generation has given up its space entry, hence the null check.
  for (Handle H = 0; H < m_Impl->m_Recs.size(); ++H) {
    if (m_Impl->m_Recs[H].m_Entry) m_Impl->m_Recs[H].m_Entry->Extract();
  }
  delete m_Impl;
}

vkr_TEngJobsTrackerHandle vkr_CEngJobsPairTracker::AddEntry(std::uint32_t Id, std::uint32_t Group,
                                                            std::uint32_t Mask) {
  return m_Impl->AddEntry(Id, Group, Mask);
}

// The entry's pairs leave both partner lists and the pair count at once, but wait in
// m_RemovedPairs to be reported as ended.
void vkr_CEngJobsPairTracker::RemoveEntry(vkr_TEngJobsTrackerHandle Handle) {
  m_Impl->RemoveEntry(Handle);
}

// Bounds that are not finite, or inverted on some axis, take the entry out instead of placing it.
void vkr_CEngJobsPairTracker::PlaceBounds(vkr_TEngJobsTrackerHandle Handle,
                                          const vkr_CUtilVec3<float>& Min,
                                          const vkr_CUtilVec3<float>& Max) {
  m_Impl->PlaceBounds(Handle, Min, Max);
}

void vkr_CEngJobsPairTracker::PlaceBox(vkr_TEngJobsTrackerHandle Handle,
                                       const vkr_CUtilVec3<float>& Pos,
                                       const vkr_CUtilQuat<float>& Rot,
                                       const vkr_CUtilVec3<float>& Ext) {
  m_Impl->PlaceBox(Handle, Pos, Rot, Ext);
}

// The handle stays valid and the entry can be placed again. Its partner lists are not touched
// here, so its pairs stand until an Update handles the change.
void vkr_CEngJobsPairTracker::TakeOut(vkr_TEngJobsTrackerHandle Handle) { m_Impl->TakeOut(Handle); }

void vkr_CEngJobsPairTracker::Refilter(vkr_TEngJobsTrackerHandle Handle, std::uint32_t Group,
                                       std::uint32_t Mask) {
  m_Impl->Refilter(Handle, Group, Mask);
}

void vkr_CEngJobsPairTracker::Update() { m_Impl->Update(); }

// A moved entry's new fat box waits in m_Stale, so until this call the space may still hold the
// old one.
void vkr_CEngJobsPairTracker::SyncSpace() { m_Impl->SyncSpace(); }

// Stores the option alone: no record is marked changed and no pair is tested again here.
void vkr_CEngJobsPairTracker::SetPass(vkr_EEngJobsPairPass Pass) {
  m_Impl->m_Options.m_Pass = Pass;
}

// The entry's tag is read straight away, so Entry must not be null.
vkr_TEngJobsTrackerHandle vkr_CEngJobsPairTracker::FindHandle(
    const vkr_CEngSpaceEntry* Entry) const {
  return m_Impl->FindHandle(Entry);
}

const std::vector<vkr_CEngJobsTrackedPair>& vkr_CEngJobsPairTracker::GetBegun() const {
  return m_Impl->m_Begun;
}

const std::vector<vkr_CEngJobsTrackedPair>& vkr_CEngJobsPairTracker::GetEnded() const {
  return m_Impl->m_Ended;
}

vkr_CEngJobsPartnerList vkr_CEngJobsPairTracker::GetPartners(
    vkr_TEngJobsTrackerHandle Handle) const {
  // A stale handle gets an empty range. Otherwise the range points into the partner pool, not at a
  // copy: with partners 3, 7 and 9, removing 7 shifts 9 down and leaves a count of two, while a
  // range taken earlier still spans three.
  if (!m_Impl->IsEntry(Handle)) return {nullptr, nullptr};
  const vkr_CEngJobsTrackerRec& R = m_Impl->m_Recs[Handle];
  const vkr_TEngJobsTrackerHandle* List = m_Impl->m_Partners.GetList(R);
  return {List, List + R.m_PartnerCount};
}

std::size_t vkr_CEngJobsPairTracker::GetPairCnt() const { return m_Impl->m_PairCount; }

std::size_t vkr_CEngJobsPairTracker::GetEntryCnt() const { return m_Impl->m_EntryCount; }

// AddEntry accepts 0 as an Id, so 0 alone does not tell a stale handle from an entry.
std::uint32_t vkr_CEngJobsPairTracker::GetId(vkr_TEngJobsTrackerHandle Handle) const {
  return m_Impl->IsEntry(Handle) ? m_Impl->m_Recs[Handle].m_Id : 0;
}

bool vkr_CEngJobsPairTracker::IsPlaced(vkr_TEngJobsTrackerHandle Handle) const {
  return m_Impl->IsEntry(Handle) && m_Impl->m_Recs[Handle].m_Kind != vkr_EEngJobsTrackerKind::kOut;
}

void vkr_CEngJobsPairTracker::GetFatBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                                           vkr_TEngJobsTrackerHandle Handle) const {
  if (!IsPlaced(Handle)) {
    Min = Vec3f(vkr_EngSpaceEmptyBound);
    Max = Vec3f(-vkr_EngSpaceEmptyBound);
    return;
  }
  // With a margin of 0.5, an entry first placed at 0..1 has the fat box 0..1; moved to 2..3 it
  // leaves that box and gets 1.5..3.5, which a move to 2.2..3.2 keeps.
  Min = m_Impl->m_Recs[Handle].m_FatMin;
  Max = m_Impl->m_Recs[Handle].m_FatMax;
}

std::size_t vkr_CEngJobsPairTracker::CountBytes() const { return m_Impl->CountBytes(); }

vkr_CEngJobsTrackerBytes vkr_CEngJobsPairTracker::CountBytesByPart() const {
  return m_Impl->CountBytesByPart();
}

vkr_CEngJobsTrackerBytes vkr_CEngJobsPairTrackerImpl::CountBytesByPart() const {
  vkr_CEngJobsTrackerBytes Parts;
  Parts.m_Records = m_Recs.CountBytes();
  Parts.m_Partners = m_Partners.CountBytes();
  Parts.m_Boxes = m_Boxes.capacity() * sizeof(vkr_CEngJobsBox) +
                  m_Bounds.capacity() * sizeof(vkr_CEngJobsTrackerBoxBounds);
  // Capacities count, not sizes: AddEntry reserves all three lists for every record, so 1000
  // records hold at least 12000 bytes here even when the lists are empty.
  Parts.m_Lists =
      (m_Free.capacity() + m_Changed.capacity() + m_Stale.capacity()) * sizeof(std::uint32_t);
  Parts.m_Sweep =
      (m_Sweep.capacity() + m_SweepNew.capacity()) * sizeof(vkr_CEngJobsTrackerSweepItem) +
      (m_SweepLanes.capacity() + m_SweepMovedLanes.capacity()) * sizeof(float) +
      (m_SweepPlaces.capacity() + m_SweepMovedPlaces.capacity() + m_SweepAt.capacity()) *
          sizeof(std::uint32_t);
  Parts.m_Pairs = (m_Begun.capacity() + m_Ended.capacity() + m_RemovedPairs.capacity()) *
                  sizeof(vkr_CEngJobsTrackedPair);
  // The first two terms cover the Worker and FoundRange objects themselves; CountFoundBytes adds
  // the buffers the workers own.
  Parts.m_Found = m_Workers.capacity() * sizeof(Worker) + m_Ranges.capacity() * sizeof(FoundRange) +
                  CountFoundBytes();
  return Parts;
}

std::size_t vkr_CEngJobsPairTrackerImpl::CountBytes() const {
  const vkr_CEngJobsTrackerBytes P = CountBytesByPart();
  // A part added to vkr_CEngJobsTrackerBytes must be added to this sum too, or the total falls
  // short of the parts.
  return P.m_Records + P.m_Partners + P.m_Boxes + P.m_Lists + P.m_Sweep + P.m_Pairs + P.m_Found;
}

std::size_t vkr_CEngJobsPairTrackerImpl::CountFoundBytes() const {
  std::size_t Bytes = m_SweepFound.capacity() * sizeof(vkr_CEngJobsTrackerSweepPair);
  for (const Worker& W : m_Workers) {
    Bytes += W.m_Found.capacity() * sizeof(Handle) + W.m_Hits.capacity() * sizeof(Hit);
  }
  return Bytes;
}
