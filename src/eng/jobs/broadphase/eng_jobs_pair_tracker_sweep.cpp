// The pair tracker's whole-set pass: when many entries changed, one sweep
// over every placed box finds the partners of all changed entries at once,
// instead of one space query each.
//
// The placed records are kept in m_Sweep sorted by the lower bound of their
// sweep box along one axis. Between Updates boxes move a little, so the
// order is nearly right, and insertion sort mends it in about one pass.
// Records newly placed are sorted apart and merged in; records no longer
// placed are dropped while the boxes are refreshed. The sweep then walks the
// order and tests each record against those that start before it ends;
// only pairs with a changed record are tested further (filter, pair test).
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

// The sweep's order; an object, not a function, so that the sorts inline it.
struct vkr_CEngJobsTrackerLowerFirst {
  bool operator()(const vkr_CEngJobsTrackerSweepItem& A,
                  const vkr_CEngJobsTrackerSweepItem& B) const {
    return A.m_Lo < B.m_Lo;
  }
};
constexpr vkr_CEngJobsTrackerLowerFirst IsLowerFirst;

// Fills an item's box from Min..Max, with Axis first.
void SetBox(vkr_CEngJobsTrackerSweepItem& Item, const Vec3f& Min, const Vec3f& Max, unsigned Axis) {
  const float* Lo = &Min.x;
  const float* Hi = &Max.x;
  const unsigned A1 = (Axis + 1) % 3, A2 = (Axis + 2) % 3;
  Item.m_Lo = Lo[Axis];
  Item.m_Hi = Hi[Axis];
  Item.m_Lo1 = Lo[A1];
  Item.m_Hi1 = Hi[A1];
  Item.m_Lo2 = Lo[A2];
  Item.m_Hi2 = Hi[A2];
}

// The box of an item, Axis first, back in the order of the axes.
void GetBox(Vec3f& Min, Vec3f& Max, const vkr_CEngJobsTrackerSweepItem& Item, unsigned Axis) {
  float* Lo = &Min.x;
  float* Hi = &Max.x;
  const unsigned A1 = (Axis + 1) % 3, A2 = (Axis + 2) % 3;
  Lo[Axis] = Item.m_Lo;
  Hi[Axis] = Item.m_Hi;
  Lo[A1] = Item.m_Lo1;
  Hi[A1] = Item.m_Hi1;
  Lo[A2] = Item.m_Lo2;
  Hi[A2] = Item.m_Hi2;
}

// Sorts a nearly sorted run in place: each item moves back past those that
// start above it, so the cost follows how far the order changed. Past
// kShiftBudget moves per item (boxes that jumped far) a full sort takes
// over, so that a scrambled order never costs the square of its length.
constexpr std::size_t kShiftBudget = 16;

// Past this many boxes in the order, the axis statistics sample one box in
// kStatsStride.
constexpr std::size_t kStatsAll = 4096;
constexpr std::size_t kStatsStride = 8;

void SortNearlySorted(vkr_CEngJobsTrackerSweepItem* Begin, vkr_CEngJobsTrackerSweepItem* End) {
  std::size_t Budget = kShiftBudget * static_cast<std::size_t>(End - Begin);
  for (vkr_CEngJobsTrackerSweepItem* i = Begin + 1; i < End; ++i) {
    if (!IsLowerFirst(*i, *(i - 1))) continue;
    const vkr_CEngJobsTrackerSweepItem Item = *i;
    vkr_CEngJobsTrackerSweepItem* j = i;
    for (; j > Begin && IsLowerFirst(Item, *(j - 1)); --j) *j = *(j - 1);
    *j = Item;
    const auto Shifts = static_cast<std::size_t>(i - j);
    if (Shifts > Budget) {
      std::sort(Begin, End, IsLowerFirst);
      return;
    }
    Budget -= Shifts;
  }
}

