// The order the pair tracker's sweep keeps between Updates: every placed
// record in m_Sweep, sorted by the lower bound of its sweep box along one
// axis. Between Updates boxes move a little, so the order is nearly right,
// and insertion sort mends it in about one pass. When few moved, only they
// are refreshed, sorted apart and merged in; records newly placed are sorted
// apart and merged in too; records no longer placed are dropped while the
// boxes are refreshed. The boxes' spread, gathered on the way, picks the
// sweep axis and the strips the pair search cuts the order into
// (eng_jobs_pair_tracker_sweep.cpp).
#include <algorithm>
#include <cmath>

#include "eng_jobs_pair_tracker_impl.h"

using vkr_eng_jobs_tracker::Vec3f;

namespace {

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
