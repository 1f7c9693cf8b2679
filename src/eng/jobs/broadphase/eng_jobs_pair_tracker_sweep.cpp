// The pair tracker's whole-set pass: when many entries changed, one sweep
// over every placed box finds the partners of all changed entries at once,
// instead of one space query each.
//
// The order of the placed records (eng_jobs_pair_tracker_sweep_order.cpp)
// is copied into lanes, strip by strip. The sweep then walks each strip and
// tests each record against those that start before it ends; only pairs
// with a changed record are tested further (filter, pair test).
//
// A pair found is a hit for each of its changed records, and the hits end
// up as the same sorted partner ranges the queries give, so the merge that
// follows does not know which way found them.
#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "eng_jobs_pair_tracker_impl.h"

using vkr_eng_jobs_tracker::Handle;
using vkr_eng_jobs_tracker::Vec3f;

namespace {

// In the lanes' places, the mark of a changed record.
constexpr std::uint32_t kChangedBit = 0x80000000u;

}  // namespace

void vkr_CEngJobsPairTrackerImpl::FillSweepLanes(vkr_CEngJobsTrackerStripPlan& Plan) {
  const std::size_t N = m_Sweep.size();
  // The bounds along the cut axis, lane 1 of the lanes.
  const auto CutLo = [&](const vkr_CEngJobsTrackerSweepItem& Item) {
    return Plan.m_ByLast ? Item.m_Lo2 : Item.m_Lo1;
  };
  const auto CutHi = [&](const vkr_CEngJobsTrackerSweepItem& Item) {
    return Plan.m_ByLast ? Item.m_Hi2 : Item.m_Hi1;
  };
  // Copies beyond a half of the boxes again halve the strips: the lanes'
  // room is fixed by the boxes alone, so a warm sweep never grows it.
  const std::size_t MaxCopies = N + N / 2;
  std::size_t Copies = N;
  while (Plan.m_Count > 1) {
    std::fill(Plan.m_Starts, Plan.m_Starts + Plan.m_Count + 1, 0);
    Copies = 0;
    for (const vkr_CEngJobsTrackerSweepItem& Item : m_Sweep) {
      const unsigned First = Plan.Of(CutLo(Item)), Last = Plan.Of(CutHi(Item));
      for (unsigned k = First; k <= Last; ++k) ++Plan.m_Starts[k + 1];
      Copies += Last - First + 1;
    }
    if (Copies <= MaxCopies) break;
    Plan.m_Count /= 2;
    Plan.m_Scale /= 2;
  }
  if (Plan.m_Count == 1) {
    Plan.m_Starts[1] = static_cast<std::uint32_t>(N);
    Copies = N;
  }
  // Each strip's copies, then kLanePad of padding.
  for (unsigned k = 0; k < Plan.m_Count; ++k)
    Plan.m_Starts[k + 1] += Plan.m_Starts[k] + static_cast<std::uint32_t>(kLanePad);
  const std::size_t Stride = Copies + Plan.m_Count * kLanePad;
  // The changed boxes' lanes get their room here too: a scene that comes
  // to rest may need them first long after its first steps.
  constexpr std::size_t kPads = vkr_CEngJobsTrackerStripPlan::kMaxStrips * kLanePad;
  const std::size_t Room = MaxCopies + kPads, MovedRoom = MaxCopies / kFewMovedShare + kPads;
  vkr_eng_jobs_tracker::ReserveFor(m_SweepLanes, 6 * Room);
  vkr_eng_jobs_tracker::ReserveFor(m_SweepPlaces, Room);
  vkr_eng_jobs_tracker::ReserveFor(m_SweepMovedLanes, 6 * MovedRoom);
  vkr_eng_jobs_tracker::ReserveFor(m_SweepMovedPlaces, MovedRoom);
  m_SweepLanes.resize(6 * Stride);
  m_SweepPlaces.resize(Stride);
  float* Lanes = m_SweepLanes.data();
  std::uint32_t Next[vkr_CEngJobsTrackerStripPlan::kMaxStrips];
  std::copy(Plan.m_Starts, Plan.m_Starts + Plan.m_Count, Next);
  const auto Put = [&](std::size_t At, const vkr_CEngJobsTrackerSweepItem& Item,
                       std::uint32_t Place) {
    Lanes[At] = Item.m_Lo;
    Lanes[Stride + At] = Item.m_Hi;
    Lanes[2 * Stride + At] = CutLo(Item);
    Lanes[3 * Stride + At] = CutHi(Item);
    Lanes[4 * Stride + At] = Plan.m_ByLast ? Item.m_Lo1 : Item.m_Lo2;
    Lanes[5 * Stride + At] = Plan.m_ByLast ? Item.m_Hi1 : Item.m_Hi2;
    m_SweepPlaces[At] = Place | (Item.m_Slot ? kChangedBit : 0);
  };
  std::size_t MovedCopies = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const vkr_CEngJobsTrackerSweepItem& Item = m_Sweep[i];
    const unsigned First = Plan.m_Count > 1 ? Plan.Of(CutLo(Item)) : 0;
    const unsigned Last = Plan.m_Count > 1 ? Plan.Of(CutHi(Item)) : 0;
    for (unsigned k = First; k <= Last; ++k) Put(Next[k]++, Item, static_cast<std::uint32_t>(i));
    if (Item.m_Slot) MovedCopies += Last - First + 1;
  }
  // Past each strip's end, boxes that start beyond every finite bound end
  // each window.
  for (unsigned k = 0; k < Plan.m_Count; ++k) {
    for (std::size_t At = Next[k]; At < Plan.m_Starts[k + 1]; ++At) {
      for (std::size_t Lane = 0; Lane < 6; ++Lane) Lanes[Lane * Stride + At] = HUGE_VALF;
      m_SweepPlaces[At] = 0;
    }
  }
  Plan.m_MovedCopies = MovedCopies;
  Plan.m_ByMoved = MovedCopies > 0 && MovedCopies <= Copies / kFewMovedShare;
  if (Plan.m_ByMoved) FillMovedLanes(Plan, MovedCopies);
}

