// The pair tracker's Update: the partners of every changed entry found anew,
// by one space query per changed entry spread over workers or by one sweep
// over every placed box (eng_jobs_pair_tracker_sweep.cpp), then a merge on
// the calling thread of what was found with the partners the entry had.
//
// Each changed entry's pairs are found anew. A pair of two changed
// entries is found by both queries and handled by the one of the lower
// handle; a pair with an unchanged entry also updates that entry's partners.
// The merge first counts what it will add and reserves it, so that once it
// starts changing records nothing can fail.
#include <algorithm>
#include <new>
#include <thread>

#include "eng_jobs_pair_tracker_impl.h"
#include "pool/eng_jobs_parallel.h"
#include "velkor/eng_jobs/overlap_jobs.h"

using vkr_eng_jobs_tracker::Vec3f;
using Handle = vkr_eng_jobs_tracker::Handle;

namespace {

bool Overlap(const Vec3f& MinA, const Vec3f& MaxA, const Vec3f& MinB, const Vec3f& MaxB) {
  return MinA.x <= MaxB.x && MinB.x <= MaxA.x && MinA.y <= MaxB.y && MinB.y <= MaxA.y &&
         MinA.z <= MaxB.z && MinB.z <= MaxA.z;
}

bool IsFirst(const vkr_CEngJobsTrackerRec& A, Handle HA, const vkr_CEngJobsTrackerRec& B,
             Handle HB) {
  return A.m_Id < B.m_Id || (A.m_Id == B.m_Id && HA < HB);
}

vkr_CEngJobsTrackedPair MakePair(const vkr_CEngJobsTrackerRecStore& Recs, Handle A, Handle B) {
  return IsFirst(Recs[A], A, Recs[B], B)
             ? vkr_CEngJobsTrackedPair{Recs[A].m_Id, Recs[B].m_Id, A, B}
             : vkr_CEngJobsTrackedPair{Recs[B].m_Id, Recs[A].m_Id, B, A};
}

// The lists' order; an object, not a function, so that the sorts inline it.
struct vkr_CEngJobsTrackerPairOrder {
  bool operator()(const vkr_CEngJobsTrackedPair& A, const vkr_CEngJobsTrackedPair& B) const {
    if (A.m_FirstId != B.m_FirstId) return A.m_FirstId < B.m_FirstId;
    if (A.m_SecondId != B.m_SecondId) return A.m_SecondId < B.m_SecondId;
    if (A.m_First != B.m_First) return A.m_First < B.m_First;
    return A.m_Second < B.m_Second;
  }
};
constexpr vkr_CEngJobsTrackerPairOrder IsBefore;

// Collects the tracker entries that pair with one query entry. The bound
// test works on the query's box (fat or exact, as the pair test does); every
// candidate is decided in CheckBox, so nothing reaches TakeEntry.
class vkr_CEngJobsTrackerPartnerJob : public vkr_CEngSpaceJob {
 public:
  /// Sets the job to find the partners of Query as hits of Slot in Worker.
  void Start(const vkr_CEngJobsPairTrackerImpl& Tracker, Handle Query, std::uint32_t Slot,
             vkr_CEngJobsPairTrackerImpl::Worker& Worker) {
    m_Tracker = &Tracker;
    m_Query = Query;
    m_Rec = &Tracker.m_Recs[Query];
    m_Slot = Slot;
    m_Worker = &Worker;
    const bool Fat = Tracker.m_Options.m_PairsOnFatBoxes;
    Tracker.GetSweepBox(m_Min, m_Max, Query);
    m_PlainFat = Fat && !Tracker.m_Options.m_Filter;
  }

