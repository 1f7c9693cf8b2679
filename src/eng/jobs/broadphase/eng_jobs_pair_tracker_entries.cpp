// The pair tracker's entries: adding, placing, taking out and removing them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "eng_jobs_pair_tracker_impl.h"

using vkr_eng_jobs_tracker::Handle;
using vkr_eng_jobs_tracker::Vec3f;

namespace {

bool IsInverted(const Vec3f& Min, const Vec3f& Max) {
  return Min.x > Max.x || Min.y > Max.y || Min.z > Max.z;
}

bool Contains(const Vec3f& OuterMin, const Vec3f& OuterMax, const Vec3f& Min, const Vec3f& Max) {
  return OuterMin.x <= Min.x && OuterMin.y <= Min.y && OuterMin.z <= Min.z && Max.x <= OuterMax.x &&
         Max.y <= OuterMax.y && Max.z <= OuterMax.z;
}

// The float at or below v, and at or above it; beyond the float range the
// largest float of that sign, so that the bounds of a finite box stay finite
// (every finite box the pair test meets lies within them all the same).
float RoundDown(double v) {
  if (v >= static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (v <= -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  const float f = static_cast<float>(v);
  return static_cast<double>(f) > v ? std::nextafter(f, -HUGE_VALF) : f;
}

float RoundUp(double v) {
  if (v >= static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (v <= -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  const float f = static_cast<float>(v);
  return static_cast<double>(f) < v ? std::nextafter(f, HUGE_VALF) : f;
}

// A corner moved by d, clamped to the float range (a margin may be as large
// as any finite float).
Vec3f Shift(const Vec3f& p, float d) {
  const auto Clamp = [](float v) { return std::fmax(-FLT_MAX, std::fmin(FLT_MAX, v)); };
  return Vec3f(Clamp(p.x + d), Clamp(p.y + d), Clamp(p.z + d));
}

bool IsSameBox(const vkr_CEngJobsBox& A, const vkr_CEngJobsBox& B) {
  return std::memcmp(&A, &B, sizeof(vkr_CEngJobsBox)) == 0;
}

bool IsSameBounds(const Vec3f& MinA, const Vec3f& MaxA, const Vec3f& MinB, const Vec3f& MaxB) {
  return std::memcmp(&MinA, &MinB, sizeof(Vec3f)) == 0 &&
         std::memcmp(&MaxA, &MaxB, sizeof(Vec3f)) == 0;
}

// Float bounds enclosing an oriented box, widened by a millionth of its size
// and of its distance from the origin, so that rounding in the exact test
// never accepts a pair whose bounds the space query rejected.
void CalcOrientedBounds(Vec3f& Min, Vec3f& Max, const vkr_CEngJobsBox& Box) {
  const vkr_CUtilVec3<double> Half = CompAbs(Box.m_Axis[0]) * Box.m_Half.x +
                                     CompAbs(Box.m_Axis[1]) * Box.m_Half.y +
                                     CompAbs(Box.m_Axis[2]) * Box.m_Half.z;
  const vkr_CUtilVec3<double> Wide = Half + (Half + CompAbs(Box.m_Cen)) * 1e-6;
  const vkr_CUtilVec3<double> Lo = Box.m_Cen - Wide, Hi = Box.m_Cen + Wide;
  Min = Vec3f(RoundDown(Lo.x), RoundDown(Lo.y), RoundDown(Lo.z));
  Max = Vec3f(RoundUp(Hi.x), RoundUp(Hi.y), RoundUp(Hi.z));
}

}  // namespace

vkr_CEngJobsPairTrackerImpl::vkr_CEngJobsPairTrackerImpl(
    vkr_CEngSpace& Space, const vkr_CEngJobsPairTrackerOptions& Options)
    : m_Space(Space), m_Options(Options) {
  if (!(m_Options.m_Margin >= 0.0f) || !std::isfinite(m_Options.m_Margin)) {
    m_Options.m_Margin = 0.0f;
  }
}

bool vkr_CEngJobsPairTrackerImpl::IsEntry(Handle H) const {
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(H);
  return Index < m_Recs.size() && m_Recs[Index].m_Kind != vkr_EEngJobsTrackerKind::kFree &&
         H == HandleOf(Index);
}

Handle vkr_CEngJobsPairTrackerImpl::FindHandle(const vkr_CEngSpaceEntry* Entry) const {
  const std::uintptr_t Tag = Entry->GetTag();
  if (Tag >= m_Recs.size()) return vkr_EngJobsTrackerNoHandle;
  const auto Index = static_cast<std::uint32_t>(Tag);
  return m_Recs[Index].m_Entry.Get() == Entry ? HandleOf(Index) : vkr_EngJobsTrackerNoHandle;
}

vkr_CEngJobsPairTrackerImpl::Handle vkr_CEngJobsPairTrackerImpl::AddEntry(std::uint32_t Id,
                                                                          std::uint32_t Group,
                                                                          std::uint32_t Mask) {
  Handle H;
  try {
    if (m_Free.empty()) {
      if (m_Recs.size() >= vkr_eng_jobs_tracker::kMaxRecords) return vkr_EngJobsTrackerNoHandle;
      vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = m_Space.CreateEntry();
      if (!Entry) return vkr_EngJobsTrackerNoHandle;
      vkr_eng_jobs_tracker::ReserveFor(m_Free, m_Recs.size() + 1);
      vkr_eng_jobs_tracker::ReserveFor(m_Changed, m_Recs.size() + 1);
      vkr_eng_jobs_tracker::ReserveFor(m_Stale, m_Recs.size() + 1);
      if (!m_Boxes.empty()) {
        vkr_eng_jobs_tracker::ReserveFor(m_Boxes, m_Recs.size() + 1);
        m_Boxes.resize(m_Recs.size() + 1);
      }
      if (!m_Options.m_PairsOnFatBoxes) {
        vkr_eng_jobs_tracker::ReserveFor(m_Bounds, m_Recs.size() + 1);
        m_Bounds.resize(m_Recs.size() + 1);
      }
      m_Recs.Grow();
      H = static_cast<Handle>(m_Recs.size() - 1);
      Entry->SetTag(H);
      m_Recs[H].m_Entry = Entry;
    } else {
      H = m_Free.back();
      m_Free.pop_back();
    }
  } catch (const std::bad_alloc&) {
    return vkr_EngJobsTrackerNoHandle;
  }
  vkr_CEngJobsTrackerRec& R = m_Recs[H];
  R.m_Id = Id;
  R.m_Group = Group;
  R.m_Mask = Mask;
  R.m_Kind = vkr_EEngJobsTrackerKind::kOut;
  ++m_EntryCount;
  return HandleOf(H);
}

void vkr_CEngJobsPairTrackerImpl::RemoveEntry(Handle H) {
  if (!IsEntry(H)) return;
  vkr_CEngJobsTrackerRec& R = m_Recs[H];
  // Reserving first keeps a failed removal from losing pairs half way.
  vkr_eng_jobs_tracker::ReservePairs(m_RemovedPairs, m_RemovedPairs.size() + R.m_PartnerCount);
  const Handle* Partners = m_Partners.GetList(R);
  for (std::uint32_t k = 0; k < R.m_PartnerCount; ++k) {
    const Handle O = Partners[k];
    vkr_CEngJobsTrackerRec& P = m_Recs[O];
    const bool RFirst = R.m_Id < P.m_Id || (R.m_Id == P.m_Id && H < O);
    m_RemovedPairs.push_back(RFirst ? vkr_CEngJobsTrackedPair{R.m_Id, P.m_Id, H, O}
                                    : vkr_CEngJobsTrackedPair{P.m_Id, R.m_Id, O, H});
    Handle* Other = m_Partners.GetList(P);
    Handle* OtherEnd = Other + P.m_PartnerCount;
    Handle* At = std::lower_bound(Other, OtherEnd, H);
    std::copy(At + 1, OtherEnd, At);
    --P.m_PartnerCount;
  }
  m_PairCount -= R.m_PartnerCount;
  m_Partners.Release(R);
  R.m_Entry->Extract();
  R.m_Kind = vkr_EEngJobsTrackerKind::kFree;
  MarkChanged(H);  // the sweep's order drops its record
  --m_EntryCount;
  // An index whose generations are used up is never handed out again, so
  // that no handle of the past ever names a later entry.
  if (R.m_Gen == vkr_eng_jobs_tracker::kLastGen) {
    R.m_Entry = nullptr;
    return;
  }
  ++R.m_Gen;
  m_Free.push_back(vkr_EngJobsTrackerIndex(H));  // never grows: reserved when the record was made
}

void vkr_CEngJobsPairTrackerImpl::PlaceBounds(Handle H, const vkr_CUtilVec3<float>& Min,
                                              const vkr_CUtilVec3<float>& Max) {
  if (!IsHeldAlready(H, Min, Max)) PlaceOtherBounds(H, Min, Max);
}

// Out of line, so that the check before it saves no registers and
// PlaceBounds stays a few instructions when nothing changes.
__attribute__((noinline)) void vkr_CEngJobsPairTrackerImpl::PlaceOtherBounds(Handle H,
                                                                             const Vec3f& Min,
                                                                             const Vec3f& Max) {
  if (!IsEntry(H)) return;
  if (!IsFinite(Min) || !IsFinite(Max) || IsInverted(Min, Max)) {
    TakeOut(H);
    return;
  }
  vkr_CEngJobsTrackerRec& R = m_Recs[H];
  const bool WasOut = R.m_Kind == vkr_EEngJobsTrackerKind::kOut;
  R.m_Kind = vkr_EEngJobsTrackerKind::kBounds;
  PlaceFat(H, WasOut, Min, Max);
}

bool vkr_CEngJobsPairTrackerImpl::IsHeldAlready(Handle H, const Vec3f& Min,
                                                const Vec3f& Max) const {
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(H);
  if (Index >= m_Recs.size()) return false;
  const vkr_CEngJobsTrackerRec& R = m_Recs[Index];
  if (R.m_Kind != vkr_EEngJobsTrackerKind::kBounds || H != HandleOf(Index)) return false;
  if (!m_Options.m_PairsOnFatBoxes) {
    const vkr_CEngJobsTrackerBoxBounds& B = m_Bounds[Index];
    return IsSameBounds(Min, Max, B.m_Min, B.m_Max);
  }
  // Bitwise and, not logical: one branch instead of nine on the path taken
  // for most entries of most frames.
  const Vec3f &Lo = R.m_FatMin, &Hi = R.m_FatMax;
  return (Lo.x <= Min.x) & (Lo.y <= Min.y) & (Lo.z <= Min.z) & (Min.x <= Max.x) & (Min.y <= Max.y) &
         (Min.z <= Max.z) & (Max.x <= Hi.x) & (Max.y <= Hi.y) & (Max.z <= Hi.z);
}

void vkr_CEngJobsPairTrackerImpl::PlaceBox(Handle H, const vkr_CUtilVec3<float>& Pos,
                                           const vkr_CUtilQuat<float>& Rot,
                                           const vkr_CUtilVec3<float>& Ext) {
  if (!IsEntry(H)) return;
  if (!IsFinite(Pos) || !IsFinite(Rot) || !IsFinite(Ext)) {
    TakeOut(H);
    return;
  }
  if (m_Boxes.size() < m_Recs.size())
    m_Boxes.resize(m_Recs.size());  // once: then AddEntry grows it
  vkr_CEngJobsTrackerRec& R = m_Recs[H];
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(H);
  const vkr_CEngJobsBox Box = vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext);
  if (R.m_Kind == vkr_EEngJobsTrackerKind::kOriented && IsSameBox(Box, m_Boxes[Index])) return;
  const bool WasOut = R.m_Kind == vkr_EEngJobsTrackerKind::kOut;
  R.m_Kind = vkr_EEngJobsTrackerKind::kOriented;
  m_Boxes[Index] = Box;
  Vec3f Min, Max;
  CalcOrientedBounds(Min, Max, Box);
  PlaceFat(H, WasOut, Min, Max);
}

void vkr_CEngJobsPairTrackerImpl::PlaceFat(Handle H, bool WasOut, const Vec3f& Min,
                                           const Vec3f& Max) {
  vkr_CEngJobsTrackerRec& R = m_Recs[H];
  if (!m_Options.m_PairsOnFatBoxes) m_Bounds[vkr_EngJobsTrackerIndex(H)] = {Min, Max};
  const bool Inside = !WasOut && Contains(R.m_FatMin, R.m_FatMax, Min, Max);
  if (!Inside) {
    // An entry placed anew, which may never move again, gets no margin.
    const float Margin = WasOut ? 0.0f : m_Options.m_Margin;
    R.m_FatMin = Shift(Min, -Margin);
    R.m_FatMax = Shift(Max, Margin);
    if (WasOut) {
      PlaceInSpace(R);
    } else if (!R.m_Stale) {
      R.m_Stale = 1;
      m_Stale.push_back(vkr_EngJobsTrackerIndex(H));  // never grows: reserved with the record
    }
  }
  // On fat boxes, pairs depend on the fat box alone.
  if (!Inside || !m_Options.m_PairsOnFatBoxes) MarkChanged(H);
}

void vkr_CEngJobsPairTrackerImpl::PlaceInSpace(vkr_CEngJobsTrackerRec& R) {
  R.m_Entry->AppointBounds(R.m_FatMin, R.m_FatMax);
  // Out of memory for its node, the space leaves the entry out; so do we.
  if (!R.m_Entry->IsInserted()) R.m_Kind = vkr_EEngJobsTrackerKind::kOut;
}

void vkr_CEngJobsPairTrackerImpl::SyncSpace() { SyncStale(m_Stale.size()); }

void vkr_CEngJobsPairTrackerImpl::SyncStale(std::size_t Count) {
  for (; Count > 0 && !m_Stale.empty(); --Count) {
    const std::uint32_t Index = m_Stale.back();
    m_Stale.pop_back();
    vkr_CEngJobsTrackerRec& R = m_Recs[Index];
    R.m_Stale = 0;
    if (!R.IsPlaced()) continue;
    PlaceInSpace(R);
    if (!R.IsPlaced()) MarkChanged(HandleOf(Index));
  }
}

void vkr_CEngJobsPairTrackerImpl::GetSweepBox(Vec3f& Min, Vec3f& Max, Handle H) const {
  if (m_Options.m_PairsOnFatBoxes) {
    Min = m_Recs[H].m_FatMin;
    Max = m_Recs[H].m_FatMax;
    return;
  }
  const vkr_CEngJobsTrackerBoxBounds& B = m_Bounds[vkr_EngJobsTrackerIndex(H)];
  Min = B.m_Min;
  Max = B.m_Max;
}

void vkr_CEngJobsPairTrackerImpl::TakeOut(Handle H) {
  if (!IsEntry(H)) return;
  vkr_CEngJobsTrackerRec& R = m_Recs[H];
  if (R.m_Kind == vkr_EEngJobsTrackerKind::kOut) return;
  R.m_Kind = vkr_EEngJobsTrackerKind::kOut;
  R.m_Entry->Extract();
  MarkChanged(H);
}

void vkr_CEngJobsPairTrackerImpl::Refilter(Handle H, std::uint32_t Group, std::uint32_t Mask) {
  if (!IsEntry(H)) return;
  vkr_CEngJobsTrackerRec& R = m_Recs[H];
  R.m_Group = Group;
  R.m_Mask = Mask;
  MarkChanged(H);
}

void vkr_CEngJobsPairTrackerImpl::MarkChanged(Handle H) {
  vkr_CEngJobsTrackerRec& R = m_Recs[H];
  if (R.m_Changed) return;
  R.m_Changed = true;
  m_Changed.push_back(
      vkr_EngJobsTrackerIndex(H));  // never grows: reserved when the record was made
}