void vkr_CEngJobsPairTrackerImpl::FillMovedLanes(vkr_CEngJobsTrackerStripPlan& Plan,
                                                 std::size_t Count) {
  const std::size_t From = m_SweepPlaces.size(), Stride = Count + Plan.m_Count * kLanePad;
  m_SweepMovedLanes.resize(6 * Stride);
  m_SweepMovedPlaces.resize(Stride);
  const float* Lanes = m_SweepLanes.data();
  float* Moved = m_SweepMovedLanes.data();
  std::size_t To = 0;
  for (unsigned k = 0; k < Plan.m_Count; ++k) {
    Plan.m_MovedStarts[k] = static_cast<std::uint32_t>(To);
    for (std::size_t At = Plan.m_Starts[k]; At < Plan.m_Starts[k + 1]; ++At) {
      // The padding too, which ends the strip's windows here as well.
      const bool Pad = At >= Plan.m_Starts[k + 1] - kLanePad;
      if (!Pad && !(m_SweepPlaces[At] & kChangedBit)) continue;
      for (std::size_t Lane = 0; Lane < 6; ++Lane)
        Moved[Lane * Stride + To] = Lanes[Lane * From + At];
      m_SweepMovedPlaces[To++] = m_SweepPlaces[At];
    }
  }
  Plan.m_MovedStarts[Plan.m_Count] = static_cast<std::uint32_t>(To);
}

namespace {

#if defined(__SSE2__) || defined(_M_X64)
// The lanes set in a mask of four: without a popcount instruction in the
// baseline instruction set, __builtin_popcount is a library call, and this
// count runs once per window step.
constexpr std::uint8_t kLaneCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
#endif

/// Lanes of boxes in a sweep's order: six arrays of bounds (sweep axis, cut
/// axis, last axis) and the places.
struct vkr_CEngJobsTrackerLanes {
  const float *m_Lo, *m_Hi, *m_Lo1, *m_Hi1, *m_Lo2, *m_Hi2;
  const std::uint32_t* m_Places;