  bool PreferFirst(const Vec3f&, const Vec3f&, const Vec3f&, const Vec3f&) override { return true; }
  bool CheckBound(const void*, const Vec3f& BoundMin, const Vec3f& BoundMax) override {
    ++m_Worker->m_Work;
    return Overlap(m_Min, m_Max, BoundMin, BoundMax);
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const Vec3f&, const vkr_CUtilQuat<float>&,
                const Vec3f&) override {
    ++m_Worker->m_Work;
    const Handle Other = m_Tracker->FindHandle(Entry);
    if (Other == vkr_EngJobsTrackerNoHandle || Other == m_Query) return false;
    const vkr_CEngJobsTrackerRec& R = m_Tracker->m_Recs[Other];
    if (m_PlainFat) {
      // The common case of a broad phase, all in line: masks, then fat boxes.
      if ((m_Rec->m_Group & R.m_Mask) && (R.m_Group & m_Rec->m_Mask) &&
          Overlap(m_Min, m_Max, R.m_FatMin, R.m_FatMax)) {
        AddHit(Other);
      }
      return false;
    }
    const bool First = IsFirst(*m_Rec, m_Query, R, Other);
    const vkr_CEngJobsTrackerRec& A = First ? *m_Rec : R;
    const vkr_CEngJobsTrackerRec& B = First ? R : *m_Rec;
    const Handle HA = First ? m_Query : Other, HB = First ? Other : m_Query;
    if (m_Tracker->PassFilter(A, B) && m_Tracker->TestPair(A, HA, B, HB)) {
      AddHit(Other);
    }
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

 private:
  // The store in line; growing, rare once warm, out of line.
  void AddHit(Handle Other) {
    vkr_CEngJobsPairTrackerImpl::Worker& W = *m_Worker;
    if (W.m_HitCount == W.m_Hits.size()) W.GrowHits();
    W.m_Hits[W.m_HitCount++] = {m_Slot, Other};
  }

  const vkr_CEngJobsPairTrackerImpl* m_Tracker = nullptr;
  Handle m_Query = 0;
  const vkr_CEngJobsTrackerRec* m_Rec = nullptr;
  std::uint32_t m_Slot = 0;
  vkr_CEngJobsPairTrackerImpl::Worker* m_Worker = nullptr;
  Vec3f m_Min, m_Max;
  bool m_PlainFat = false;  ///< pairs on fat boxes without a filter callback
};

// The work of the tasks: task i queries the i-th of Count equal shares of
// the changed entries into buffer i.
struct vkr_CEngJobsTrackerTasks {
  vkr_CEngJobsPairTrackerImpl* m_Tracker;
  unsigned m_Count;
};

// Queries handed to the space at once, whose walks it interleaves to hide
// each other's misses: few enough that their hits stay in the first cache
// level.
constexpr std::size_t kBatch = 32;

}  // namespace

bool vkr_CEngJobsPairTrackerImpl::PassFilter(const vkr_CEngJobsTrackerRec& A,
                                             const vkr_CEngJobsTrackerRec& B) const {
  if (!(A.m_Group & B.m_Mask) || !(B.m_Group & A.m_Mask)) return false;
  return !m_Options.m_Filter || m_Options.m_Filter(m_Options.m_FilterContext, A.m_Id, B.m_Id);
}

bool vkr_CEngJobsPairTrackerImpl::TestPair(const vkr_CEngJobsTrackerRec& A, Handle HA,
                                           const vkr_CEngJobsTrackerRec& B, Handle HB) const {
  if (m_Options.m_PairsOnFatBoxes) return Overlap(A.m_FatMin, A.m_FatMax, B.m_FatMin, B.m_FatMax);
  const std::uint32_t IA = vkr_EngJobsTrackerIndex(HA), IB = vkr_EngJobsTrackerIndex(HB);
  const vkr_CEngJobsTrackerBoxBounds &BA = m_Bounds[IA], &BB = m_Bounds[IB];
  if (!Overlap(BA.m_Min, BA.m_Max, BB.m_Min, BB.m_Max)) return false;
  if (A.m_Kind == vkr_EEngJobsTrackerKind::kBounds &&
      B.m_Kind == vkr_EEngJobsTrackerKind::kBounds) {
    return true;
  }
  const vkr_CEngJobsBox BoxA =
      A.m_Kind == vkr_EEngJobsTrackerKind::kOriented
          ? m_Boxes[IA]
          : vkr_CEngJobsBox::FromBounds({BA.m_Min.x, BA.m_Min.y, BA.m_Min.z},
                                        {BA.m_Max.x, BA.m_Max.y, BA.m_Max.z});
  const vkr_CEngJobsBox BoxB =
      B.m_Kind == vkr_EEngJobsTrackerKind::kOriented
          ? m_Boxes[IB]
          : vkr_CEngJobsBox::FromBounds({BB.m_Min.x, BB.m_Min.y, BB.m_Min.z},
                                        {BB.m_Max.x, BB.m_Max.y, BB.m_Max.z});
  return vkr_EngJobsBoxesOverlap(BoxA, BoxB);
}

void vkr_CEngJobsPairTrackerImpl::FindPartners(Worker& W, std::size_t Begin,
                                               std::size_t End) const {
  vkr_CEngJobsTrackerPartnerJob Jobs[kBatch];
  vkr_CEngSpaceJob* JobList[kBatch];
  std::size_t Count = 0;
  for (std::size_t i = Begin; i < End; ++i) {
    const Handle H = GetChanged(i);
    if (!m_Recs[H].IsPlaced()) continue;
    Jobs[Count].Start(*this, H, static_cast<std::uint32_t>(i - Begin), W);
    JobList[Count] = &Jobs[Count];
    ++Count;
  }
  W.m_HitCount = 0;
  m_Space.EnumBatch(JobList, Count, false);
}

namespace {

// Queries the changed entries [Begin, End) into buffer W, a batch at a
// time: the hits of a batch, which come interleaved, are sorted by query
// into W.m_Found and then each query's by handle.
void RunQueries(vkr_CEngJobsPairTrackerImpl& T, unsigned W, std::size_t Begin, std::size_t End) {
  vkr_CEngJobsPairTrackerImpl::Worker& Worker = T.m_Workers[W];
  try {
    for (std::size_t First = Begin; First < End; First += kBatch) {
      const std::size_t Last = std::min(End, First + kBatch);
      T.FindPartners(Worker, First, Last);
      std::uint32_t Starts[kBatch + 1] = {};
      const auto* Hits = Worker.m_Hits.data();
      const std::size_t HitCount = Worker.m_HitCount;
      Worker.m_HitPeak = std::max(Worker.m_HitPeak, HitCount);
      for (std::size_t k = 0; k < HitCount; ++k) ++Starts[Hits[k].m_Slot + 1];
      auto At = static_cast<std::uint32_t>(Worker.m_Found.size());
      for (std::size_t k = 0; k <= kBatch; ++k) At = Starts[k] += At;
      Worker.m_Found.resize(Worker.m_Found.size() + HitCount);
      std::uint32_t Next[kBatch];
      std::copy(Starts, Starts + kBatch, Next);
      for (std::size_t k = 0; k < HitCount; ++k) {
        Worker.m_Found[Next[Hits[k].m_Slot]++] = Hits[k].m_Other;
      }
      for (std::size_t i = First; i < Last; ++i) {
        const std::uint32_t From = Starts[i - First], To = Starts[i - First + 1];
        std::sort(Worker.m_Found.begin() + From, Worker.m_Found.begin() + To);
        T.m_Ranges[i] = {W, From, To};
      }
    }
  } catch (const std::bad_alloc&) {
    Worker.m_Failed = true;
  }
}

void RunTask(void* Context, unsigned Index) {
  const auto& Tasks = *static_cast<const vkr_CEngJobsTrackerTasks*>(Context);
  const std::size_t Count = Tasks.m_Tracker->m_Changed.size();
  RunQueries(*Tasks.m_Tracker, Index, Count * Index / Tasks.m_Count,
             Count * (Index + 1) / Tasks.m_Count);
}

// Calls Visit(Other, Begun) for every pair of changed entry H that began
// (Begun true) or ended (false) and that H's merge handles.
template <class F>
void VisitChanges(const vkr_CEngJobsPairTrackerImpl& T, Handle H, const Handle* Found,
                  const Handle* FoundEnd, const F& Visit) {
  const vkr_CEngJobsTrackerRec& R = T.m_Recs[H];
  const Handle* Old = T.m_Partners.GetList(R);
  const Handle* OldEnd = Old + R.m_PartnerCount;
  const auto Handles = [&](Handle O) { return !T.m_Recs[O].m_Changed || O > H; };
  while (Found != FoundEnd || Old != OldEnd) {
    if (Old == OldEnd || (Found != FoundEnd && *Found < *Old)) {
      if (Handles(*Found)) Visit(*Found, true);
      ++Found;
    } else if (Found == FoundEnd || *Old < *Found) {
      if (Handles(*Old)) Visit(*Old, false);
      ++Old;
    } else {
      ++Found;
      ++Old;
    }
  }
}

// Adds H to the sorted list of R, which has room for it.
void InsertSorted(vkr_CEngJobsTrackerPartnerPool& Pool, vkr_CEngJobsTrackerRec& R, Handle H) {
  Handle* List = Pool.GetList(R);
  Handle* End = List + R.m_PartnerCount;
  Handle* At = std::lower_bound(List, End, H);
  std::copy_backward(At, End, End + 1);
  *At = H;
  ++R.m_PartnerCount;
}

// Takes H, which is there, out of the sorted list of R.
void EraseSorted(vkr_CEngJobsTrackerPartnerPool& Pool, vkr_CEngJobsTrackerRec& R, Handle H) {
  Handle* List = Pool.GetList(R);
  Handle* End = List + R.m_PartnerCount;
  Handle* At = std::lower_bound(List, End, H);
  std::copy(At + 1, End, At);
  --R.m_PartnerCount;
}

}  // namespace

bool vkr_CEngJobsPairTrackerImpl::ChoosesWholeSet() const {
  switch (m_Options.m_Pass) {
    case vkr_EEngJobsPairPass::kQueries:
      return false;
    case vkr_EEngJobsPairPass::kWholeSet:
      return true;
    case vkr_EEngJobsPairPass::kChoose:
      break;
  }
  const std::size_t Count = m_Changed.size();
  if (Count == 0) return false;  // nothing to query, nothing to sweep for
  const bool ByShare = Count * kWholeSetShare >= m_EntryCount;
  // The first Update goes by the share; the next that has changes tries
  // the other way, so that both are measured.
  if (!m_SweepWork.IsKnown() && !m_QueryWork.IsKnown()) return ByShare;
  if (!m_SweepWork.IsKnown() || !m_QueryWork.IsKnown()) return !m_SweepWork.IsKnown();
  const double Sweep = CalcSweepWork(Count);
  const double Queries = m_QueryWork.m_Work * static_cast<double>(Count);
  const bool Sweeps = Sweep < Queries;
  // The way that lost for long may have become the cheaper one: it runs
  // once again when the share would choose it, to measure it anew.
  const Cost& Loser = Sweeps ? m_QueryWork : m_SweepWork;
  if (Loser.m_Age >= kCostAge && ByShare != Sweeps) return ByShare;
  return Sweeps;
}

double vkr_CEngJobsPairTrackerImpl::CalcSweepWork(std::size_t Count) const {
  // A changed box's window holds boxes of every kind; an unchanged one's,
  // when few changed, only the changed ones.
  const double Share =
      std::min(1.0, static_cast<double>(Count) /
                        static_cast<double>(std::max<std::size_t>(m_EntryCount, 1)));
  const double Windows = Share <= 1.0 / kFewMovedShare ? Share * (2.0 - Share) : 1.0;
  return m_SweepWork.m_Work + kSweepPairCost * m_SweepWindow * m_SweepCopies * Windows;
}

void vkr_CEngJobsPairTrackerImpl::FindChanges() {
  ++m_SweepWork.m_Age;
  ++m_QueryWork.m_Age;
  // Every worker a query Update may use, made whichever way this one goes.
  vkr_CEngJobsTaskHost* Host = m_Options.m_TaskHost;
  const unsigned Threads =
      m_Options.m_ThreadCount ? m_Options.m_ThreadCount : std::thread::hardware_concurrency();
  const unsigned MaxWorkers = std::max(1u, Host ? Host->GetTaskCount() : Threads);
  if (m_Workers.size() < MaxWorkers) m_Workers.resize(MaxWorkers);
  if (ChoosesWholeSet()) {
    if (!m_Changed.empty()) SyncStale(CalcTrickle());
    SweepWholeSet();
    return;
  }
  // The queries read the tree: it must hold every fat box first. SyncSpace
  // may take entries out (out of memory), which changes them. Without
  // changes there is nothing to query.
  if (!m_Changed.empty()) SyncSpace();
  if (!m_Changed.empty()) m_SweepComplete = false;
  const std::size_t Count = m_Changed.size();
  vkr_eng_jobs_tracker::ReserveFor(m_Ranges, Count);
  m_Ranges.resize(Count);
  for (Worker& W : m_Workers) {
    W.m_Found.clear();
    W.m_Failed = false;
    W.m_Work = 0;
  }

  // Queries: the only part that runs on several threads; it reads records
  // and the space and writes only its task's buffer and its own ranges. The
  // shares are fixed by the count alone, so every task's buffer needs the
  // same room whenever the same changes come again, however threads ran.
  const auto Tasks = static_cast<unsigned>(std::min<std::size_t>(MaxWorkers, (Count + 31) / 32));
  vkr_CEngJobsTrackerTasks Context{this, Tasks};
  if (Tasks == 1) {
    RunTask(&Context, 0);
  } else if (Tasks > 1 && Host) {
    Host->RunTasks(&RunTask, &Context, Tasks);
  } else if (Tasks > 1) {
    vkr_EngJobsParallelFor(Tasks, Tasks, [&Context](unsigned, std::size_t Begin, std::size_t End) {
      for (std::size_t i = Begin; i < End; ++i) RunTask(&Context, static_cast<unsigned>(i));
    });
  }
  std::uint64_t Work = 0;
  for (const Worker& W : m_Workers) {
    if (W.m_Failed) throw std::bad_alloc();
    Work += W.m_Work;
  }
  std::size_t Queried = 0;
  for (const std::uint32_t Index : m_Changed) Queried += m_Recs[Index].IsPlaced();
  if (Queried) {
    m_QueryWork.Set(kQueryCallCost * static_cast<double>(Work) / static_cast<double>(Queried));
  }
}

void vkr_CEngJobsPairTrackerImpl::Update() {
  if (m_UpdateCount <= kShrinkAt) ++m_UpdateCount;
  const bool Shrink = m_UpdateCount == kShrinkAt;
  FindChanges();
  const std::size_t Count = m_Changed.size();

  // Counting and reserving what the merge adds, while nothing has changed.
  std::size_t BegunCount = 0, EndedCount = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const Handle H = GetChanged(i);
    const FoundRange& F = m_Ranges[i];
    const Handle* Found = m_Workers[F.m_Worker].m_Found.data();
    VisitChanges(*this, H, Found + F.m_Begin, Found + F.m_End, [&](Handle O, bool Begun) {
      ++(Begun ? BegunCount : EndedCount);
      if (Begun && !m_Recs[O].m_Changed) ++m_Recs[O].m_Adds;
    });
  }
  // The room the lists need, each list once: an unchanged partner with
  // adds is marked when counted, and its mark and adds are cleared when its
  // list is fitted.
  constexpr std::uint32_t kCounted = 0x80000000u;
  const auto ForEachList = [&](const auto& Visit) {
    for (std::size_t i = 0; i < Count; ++i) {
      const FoundRange& F = m_Ranges[i];
      Visit(m_Recs[m_Changed[i]], GetChanged(i), F.m_End - F.m_Begin);
      for (std::size_t k = F.m_Begin; k < F.m_End; ++k) {
        const Handle O = m_Workers[F.m_Worker].m_Found[k];
        vkr_CEngJobsTrackerRec& R = m_Recs[O];
        if (R.m_Adds) Visit(R, O, R.m_PartnerCount + (R.m_Adds & ~kCounted));
      }
    }
  };
  std::size_t Growth = 0;
  ForEachList([&](vkr_CEngJobsTrackerRec& R, Handle, std::size_t Size) {
    if (R.m_Adds & kCounted) return;
    Growth += vkr_CEngJobsTrackerPartnerPool::CalcGrowth(R, Size);
    if (R.m_Adds) R.m_Adds |= kCounted;
  });
  try {
    m_BegunPeak = std::max(m_BegunPeak, BegunCount);
    m_EndedPeak = std::max(m_EndedPeak, EndedCount + m_RemovedPairs.size());
    m_RemovedPeak = std::max(m_RemovedPeak, m_RemovedPairs.size());
    if (Shrink) {
      vkr_eng_jobs_tracker::ShrinkSpare(m_Begun, m_BegunPeak, 256, CalcSpareBytes());
      vkr_eng_jobs_tracker::ShrinkSpare(m_Ended, m_EndedPeak, 256, CalcSpareBytes());
    }
    vkr_eng_jobs_tracker::ReservePairs(m_Begun, BegunCount);
    vkr_eng_jobs_tracker::ReservePairs(m_Ended, EndedCount + m_RemovedPairs.size());
    m_Partners.MakeRoom(m_Recs, Growth);
  } catch (const std::bad_alloc&) {
    for (Handle H = 0; H < m_Recs.size(); ++H) m_Recs[H].m_Adds = 0;
    throw;
  }
  ForEachList([&](vkr_CEngJobsTrackerRec& R, Handle H, std::size_t Size) {
    m_Partners.Fit(m_Recs, H, Size);
    R.m_Adds = 0;
  });

