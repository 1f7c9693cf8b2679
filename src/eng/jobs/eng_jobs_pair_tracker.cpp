// The pair tracker's entries: adding, placing, taking out and removing them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "eng_jobs_pair_tracker_impl.h"
#include "velkor/eng_interf/space_bounds.h"

using vkr_eng_jobs_tracker::Handle;
using vkr_eng_jobs_tracker::Kind;
using vkr_eng_jobs_tracker::Rec;
using vkr_eng_jobs_tracker::Vec3f;

namespace vkr_eng_jobs_tracker {

// Holds the entries of a pair tracker: their records, the pool of their partner lists, and the
// boxes they were last placed with. Placing an entry stores its exact bounds or a fat box widened
// by a margin, and small moves inside the fat box leave the space untouched. Work is deferred
// through two lists of record indices, m_Changed for entries whose pairs may differ and m_Stale
// for fat boxes the space has not received yet. Both get their room when a record is made, so
// marking an entry cannot fail. The public class at the end forwards to the implementation.
void RecStore::Grow() {
  if (m_Size == m_Blocks.size() * kBlock) {
    // Reserving first means emplace_back cannot throw once the new block exists, which would leak
    // it. Only the block pointers move on growth, so references to records stay valid.
    ReserveFor(m_Blocks, m_Blocks.size() + 1);
    m_Blocks.emplace_back(new Rec[kBlock]);
  }
  ++m_Size;
}

// Counts whole blocks, including the records in the last one that are not used yet.
std::size_t RecStore::CountBytes() const {
  return m_Blocks.capacity() * sizeof(m_Blocks[0]) + m_Blocks.size() * kBlock * sizeof(Rec);
}

namespace {

// The room of a list that must grow to hold Count: half as much again as it
// had, so that a list growing one by one moves seldom, but no more than
// Count when it had none (a fresh list is often its final size).
std::size_t CalcNewRoom(const Rec& R, std::size_t Count) {
  // From no room, a Count of 3 gives 3; from a room of 4, a Count of 5 gives max(5, 4 + 2 + 2) =
  // 8.
  if (R.m_PartnerRoom == 0) return Count;
  return std::max<std::size_t>(Count, R.m_PartnerRoom + R.m_PartnerRoom / 2 + 2);
}

}  // namespace

// The slots Fit will use up for this list, the extra one being the header that names the owner.
// Zero means the list stays where it is.
std::size_t PartnerPool::CalcGrowth(const Rec& R, std::size_t Count) {
  return Count <= R.m_PartnerRoom ? 0 : CalcNewRoom(R, Count) + 1;
}

// Must run before Fit, for the sum of the CalcGrowth results, since Fit writes at m_End without
// checking. It may move every list, so pointers from GetList do not survive it.
void PartnerPool::MakeRoom(RecStore& Recs, std::size_t Slots) {
  if (m_Slots.size() - m_End >= Slots) return;
  const std::size_t Need = m_Live + Slots;
  // Packing in place is chosen only if an eighth of the slots stays free afterwards. With 80
  // slots, a need of 70 packs (560 <= 560), while 71 allocates 71 + 35 = 106.
  if (8 * Need <= 7 * m_Slots.size()) {
    PackInto(Recs, m_Slots.data());
    return;
  }
  // Allocated before any record is touched, so running out of memory here leaves the lists as they
  // were.
  std::vector<Handle> Larger(Need + Need / 2);
  PackInto(Recs, Larger.data());
  m_Slots.swap(Larger);
}

// Walks the runs from the front; each is a header slot followed by the list's room. A live header
// holds its owner's handle, through which the record learns its new place.
void PartnerPool::PackInto(RecStore& Recs, Handle* Into) {
  std::size_t To = 0;
  for (std::size_t From = 0; From < m_End;) {
    const Handle Owner = m_Slots[From];
    if (Owner == vkr_EngJobsTrackerNoHandle) {
      // A hole keeps its room in the slot after its header, so the walk can step over it.
      From += m_Slots[From + 1] + 1;
      continue;
    }
    Rec& R = Recs[Owner];
    // Runs only move towards the front, so copying forward is safe in place.
    std::copy(m_Slots.begin() + static_cast<std::ptrdiff_t>(From),
              m_Slots.begin() + static_cast<std::ptrdiff_t>(From + 1 + R.m_PartnerCount),
              Into + To);
    // m_PartnerAt names the first partner, one past the header, and MakeHole relies on that.
    R.m_PartnerAt = static_cast<std::uint32_t>(To + 1);
    // The whole room is kept, though only the header and the partners in use were copied.
    To += R.m_PartnerRoom + 1;
    From += R.m_PartnerRoom + 1;
  }
  m_End = To;
}

// Moves the list to a new run at m_End when its room is too small. Only the room grows;
// m_PartnerCount is left for the caller to raise.
void PartnerPool::Fit(RecStore& Recs, Handle H, std::size_t Count) {
  Rec& R = Recs[H];
  if (Count <= R.m_PartnerRoom) return;
  const std::size_t Room = CalcNewRoom(R, Count);
  m_Slots[m_End] = H;
  const Handle* Old = GetList(R);
  std::copy(Old, Old + R.m_PartnerCount, m_Slots.begin() + static_cast<std::ptrdiff_t>(m_End + 1));
  // Has to come after the copy, because the hole's room overwrites the first partner, and before
  // the record is updated, because MakeHole reads the old place and room.
  if (R.m_PartnerRoom) MakeHole(R);
  R.m_PartnerAt = static_cast<std::uint32_t>(m_End + 1);
  R.m_PartnerRoom = static_cast<std::uint32_t>(Room);
  m_End += Room + 1;
  m_Live += Room + 1;
}

void PartnerPool::Release(Rec& R) {
  if (R.m_PartnerRoom) MakeHole(R);
  R.m_PartnerRoom = 0;
  R.m_PartnerCount = 0;
}

// A run has room for at least one partner, so the slot after the header exists to take the room.
void PartnerPool::MakeHole(const Rec& R) {
  m_Slots[R.m_PartnerAt - 1] = vkr_EngJobsTrackerNoHandle;
  m_Slots[R.m_PartnerAt] = R.m_PartnerRoom;
  m_Live -= R.m_PartnerRoom + 1;
}

}  // namespace vkr_eng_jobs_tracker