// What decides the axis of the sweep: along an axis, a box meets in the
// order about as many boxes as its extent holds of the spread of the
// centres, so the axis of the smallest mean extent over spread keeps the
// windows shortest. The sums gather over the boxes as they are refreshed.
class vkr_CEngJobsTrackerAxisStats {
 public:
  /// Gathers every Stride-th box offered: a sample is enough to rank axes.
  explicit vkr_CEngJobsTrackerAxisStats(std::size_t Stride) : m_Stride(Stride) {}
  void Offer(const Vec3f& Min, const Vec3f& Max) {
    if (m_Offered++ % m_Stride == 0) Add(Min, Max);
  }
  void Add(const Vec3f& Min, const Vec3f& Max) {
    const float* Lo = &Min.x;
    const float* Hi = &Max.x;
    for (unsigned a = 0; a < 3; ++a) {
      const double c = 0.5 * (static_cast<double>(Lo[a]) + Hi[a]);
      m_Sum[a] += c;
      m_Sq[a] += c * c;
      m_Ext[a] += static_cast<double>(Hi[a]) - Lo[a];
    }
    m_Count += 1;
  }
  /// The expected window along Axis, up to a factor common to all axes.
  double CalcCost(unsigned Axis) const {
    const double Spread = m_Sq[Axis] - m_Sum[Axis] * m_Sum[Axis] / std::max(m_Count, 1.0);
    return Spread > 0 ? m_Ext[Axis] / std::sqrt(Spread) : HUGE_VAL;
  }
  double CalcMean(unsigned Axis) const { return m_Sum[Axis] / std::max(m_Count, 1.0); }
  double CalcDeviation(unsigned Axis) const {
    const double Spread = m_Sq[Axis] - m_Sum[Axis] * m_Sum[Axis] / std::max(m_Count, 1.0);
    return Spread > 0 ? std::sqrt(Spread / std::max(m_Count, 1.0)) : 0.0;
  }
  double CalcMeanExtent(unsigned Axis) const { return m_Ext[Axis] / std::max(m_Count, 1.0); }
  /// Current unless another axis promises windows a third shorter.
  unsigned ChooseAxis(unsigned Current) const {
    unsigned Best = Current;
    for (unsigned a = 0; a < 3; ++a) {
      if (CalcCost(a) < CalcCost(Best)) Best = a;
    }
    return CalcCost(Best) < (2.0 / 3.0) * CalcCost(Current) ? Best : Current;
  }

 private:
  double m_Sum[3] = {}, m_Sq[3] = {}, m_Ext[3] = {};
  double m_Count = 0;
  std::size_t m_Stride, m_Offered = 0;
};

// The strips for a sweep along Axis: cut along the other axis of the
// shorter expected windows, kStripWidth mean extents wide, over the middle
// of the centres (four standard deviations; boxes beyond go into the outer
// strips), and only where each strip holds a few dozen boxes.
constexpr double kStripWidth = 3.0;
constexpr std::size_t kMinPerStrip = 32;

vkr_CEngJobsTrackerStripPlan PlanStrips(const vkr_CEngJobsTrackerAxisStats& Stats, unsigned Axis,
                                        std::size_t N) {
  vkr_CEngJobsTrackerStripPlan Plan;
  const unsigned A1 = (Axis + 1) % 3, A2 = (Axis + 2) % 3;
  Plan.m_ByLast = Stats.CalcCost(A2) < Stats.CalcCost(A1);
  const unsigned Cut = Plan.m_ByLast ? A2 : A1;
  const double Range = 4.0 * Stats.CalcDeviation(Cut);
  const double Width = kStripWidth * Stats.CalcMeanExtent(Cut);
  if (!(Range > 0) || !(Width > 0)) return Plan;
  const double MaxCount =
      std::min<double>(vkr_CEngJobsTrackerStripPlan::kMaxStrips, N / kMinPerStrip);
  const double Count = std::min(MaxCount, std::floor(Range / Width));
  if (!(Count >= 2)) return Plan;
  Plan.m_Count = static_cast<unsigned>(Count);
  Plan.m_Base = Stats.CalcMean(Cut) - 0.5 * Range;
  Plan.m_Scale = Plan.m_Count / Range;
  return Plan;
}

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