  // The merge: nothing below allocates.
  m_Begun.clear();
  m_Ended.clear();
  m_Ended.insert(m_Ended.end(), m_RemovedPairs.begin(), m_RemovedPairs.end());
  m_RemovedPairs.clear();
  for (std::size_t i = 0; i < Count; ++i) {
    const Handle H = GetChanged(i);
    const FoundRange& F = m_Ranges[i];
    const Handle* Found = m_Workers[F.m_Worker].m_Found.data();
    VisitChanges(*this, H, Found + F.m_Begin, Found + F.m_End, [&](Handle O, bool Begun) {
      (Begun ? m_Begun : m_Ended).push_back(MakePair(m_Recs, H, O));
      if (m_Recs[O].m_Changed) return;
      if (Begun) {
        InsertSorted(m_Partners, m_Recs[O], H);
      } else {
        EraseSorted(m_Partners, m_Recs[O], H);
      }
    });
    vkr_CEngJobsTrackerRec& R = m_Recs[H];
    std::copy(Found + F.m_Begin, Found + F.m_End, m_Partners.GetList(R));
    R.m_PartnerCount = F.m_End - F.m_Begin;
  }
  m_PairCount += BegunCount;
  m_PairCount -= EndedCount;  // RemoveEntry took its pairs off already
  for (const std::uint32_t Index : m_Changed) m_Recs[Index].m_Changed = false;
  m_Changed.clear();
  std::sort(m_Begun.begin(), m_Begun.end(), IsBefore);
  std::sort(m_Ended.begin(), m_Ended.end(), IsBefore);
  for (Worker& W : m_Workers) W.m_FoundPeak = std::max(W.m_FoundPeak, W.m_Found.size());
  // The first Update finds every pair: what it needed is not what later
  // ones need, so the peaks count from the second.
  if (m_UpdateCount == 1) ForgetPeaks();
  if (Shrink) ShrinkBuffers();
}