namespace {

// A flat box, with Min equal to Max, is not inverted. NaN compares false here, so callers check
// IsFinite first.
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
  // Returning early also avoids converting a double beyond the float range, which is undefined.
  if (v >= static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (v <= -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  const float f = static_cast<float>(v);
  // The conversion rounds to nearest and may land above v: 0.1 becomes about 0.1000000015, so the
  // next float down, about 0.099999994, is returned.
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
  // The sum may overflow to infinity, which the clamp turns back into the largest float of that
  // sign.
  const auto Clamp = [](float v) { return std::fmax(-FLT_MAX, std::fmin(FLT_MAX, v)); };
  return Vec3f(Clamp(p.x + d), Clamp(p.y + d), Clamp(p.z + d));
}

bool IsSameBox(const vkr_CEngJobsBox& A, const vkr_CEngJobsBox& B) {
  // Compares bits, so 0.0 and -0.0 count as different; that costs only a repeated placement.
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
  // The reach along a world axis is the sum of each half extent times the size of its axis's
  // component there.
  const vkr_CUtilVec3<double> Half = CompAbs(Box.m_Axis[0]) * Box.m_Half.x +
                                     CompAbs(Box.m_Axis[1]) * Box.m_Half.y +
                                     CompAbs(Box.m_Axis[2]) * Box.m_Half.z;
  // With a reach of 2 and a centre at 100, the widening is 102 * 1e-6, giving 2.000102.
  const vkr_CUtilVec3<double> Wide = Half + (Half + CompAbs(Box.m_Cen)) * 1e-6;
  const vkr_CUtilVec3<double> Lo = Box.m_Cen - Wide, Hi = Box.m_Cen + Wide;
  Min = Vec3f(RoundDown(Lo.x), RoundDown(Lo.y), RoundDown(Lo.z));
  Max = Vec3f(RoundUp(Hi.x), RoundUp(Hi.y), RoundUp(Hi.z));
}

}  // namespace

vkr_CEngJobsPairTrackerImpl::vkr_CEngJobsPairTrackerImpl(
    vkr_CEngSpace& Space, const vkr_CEngJobsPairTrackerOptions& Options)
    : m_Space(Space), m_Options(Options) {
  // A negative, NaN or infinite margin becomes zero, so PlaceFat can widen boxes without checking
  // it.
  if (!(m_Options.m_Margin >= 0.0f) || !std::isfinite(m_Options.m_Margin)) {
    m_Options.m_Margin = 0.0f;
  }
}

// A handle carries an index and a generation. Comparing it with HandleOf rejects handles of
// removed entries, even after their index has been handed out again.
bool vkr_CEngJobsPairTrackerImpl::IsEntry(Handle H) const {
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(H);
  return Index < m_Recs.size() && m_Recs[Index].m_Kind != Kind::kFree && H == HandleOf(Index);
}

Handle vkr_CEngJobsPairTrackerImpl::FindHandle(const vkr_CEngSpaceEntry* Entry) const {
  const std::uintptr_t Tag = Entry->GetTag();
  // The tag may belong to an entry of someone else's, so it is only a hint: the range is checked
  // here and the pointer itself below.
  if (Tag >= m_Recs.size()) return vkr_EngJobsTrackerNoHandle;
  const auto Index = static_cast<std::uint32_t>(Tag);
  return m_Recs[Index].m_Entry.Get() == Entry ? HandleOf(Index) : vkr_EngJobsTrackerNoHandle;
}

vkr_CEngJobsPairTrackerImpl::Handle vkr_CEngJobsPairTrackerImpl::AddEntry(std::uint32_t Id,
                                                                          std::uint32_t Group,
                                                                          std::uint32_t Mask) {
  // Holds a bare index until the return, where HandleOf adds the record's generation.
  Handle H;
  try {
    if (m_Free.empty()) {
      if (m_Recs.size() >= vkr_eng_jobs_tracker::kMaxRecords) return vkr_EngJobsTrackerNoHandle;
      vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = m_Space.CreateEntry();
      if (!Entry) return vkr_EngJobsTrackerNoHandle;
      // These lists hold each index at most once, so one place per record lets later pushes go
      // without allocating. Anything that throws here does so before the record exists.
      vkr_eng_jobs_tracker::ReserveFor(m_Free, m_Recs.size() + 1);
      vkr_eng_jobs_tracker::ReserveFor(m_Changed, m_Recs.size() + 1);
      vkr_eng_jobs_tracker::ReserveFor(m_Stale, m_Recs.size() + 1);
      // Kept as long as the records only once PlaceBox has been used; trackers that never see an
      // oriented box pay nothing for it.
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
      // The tag is the record's index, which lets FindHandle go from a space entry to its record
      // without a search.
      Entry->SetTag(H);
      m_Recs[H].m_Entry = Entry;
    } else {
      // A freed record still has its space entry and tag, so reusing it allocates nothing.
      H = m_Free.back();
      m_Free.pop_back();
    }
  } catch (const std::bad_alloc&) {
    return vkr_EngJobsTrackerNoHandle;
  }
  Rec& R = m_Recs[H];
  R.m_Id = Id;
  R.m_Group = Group;
  R.m_Mask = Mask;
  // The entry is known but not in the space until one of the Place methods gives it bounds.
  R.m_Kind = Kind::kOut;
  ++m_EntryCount;
  return HandleOf(H);
}

// Takes the entry out of each partner's list at once and collects the lost pairs in
// m_RemovedPairs, because its own list, the record of them, is released here.
void vkr_CEngJobsPairTrackerImpl::RemoveEntry(Handle H) {
  if (!IsEntry(H)) return;
  Rec& R = m_Recs[H];
  // Reserving first keeps a failed removal from losing pairs half way.
  vkr_eng_jobs_tracker::ReservePairs(m_RemovedPairs, m_RemovedPairs.size() + R.m_PartnerCount);
  const Handle* Partners = m_Partners.GetList(R);
  for (std::uint32_t k = 0; k < R.m_PartnerCount; ++k) {
    const Handle O = Partners[k];
    Rec& P = m_Recs[O];
    // The lower Id comes first, and equal Ids are ordered by handle, so a pair reads the same
    // whichever of the two is removed: Ids 7 and 3 give 3, 7.
    const bool RFirst = R.m_Id < P.m_Id || (R.m_Id == P.m_Id && H < O);
    m_RemovedPairs.push_back(RFirst ? vkr_CEngJobsTrackedPair{R.m_Id, P.m_Id, H, O}
                                    : vkr_CEngJobsTrackedPair{P.m_Id, R.m_Id, O, H});
    Handle* Other = m_Partners.GetList(P);
    Handle* OtherEnd = Other + P.m_PartnerCount;
    // Partner lists are sorted by handle, and closing the gap by shifting keeps them so. The pair
    // is held by both sides, so H is in this list.
    Handle* At = std::lower_bound(Other, OtherEnd, H);
    std::copy(At + 1, OtherEnd, At);
    --P.m_PartnerCount;
  }
  m_PairCount -= R.m_PartnerCount;
  m_Partners.Release(R);
  R.m_Entry->Extract();
  R.m_Kind = Kind::kFree;
  MarkChanged(H);  // the sweep's order drops its record
  --m_EntryCount;
  // An index whose generations are used up is never handed out again, so
  // that no handle of the past ever names a later entry.
  if (R.m_Gen == vkr_eng_jobs_tracker::kLastGen) {
    R.m_Entry = nullptr;
    return;
  }
  // Makes the old handle fail IsEntry from now on, also once the index is reused.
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
  // Finiteness comes first, since IsInverted does not notice NaN. Unusable bounds take the entry
  // out of the space but keep it registered.
  if (!IsFinite(Min) || !IsFinite(Max) || IsInverted(Min, Max)) {
    TakeOut(H);
    return;
  }
  Rec& R = m_Recs[H];
  // Read before m_Kind is overwritten, because PlaceFat treats a first placement differently.
  const bool WasOut = R.m_Kind == Kind::kOut;
  R.m_Kind = Kind::kBounds;
  PlaceFat(H, WasOut, Min, Max);
}

// True when placing these bounds would change nothing. It does the work of IsEntry too, as a free
// record or an old generation fails the kind or handle test.
bool vkr_CEngJobsPairTrackerImpl::IsHeldAlready(Handle H, const Vec3f& Min,
                                                const Vec3f& Max) const {
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(H);
  if (Index >= m_Recs.size()) return false;
  const Rec& R = m_Recs[Index];
  if (R.m_Kind != Kind::kBounds || H != HandleOf(Index)) return false;
  if (!m_Options.m_PairsOnFatBoxes) {
    const vkr_eng_jobs_tracker::BoxBounds& B = m_Bounds[Index];
    // The stored bounds passed the checks when they were placed, so identical bits need no further
    // check.
    return IsSameBounds(Min, Max, B.m_Min, B.m_Max);
  }
  // Bitwise and, not logical: one branch instead of nine on the path taken
  // for most entries of most frames.
  const Vec3f &Lo = R.m_FatMin, &Hi = R.m_FatMax;
  // NaN fails these comparisons, infinities fall outside the finite fat box, and Min <= Max
  // excludes inverted bounds, so the checks in PlaceOtherBounds can be skipped.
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
  // Done before the record changes, so a failed allocation leaves the entry as it was.
  if (m_Boxes.size() < m_Recs.size())
    m_Boxes.resize(m_Recs.size());  // once: then AddEntry grows it
  Rec& R = m_Recs[H];
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(H);
  const vkr_CEngJobsBox Box = vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext);
  // The kind is tested first because m_Boxes may still hold a box from before the entry was taken
  // out or given plain bounds.
  if (R.m_Kind == Kind::kOriented && IsSameBox(Box, m_Boxes[Index])) return;
  const bool WasOut = R.m_Kind == Kind::kOut;
  R.m_Kind = Kind::kOriented;
  m_Boxes[Index] = Box;
  Vec3f Min, Max;
  CalcOrientedBounds(Min, Max, Box);
  PlaceFat(H, WasOut, Min, Max);
}