  vkr_CEngJobsTrackerLanes(const float* Lanes, const std::uint32_t* Places, std::size_t Stride)
      : m_Lo(Lanes),
        m_Hi(Lanes + Stride),
        m_Lo1(Lanes + 2 * Stride),
        m_Hi1(Lanes + 3 * Stride),
        m_Lo2(Lanes + 4 * Stride),
        m_Hi2(Lanes + 5 * Stride),
        m_Places(Places) {}
};

/// Calls Meet(j) for every j of L from First on that starts before box i of
/// A ends along the sweep axis and meets it along the other two (and, with
/// OnlyMoved, changed); returns how many the window held.
template <class F>
std::size_t SweepWindow(const vkr_CEngJobsTrackerLanes& A, std::size_t i,
                        const vkr_CEngJobsTrackerLanes& L, std::size_t First, bool OnlyMoved,
                        const F& Meet) {
  std::size_t Tried = 0;
#if defined(__SSE2__) || defined(_M_X64)
  // Four at a time; the window's end is where the lower bounds, sorted,
  // first pass this box's upper bound.
  const __m128 AHi = _mm_set1_ps(A.m_Hi[i]);
  const __m128 ALo1 = _mm_set1_ps(A.m_Lo1[i]), AHi1 = _mm_set1_ps(A.m_Hi1[i]);
  const __m128 ALo2 = _mm_set1_ps(A.m_Lo2[i]), AHi2 = _mm_set1_ps(A.m_Hi2[i]);
  for (std::size_t j = First;; j += 4) {
    const __m128 InWindow = _mm_cmple_ps(_mm_loadu_ps(L.m_Lo + j), AHi);
    const int Window = _mm_movemask_ps(InWindow);
    if (!Window) break;
    Tried += kLaneCount[Window];
    __m128 Both = _mm_and_ps(InWindow, _mm_cmple_ps(_mm_loadu_ps(L.m_Lo1 + j), AHi1));
    Both = _mm_and_ps(Both, _mm_cmpge_ps(_mm_loadu_ps(L.m_Hi1 + j), ALo1));
    Both = _mm_and_ps(Both, _mm_cmple_ps(_mm_loadu_ps(L.m_Lo2 + j), AHi2));
    Both = _mm_and_ps(Both, _mm_cmpge_ps(_mm_loadu_ps(L.m_Hi2 + j), ALo2));
    auto Bits = static_cast<unsigned>(_mm_movemask_ps(Both));
    // The changed bit is the places' sign bit.
    if (OnlyMoved) {
      Bits &= static_cast<unsigned>(_mm_movemask_ps(
          _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(L.m_Places + j)))));
    }
    for (; Bits; Bits &= Bits - 1) Meet(j + static_cast<std::size_t>(__builtin_ctz(Bits)));
    if (Window != 0xF) break;
  }
#else
  std::size_t j = First;
  for (; L.m_Lo[j] <= A.m_Hi[i]; ++j) {
    if (OnlyMoved && !(L.m_Places[j] & kChangedBit)) continue;
    if (L.m_Lo1[j] > A.m_Hi1[i] || L.m_Hi1[j] < A.m_Lo1[i] || L.m_Lo2[j] > A.m_Hi2[i] ||
        L.m_Hi2[j] < A.m_Lo2[i]) {
      continue;
    }
    Meet(j);
  }
  Tried = j - First;
#endif
  return Tried;
}

}  // namespace

template <class F>
void vkr_CEngJobsPairTrackerImpl::SweepPairs(vkr_CEngJobsTrackerStripPlan& Plan,
                                             const F& Consider) {
  FillSweepLanes(Plan);
  if (Plan.m_MovedCopies == 0) return;  // no pair can have changed
  const vkr_CEngJobsTrackerLanes All(m_SweepLanes.data(), m_SweepPlaces.data(),
                                     m_SweepPlaces.size());
  const vkr_CEngJobsTrackerLanes Moved(m_SweepMovedLanes.data(), m_SweepMovedPlaces.data(),
                                       m_SweepMovedPlaces.size());
  const bool Cut = Plan.m_Count > 1;
  std::size_t FullTried = 0, FullWindows = 0;
  for (unsigned Strip = 0; Strip < Plan.m_Count; ++Strip) {
    // A pair met in this strip whose larger lower bound along the cut axis
    // lies in another strip is found there.
    const auto Meet = [&](std::size_t i, const vkr_CEngJobsTrackerLanes& L, std::size_t j) {
      if (Cut && Plan.Of(std::max(All.m_Lo1[i], L.m_Lo1[j])) != Strip) return;
      Consider(All.m_Places[i] & ~kChangedBit, L.m_Places[j] & ~kChangedBit);
    };
    // A changed box meets every box after it in its window; an unchanged
    // one only the changed ones, which by few moved have lanes of their own
    // (from the first after it).
    std::size_t NextMoved = Plan.m_MovedStarts[Strip];
    const std::size_t End = Plan.m_Starts[Strip + 1] - kLanePad;
    for (std::size_t i = Plan.m_Starts[Strip]; i < End; ++i) {
      const bool IsMoved = (All.m_Places[i] & kChangedBit) != 0;
      NextMoved += IsMoved;
      if (IsMoved || !Plan.m_ByMoved) {
        const std::size_t Window =
            SweepWindow(All, i, All, i + 1, !IsMoved, [&](std::size_t j) { Meet(i, All, j); });
        FullTried += Window;
        ++FullWindows;
      } else {
        SweepWindow(All, i, Moved, NextMoved, false, [&](std::size_t j) { Meet(i, Moved, j); });
      }
    }
  }
  m_SweepCopies = static_cast<double>(m_SweepPlaces.size() - Plan.m_Count * kLanePad);
  if (FullWindows)
    m_SweepWindow = static_cast<double>(FullTried) / static_cast<double>(FullWindows);
}