namespace {

// The slot of an item whose record changed since the last sweep, until the
// refresh gives it its place in m_Changed.
constexpr std::uint32_t kMovedSlot = 0xFFFFFFFFu;

// Merges the sorted Run into the sorted first Kept items of Items, from the
// back, into room Items already has.
void MergeIn(std::vector<vkr_CEngJobsTrackerSweepItem>& Items, std::size_t Kept,
             const vkr_CEngJobsTrackerSweepItem* Run, std::size_t Count) {
  Items.resize(Kept + Count);
  std::size_t To = Items.size(), From = Kept, New = Count;
  while (New > 0) {
    if (From > 0 && IsLowerFirst(Run[New - 1], Items[From - 1])) {
      Items[--To] = Items[--From];
    } else {
      Items[--To] = Run[--New];
    }
  }
}

}  // namespace

vkr_CEngJobsTrackerStripPlan vkr_CEngJobsPairTrackerImpl::RefreshSweep() {
  // All the room first, so that a failure leaves the order as it was.
  vkr_eng_jobs_tracker::ReserveFor(m_Sweep, m_EntryCount);
  vkr_eng_jobs_tracker::ReserveFor(m_SweepAt, m_Recs.size());
  m_SweepAt.resize(m_Recs.size());
  const auto Joins = [&](std::uint32_t Index) {
    const vkr_CEngJobsTrackerRec& R = m_Recs[Index];
    return R.IsPlaced() && !R.m_InSweep;
  };
  // Once every change since the last sweep is listed, the records that
  // joined are changed ones, and the order's other records kept their boxes.
  std::size_t Joiners = 0, Moved = 0;
  if (m_SweepComplete) {
    for (const std::uint32_t Index : m_Changed) {
      Joiners += Joins(Index);
      Moved += m_Recs[Index].m_InSweep;
    }
  } else {
    for (std::uint32_t Index = 0; Index < m_Recs.size(); ++Index) Joiners += Joins(Index);
  }
  // Few moved: only they are refreshed, sorted apart and merged in. Else
  // every record is read again and the order mended in place.
  const bool FewMoved = m_SweepComplete && Moved <= m_Sweep.size() / kFewMovedShare;
  // A first order takes its records in directly, so that m_SweepNew never
  // needs room for all. Else room for as many as ever move few, so that a
  // scene coming to rest does not grow it late.
  const bool Fresh = m_Sweep.empty();
  if (!Fresh) {
    vkr_eng_jobs_tracker::ReserveFor(m_SweepNew, Joiners + m_Sweep.size() / kFewMovedShare);
  }
  m_SweepNew.clear();
  if (FewMoved) {
    for (const std::uint32_t Index : m_Changed) {
      if (m_Recs[Index].m_InSweep) m_Sweep[m_SweepAt[Index]].m_Slot = kMovedSlot;
    }
  }

  vkr_CEngJobsTrackerAxisStats Stats(m_Sweep.size() < kStatsAll ? 1 : kStatsStride);
  const auto Refresh = [&](vkr_CEngJobsTrackerSweepItem& Item) {
    const vkr_CEngJobsTrackerRec& R = m_Recs[Item.m_Index];
    Vec3f Min, Max;
    GetSweepBox(Min, Max, Item.m_Index);
    SetBox(Item, Min, Max, m_SweepAxis);
    Item.m_Slot = R.m_Changed ? R.m_Adds + 1 : 0;
    Stats.Offer(Min, Max);
  };
  std::size_t Kept = 0;
  for (const vkr_CEngJobsTrackerSweepItem& Item : m_Sweep) {
    if (FewMoved && Item.m_Slot != kMovedSlot) {
      m_Sweep[Kept] = Item;
      m_Sweep[Kept++].m_Slot = 0;
      Vec3f Min, Max;
      GetBox(Min, Max, Item, m_SweepAxis);
      Stats.Offer(Min, Max);
      continue;
    }
    vkr_CEngJobsTrackerRec& R = m_Recs[Item.m_Index];
    if (!R.IsPlaced()) {
      R.m_InSweep = 0;
    } else if (FewMoved) {
      m_SweepNew.push_back(Item);
    } else {
      m_Sweep[Kept] = Item;
      Refresh(m_Sweep[Kept++]);
    }
  }
  m_Sweep.resize(Kept);
  const auto Join = [&](std::uint32_t Index) {
    if (!Joins(Index)) return;
    m_Recs[Index].m_InSweep = 1;
    (Fresh ? m_Sweep : m_SweepNew).push_back({0, 0, 0, 0, 0, 0, Index, 0});
  };
  if (m_SweepComplete) {
    for (const std::uint32_t Index : m_Changed) Join(Index);
  } else {
    for (std::uint32_t Index = 0; Index < m_Recs.size(); ++Index) Join(Index);
  }
  m_SweepComplete = true;
  for (vkr_CEngJobsTrackerSweepItem& Item : Fresh ? m_Sweep : m_SweepNew) Refresh(Item);
  m_SweepNewPeak = std::max(m_SweepNewPeak, m_SweepNew.size());

  const unsigned Axis = Stats.ChooseAxis(m_SweepAxis);
  if (Axis != m_SweepAxis) {
    // Another axis: every box again along it, and a new order.
    m_SweepAxis = Axis;
    m_Sweep.insert(m_Sweep.end(), m_SweepNew.begin(), m_SweepNew.end());
    for (vkr_CEngJobsTrackerSweepItem& Item : m_Sweep) {
      Vec3f Min, Max;
      GetSweepBox(Min, Max, Item.m_Index);
      SetBox(Item, Min, Max, m_SweepAxis);
    }
    std::sort(m_Sweep.begin(), m_Sweep.end(), IsLowerFirst);
  } else {
    // A first order is sorted whole. Else the kept part is sorted when few
    // moved, nearly otherwise; the records refreshed apart and those that
    // joined are sorted apart and merged in from the back.
    if (Fresh) {
      std::sort(m_Sweep.begin(), m_Sweep.end(), IsLowerFirst);
    } else if (!FewMoved) {
      SortNearlySorted(m_Sweep.data(), m_Sweep.data() + m_Sweep.size());
    }
    std::sort(m_SweepNew.begin(), m_SweepNew.end(), IsLowerFirst);
    MergeIn(m_Sweep, m_Sweep.size(), m_SweepNew.data(), m_SweepNew.size());
  }
  for (std::size_t i = 0; i < m_Sweep.size(); ++i)
    m_SweepAt[m_Sweep[i].m_Index] = static_cast<std::uint32_t>(i);
  return PlanStrips(Stats, m_SweepAxis, m_Sweep.size());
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

void vkr_CEngJobsPairTrackerImpl::DropSweep() {
  for (const vkr_CEngJobsTrackerSweepItem& Item : m_Sweep) m_Recs[Item.m_Index].m_InSweep = 0;
  std::vector<vkr_CEngJobsTrackerSweepItem>().swap(m_Sweep);
  std::vector<vkr_CEngJobsTrackerSweepItem>().swap(m_SweepNew);
  std::vector<vkr_CEngJobsTrackerSweepPair>().swap(m_SweepFound);
  std::vector<std::uint32_t>().swap(m_SweepAt);
  std::vector<float>().swap(m_SweepLanes);
  std::vector<std::uint32_t>().swap(m_SweepPlaces);
  std::vector<float>().swap(m_SweepMovedLanes);
  std::vector<std::uint32_t>().swap(m_SweepMovedPlaces);
  m_SweepComplete = false;  // the next sweep looks for every placed record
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