// Stores the bounds and renews the fat box only when they leave it. With a margin of 1, bounds
// 0..2 that leave their fat box get -1..3, and moving on to 0.5..2.5 stays inside.
void vkr_CEngJobsPairTrackerImpl::PlaceFat(Handle H, bool WasOut, const Vec3f& Min,
                                           const Vec3f& Max) {
  Rec& R = m_Recs[H];
  if (!m_Options.m_PairsOnFatBoxes) m_Bounds[vkr_EngJobsTrackerIndex(H)] = {Min, Max};
  const bool Inside = !WasOut && Contains(R.m_FatMin, R.m_FatMax, Min, Max);
  if (!Inside) {
    // An entry placed anew, which may never move again, gets no margin.
    const float Margin = WasOut ? 0.0f : m_Options.m_Margin;
    R.m_FatMin = Shift(Min, -Margin);
    R.m_FatMax = Shift(Max, Margin);
    if (WasOut) {
      // A first placement goes into the space at once. A later one is only queued, and the space
      // keeps the older fat box until SyncStale reaches the entry.
      PlaceInSpace(R);
    } else if (!R.m_Stale) {
      R.m_Stale = 1;
      m_Stale.push_back(vkr_EngJobsTrackerIndex(H));  // never grows: reserved with the record
    }
  }
  // On fat boxes, pairs depend on the fat box alone.
  if (!Inside || !m_Options.m_PairsOnFatBoxes) MarkChanged(H);
}