void vkr_CEngJobsPairTrackerImpl::SweepWholeSet() {
  const std::size_t Count = m_Changed.size();
  for (Worker& W : m_Workers) {
    W.m_Found.clear();
    W.m_Failed = false;
    W.m_HitCount = 0;
  }
  vkr_eng_jobs_tracker::ReserveFor(m_Ranges, Count);
  m_Ranges.assign(Count, {0, 0, 0});
  m_SweepFound.clear();
  // Each changed record knows its place in m_Changed while the sweep runs.
  for (std::size_t i = 0; i < Count; ++i)
    m_Recs[m_Changed[i]].m_Adds = static_cast<std::uint32_t>(i);
  vkr_CEngJobsTrackerStripPlan Plan;
  try {
    Plan = RefreshSweep();
  } catch (const std::bad_alloc&) {
    for (const std::uint32_t Index : m_Changed) m_Recs[Index].m_Adds = 0;
    throw;
  }
  for (const std::uint32_t Index : m_Changed) m_Recs[Index].m_Adds = 0;

  const bool PlainFat = m_Options.m_PairsOnFatBoxes && !m_Options.m_Filter;
  const vkr_CEngJobsTrackerSweepItem* Items = m_Sweep.data();
  const std::size_t N = m_Sweep.size();
  // Items i and j (i first in the order) whose sweep boxes overlap and one
  // of which changed: the filter and the pair test decide.
  const auto Consider = [&](std::size_t i, std::size_t j) {
    const vkr_CEngJobsTrackerSweepItem& A = Items[i];
    const vkr_CEngJobsTrackerSweepItem& B = Items[j];
    const vkr_CEngJobsTrackerRec& RA = m_Recs[A.m_Index];
    const vkr_CEngJobsTrackerRec& RB = m_Recs[B.m_Index];
    bool Pairs;
    if (PlainFat) {
      Pairs = (RA.m_Group & RB.m_Mask) && (RB.m_Group & RA.m_Mask);
    } else {
      const Handle HA = HandleOf(A.m_Index), HB = HandleOf(B.m_Index);
      const bool AFirst = RA.m_Id < RB.m_Id || (RA.m_Id == RB.m_Id && HA < HB);
      const vkr_CEngJobsTrackerRec& First = AFirst ? RA : RB;
      const vkr_CEngJobsTrackerRec& Second = AFirst ? RB : RA;
      const Handle HF = AFirst ? HA : HB, HS = AFirst ? HB : HA;
      Pairs = PassFilter(First, Second) && TestPair(First, HF, Second, HS);
    }
    if (Pairs) {
      m_SweepFound.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
    }
  };
  SweepPairs(Plan, Consider);
  m_SweepWork.Set(kSweepRecordCost * static_cast<double>(N));
  m_SweepFoundPeak = std::max(m_SweepFoundPeak, m_SweepFound.size());
  FillRanges(m_Workers[0]);
}

void vkr_CEngJobsPairTrackerImpl::FillRanges(Worker& W) {
  // A pair found is a hit of each of its changed records: counted, placed
  // by changed record, and each range sorted.
  const vkr_CEngJobsTrackerSweepItem* Items = m_Sweep.data();
  std::size_t Hits = 0;
  for (const vkr_CEngJobsTrackerSweepPair& P : m_SweepFound) {
    for (const std::uint32_t At : {P.m_First, P.m_Second}) {
      if (const std::uint32_t Slot = Items[At].m_Slot) {
        ++m_Ranges[Slot - 1].m_End;
        ++Hits;
      }
    }
  }
  W.m_Found.resize(Hits);
  std::uint32_t At = 0;
  for (FoundRange& F : m_Ranges) {
    const std::uint32_t Size = F.m_End;
    F.m_Begin = At;
    F.m_End = At;
    At += Size;
  }
  for (const vkr_CEngJobsTrackerSweepPair& P : m_SweepFound) {
    const vkr_CEngJobsTrackerSweepItem& A = Items[P.m_First];
    const vkr_CEngJobsTrackerSweepItem& B = Items[P.m_Second];
    if (A.m_Slot) W.m_Found[m_Ranges[A.m_Slot - 1].m_End++] = HandleOf(B.m_Index);
    if (B.m_Slot) W.m_Found[m_Ranges[B.m_Slot - 1].m_End++] = HandleOf(A.m_Index);
  }
  for (const FoundRange& F : m_Ranges) {
    std::sort(W.m_Found.begin() + F.m_Begin, W.m_Found.begin() + F.m_End);
  }
}