void vkr_CEngJobsPairTrackerImpl::ShrinkBuffers() {
  // Failing to shrink leaves a buffer as it was, which is no fault.
  try {
    for (Worker& W : m_Workers) {
      vkr_eng_jobs_tracker::ShrinkSpare(W.m_Found, W.m_FoundPeak, 256, CalcSpareBytes());
      const std::size_t Keep = std::max<std::size_t>(W.m_HitPeak, 64);
      if (W.m_Hits.size() > 8 * Keep &&
          (W.m_Hits.size() - 2 * Keep) * sizeof(Hit) >= CalcSpareBytes()) {
        std::vector<Hit>(2 * Keep).swap(W.m_Hits);
      }
    }
    vkr_eng_jobs_tracker::ShrinkSpare(m_RemovedPairs, m_RemovedPeak, 256, CalcSpareBytes());
    // No sweep since the first Update: the scene goes by queries, and the
    // sweep's order and lanes are given back whole.
    if (m_SweepWork.m_Age + 1 >= kShrinkAt) {
      DropSweep();
    } else {
      vkr_eng_jobs_tracker::ShrinkSpare(m_SweepNew,
                                        std::max(m_SweepNewPeak, m_Sweep.size() / kFewMovedShare),
                                        256, CalcSpareBytes());
      vkr_eng_jobs_tracker::ShrinkSpare(m_SweepFound, m_SweepFoundPeak, 256, CalcSpareBytes());
    }
  } catch (const std::bad_alloc&) {
  }
}

void vkr_CEngJobsPairTrackerImpl::ForgetPeaks() {
  for (Worker& W : m_Workers) W.m_FoundPeak = W.m_HitPeak = 0;
  m_BegunPeak = m_EndedPeak = m_RemovedPeak = m_SweepNewPeak = m_SweepFoundPeak = 0;
}