void vkr_CEngJobsPairTrackerImpl::PlaceInSpace(Rec& R) {
  R.m_Entry->AppointBounds(R.m_FatMin, R.m_FatMax);
  // Out of memory for its node, the space leaves the entry out; so do we.
  if (!R.m_Entry->IsInserted()) R.m_Kind = Kind::kOut;
}

void vkr_CEngJobsPairTrackerImpl::SyncSpace() { SyncStale(m_Stale.size()); }

// Hands up to Count queued fat boxes to the space, the latest queued first. Several moves of one
// entry cost a single update, made with its current fat box.
void vkr_CEngJobsPairTrackerImpl::SyncStale(std::size_t Count) {
  for (; Count > 0 && !m_Stale.empty(); --Count) {
    const std::uint32_t Index = m_Stale.back();
    m_Stale.pop_back();
    Rec& R = m_Recs[Index];
    // Cleared before the skip below, or an entry taken out in the meantime could never be queued
    // again.
    R.m_Stale = 0;
    if (!R.IsPlaced()) continue;
    PlaceInSpace(R);
    // The space had no memory for the entry and PlaceInSpace marked it out, so its pairs have to
    // be looked at again.
    if (!R.IsPlaced()) MarkChanged(HandleOf(Index));
  }
}

// The box that decides pairs: the fat one, or the exact bounds, which for an oriented box are
// those CalcOrientedBounds enclosed it in.
void vkr_CEngJobsPairTrackerImpl::GetSweepBox(Vec3f& Min, Vec3f& Max, Handle H) const {
  if (m_Options.m_PairsOnFatBoxes) {
    Min = m_Recs[H].m_FatMin;
    Max = m_Recs[H].m_FatMax;
    return;
  }
  const vkr_eng_jobs_tracker::BoxBounds& B = m_Bounds[vkr_EngJobsTrackerIndex(H)];
  Min = B.m_Min;
  Max = B.m_Max;
}

