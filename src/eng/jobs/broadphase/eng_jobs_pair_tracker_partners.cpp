// The partner pool: growing, packing and freeing the runs of partner lists.
#include "eng_jobs_pair_tracker_partners.h"

#include <algorithm>

namespace {

// The room of a list that must grow to hold Count: half as much again as it
// had, so that a list growing one by one moves seldom, but no more than
// Count when it had none (a fresh list is often its final size).
std::size_t CalcNewRoom(const vkr_CEngJobsTrackerRec& R, std::size_t Count) {
  if (R.m_PartnerRoom == 0) return Count;
  return std::max<std::size_t>(Count, R.m_PartnerRoom + R.m_PartnerRoom / 2 + 2);
}

}  // namespace

std::size_t vkr_CEngJobsTrackerPartnerPool::CalcGrowth(const vkr_CEngJobsTrackerRec& R,
                                                       std::size_t Count) {
  return Count <= R.m_PartnerRoom ? 0 : CalcNewRoom(R, Count) + 1;
}

void vkr_CEngJobsTrackerPartnerPool::MakeRoom(vkr_CEngJobsTrackerRecStore& Recs,
                                              std::size_t Slots) {
  if (m_Slots.size() - m_End >= Slots) return;
  const std::size_t Need = m_Live + Slots;
  if (8 * Need <= 7 * m_Slots.size()) {
    PackInto(Recs, m_Slots.data());
    return;
  }
  std::vector<Handle> Larger(Need + Need / 2);
  PackInto(Recs, Larger.data());
  m_Slots.swap(Larger);
}

void vkr_CEngJobsTrackerPartnerPool::PackInto(vkr_CEngJobsTrackerRecStore& Recs, Handle* Into) {
  std::size_t To = 0;
  for (std::size_t From = 0; From < m_End;) {
    const Handle Owner = m_Slots[From];
    if (Owner == vkr_EngJobsTrackerNoHandle) {
      From += m_Slots[From + 1] + 1;
      continue;
    }
    vkr_CEngJobsTrackerRec& R = Recs[Owner];
    // Runs only move towards the front, so copying forward is safe in place.
    std::copy(m_Slots.begin() + static_cast<std::ptrdiff_t>(From),
              m_Slots.begin() + static_cast<std::ptrdiff_t>(From + 1 + R.m_PartnerCount),
              Into + To);
    R.m_PartnerAt = static_cast<std::uint32_t>(To + 1);
    To += R.m_PartnerRoom + 1;
    From += R.m_PartnerRoom + 1;
  }
  m_End = To;
}

void vkr_CEngJobsTrackerPartnerPool::Fit(vkr_CEngJobsTrackerRecStore& Recs, Handle H,
                                         std::size_t Count) {
  vkr_CEngJobsTrackerRec& R = Recs[H];
  if (Count <= R.m_PartnerRoom) return;
  const std::size_t Room = CalcNewRoom(R, Count);
  m_Slots[m_End] = H;
  const Handle* Old = GetList(R);
  std::copy(Old, Old + R.m_PartnerCount, m_Slots.begin() + static_cast<std::ptrdiff_t>(m_End + 1));
  if (R.m_PartnerRoom) MakeHole(R);
  R.m_PartnerAt = static_cast<std::uint32_t>(m_End + 1);
  R.m_PartnerRoom = static_cast<std::uint32_t>(Room);
  m_End += Room + 1;
  m_Live += Room + 1;
}

void vkr_CEngJobsTrackerPartnerPool::Release(vkr_CEngJobsTrackerRec& R) {
  if (R.m_PartnerRoom) MakeHole(R);
  R.m_PartnerRoom = 0;
  R.m_PartnerCount = 0;
}

void vkr_CEngJobsTrackerPartnerPool::MakeHole(const vkr_CEngJobsTrackerRec& R) {
  m_Slots[R.m_PartnerAt - 1] = vkr_EngJobsTrackerNoHandle;
  m_Slots[R.m_PartnerAt] = R.m_PartnerRoom;
  m_Live -= R.m_PartnerRoom + 1;
}