// Unlike RemoveEntry, this keeps the handle valid and leaves the partner lists and the pair count
// alone; only the change mark records it. An index still in m_Stale is skipped by SyncStale.
void vkr_CEngJobsPairTrackerImpl::TakeOut(Handle H) {
  if (!IsEntry(H)) return;
  Rec& R = m_Recs[H];
  if (R.m_Kind == Kind::kOut) return;
  R.m_Kind = Kind::kOut;
  R.m_Entry->Extract();
  MarkChanged(H);
}

void vkr_CEngJobsPairTrackerImpl::Refilter(Handle H, std::uint32_t Group, std::uint32_t Mask) {
  if (!IsEntry(H)) return;
  Rec& R = m_Recs[H];
  R.m_Group = Group;
  R.m_Mask = Mask;
  // Marked even if group and mask are the same as before, or the entry is out.
  MarkChanged(H);
}

void vkr_CEngJobsPairTrackerImpl::MarkChanged(Handle H) {
  Rec& R = m_Recs[H];
  // The flag keeps an index from entering the list twice, which is what makes one reserved place
  // per record enough.
  if (R.m_Changed) return;
  R.m_Changed = true;
  m_Changed.push_back(
      vkr_EngJobsTrackerIndex(H));  // never grows: reserved when the record was made
}

// Measures by capacity, not size, so reserved but unused room counts as well.
vkr_CEngJobsTrackerBytes vkr_CEngJobsPairTrackerImpl::CountBytesByPart() const {
  vkr_CEngJobsTrackerBytes Parts;
  Parts.m_Records = m_Recs.CountBytes();
  Parts.m_Partners = m_Partners.CountBytes();
  Parts.m_Boxes = m_Boxes.capacity() * sizeof(vkr_CEngJobsBox) +
                  m_Bounds.capacity() * sizeof(vkr_eng_jobs_tracker::BoxBounds);
  Parts.m_Lists =
      (m_Free.capacity() + m_Changed.capacity() + m_Stale.capacity()) * sizeof(std::uint32_t);
  Parts.m_Sweep =
      (m_Sweep.capacity() + m_SweepNew.capacity()) * sizeof(vkr_eng_jobs_tracker::SweepItem) +
      (m_SweepLanes.capacity() + m_SweepMovedLanes.capacity()) * sizeof(float) +
      (m_SweepPlaces.capacity() + m_SweepMovedPlaces.capacity() + m_SweepAt.capacity()) *
          sizeof(std::uint32_t);
  Parts.m_Pairs = (m_Begun.capacity() + m_Ended.capacity() + m_RemovedPairs.capacity()) *
                  sizeof(vkr_CEngJobsTrackedPair);
  Parts.m_Found = m_Workers.capacity() * sizeof(Worker) + m_Ranges.capacity() * sizeof(FoundRange) +
                  CountFoundBytes();
  return Parts;
}

std::size_t vkr_CEngJobsPairTrackerImpl::CountBytes() const {
  const vkr_CEngJobsTrackerBytes P = CountBytesByPart();
  // A part added to vkr_CEngJobsTrackerBytes must also be added to this sum.
  return P.m_Records + P.m_Partners + P.m_Boxes + P.m_Lists + P.m_Sweep + P.m_Pairs + P.m_Found;
}

std::size_t vkr_CEngJobsPairTrackerImpl::CountFoundBytes() const {
  std::size_t Bytes = m_SweepFound.capacity() * sizeof(vkr_eng_jobs_tracker::SweepPair);
  for (const Worker& W : m_Workers) {
    Bytes += W.m_Found.capacity() * sizeof(Handle) + W.m_Hits.capacity() * sizeof(Hit);
  }
  return Bytes;
}

void vkr_CEngJobsPairTrackerImpl::Worker::GrowHits() {
  // Grows from nothing to 64, then to 128, 256 and so on. It changes the size, not only the
  // capacity, so the new elements can be written directly.
  m_Hits.resize(std::max<std::size_t>(64, 2 * m_Hits.size()));
}

vkr_CEngJobsTaskHost::~vkr_CEngJobsTaskHost() = default;

vkr_CEngJobsPairTracker::vkr_CEngJobsPairTracker(vkr_CEngSpace& Space,
                                                 const vkr_CEngJobsPairTrackerOptions& Options)
    : m_Impl(new vkr_CEngJobsPairTrackerImpl(Space, Options)) {}

vkr_CEngJobsPairTracker::~vkr_CEngJobsPairTracker() {
  // H runs over bare indices, free records included. The entry is null where a record's
  // generations were used up.
  for (Handle H = 0; H < m_Impl->m_Recs.size(); ++H) {
    if (m_Impl->m_Recs[H].m_Entry) m_Impl->m_Recs[H].m_Entry->Extract();
  }
  delete m_Impl;
}

vkr_TEngJobsTrackerHandle vkr_CEngJobsPairTracker::AddEntry(std::uint32_t Id, std::uint32_t Group,
                                                            std::uint32_t Mask) {
  return m_Impl->AddEntry(Id, Group, Mask);
}

void vkr_CEngJobsPairTracker::RemoveEntry(vkr_TEngJobsTrackerHandle Handle) {
  m_Impl->RemoveEntry(Handle);
}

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

void vkr_CEngJobsPairTracker::TakeOut(vkr_TEngJobsTrackerHandle Handle) { m_Impl->TakeOut(Handle); }

void vkr_CEngJobsPairTracker::Refilter(vkr_TEngJobsTrackerHandle Handle, std::uint32_t Group,
                                       std::uint32_t Mask) {
  m_Impl->Refilter(Handle, Group, Mask);
}

void vkr_CEngJobsPairTracker::Update() { m_Impl->Update(); }

void vkr_CEngJobsPairTracker::SyncSpace() { m_Impl->SyncSpace(); }

void vkr_CEngJobsPairTracker::SetPass(vkr_EEngJobsPairPass Pass) {
  m_Impl->m_Options.m_Pass = Pass;
}

vkr_TEngJobsTrackerHandle vkr_CEngJobsPairTracker::FindHandle(
    const vkr_CEngSpaceEntry* Entry) const {
  return m_Impl->FindHandle(Entry);
}

// Refers to the tracker's own list, so its contents change with the tracker; copy it to keep it.
const std::vector<vkr_CEngJobsTrackedPair>& vkr_CEngJobsPairTracker::GetBegun() const {
  return m_Impl->m_Begun;
}

const std::vector<vkr_CEngJobsTrackedPair>& vkr_CEngJobsPairTracker::GetEnded() const {
  return m_Impl->m_Ended;
}

vkr_CEngJobsPartnerList vkr_CEngJobsPairTracker::GetPartners(
    vkr_TEngJobsTrackerHandle Handle) const {
  // An unknown handle gives an empty range. Otherwise the pointers lead into the shared pool,
  // where RemoveEntry shifts partners and MakeRoom moves whole lists, so they hold only until the
  // tracker next changes.
  if (!m_Impl->IsEntry(Handle)) return {nullptr, nullptr};
  const Rec& R = m_Impl->m_Recs[Handle];
  const vkr_TEngJobsTrackerHandle* List = m_Impl->m_Partners.GetList(R);
  return {List, List + R.m_PartnerCount};
}

std::size_t vkr_CEngJobsPairTracker::GetPairCnt() const { return m_Impl->m_PairCount; }

std::size_t vkr_CEngJobsPairTracker::GetEntryCnt() const { return m_Impl->m_EntryCount; }

std::uint32_t vkr_CEngJobsPairTracker::GetId(vkr_TEngJobsTrackerHandle Handle) const {
  // An unknown handle gives 0, which an entry may also have as its Id; IsEntry is what tells them
  // apart.
  return m_Impl->IsEntry(Handle) ? m_Impl->m_Recs[Handle].m_Id : 0;
}

bool vkr_CEngJobsPairTracker::IsPlaced(vkr_TEngJobsTrackerHandle Handle) const {
  return m_Impl->IsEntry(Handle) && m_Impl->m_Recs[Handle].m_Kind != Kind::kOut;
}

void vkr_CEngJobsPairTracker::GetFatBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                                           vkr_TEngJobsTrackerHandle Handle) const {
  // The record still has its last fat box after TakeOut, so the check keeps those outdated bounds
  // from being returned.
  if (!IsPlaced(Handle)) {
    Min = Vec3f(vkr_EngSpaceEmptyBound);
    Max = Vec3f(-vkr_EngSpaceEmptyBound);
    return;
  }
  Min = m_Impl->m_Recs[Handle].m_FatMin;
  Max = m_Impl->m_Recs[Handle].m_FatMax;
}

std::size_t vkr_CEngJobsPairTracker::CountBytes() const { return m_Impl->CountBytes(); }

vkr_CEngJobsTrackerBytes vkr_CEngJobsPairTracker::CountBytesByPart() const {
  return m_Impl->CountBytesByPart();
}
