// The state behind vkr_CEngJobsPairTracker; not installed. Its parts have
// headers of their own: the records and their store
// (eng_jobs_pair_tracker_records.h), the partner pool
// (eng_jobs_pair_tracker_partners.h), how handles and space entries name
// records (eng_jobs_pair_tracker_handles.h) and how lists get room
// (eng_jobs_pair_tracker_room.h).
//
// Every entry is a record in m_Recs, named by its handle's index; the handle
// adds the record's generation. A record keeps its fat box and the sorted
// handles of its partners (in m_Partners): the current pairs, each kept by
// both of its entries. For exact pairs the bounds of the caller's box live in
// m_Bounds (on fat boxes nothing needs them), an oriented box itself in
// m_Boxes, both by index. What always holds between calls:
// - B is in A's partners exactly when A is in B's;
// - a free record has no box;
// - m_Changed lists, once each, the records changed (removed ones too) since
//   the last Update, m_Stale those whose fat box the space does not hold yet;
// - m_Sweep holds each placed record at most once (m_InSweep), in the order
//   of its sweep box's lower bound along m_SweepAxis as of the last sweep,
//   and m_SweepAt gives the place of each record it holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "eng_jobs_pair_tracker_handles.h"
#include "eng_jobs_pair_tracker_partners.h"
#include "eng_jobs_pair_tracker_records.h"
#include "eng_jobs_pair_tracker_room.h"
#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/pair_tracker.h"

/// One placed record in the sweep's order: its sweep box (the fat box on fat
/// boxes, else its bounds) with the sweep axis first, and the place of the
/// record in m_Changed plus one (0: unchanged).
struct vkr_CEngJobsTrackerSweepItem {
  float m_Lo, m_Hi;    ///< along the sweep axis
  float m_Lo1, m_Hi1;  ///< along the next axis
  float m_Lo2, m_Hi2;  ///< along the last
  std::uint32_t m_Index;
  std::uint32_t m_Slot;
};

/// A pair the sweep found: the places in m_Sweep of its two records, the
/// first before the second. Kept once per pair, not once per changed
/// record, and turned into partner ranges only when the sweep is done.
struct vkr_CEngJobsTrackerSweepPair {
  std::uint32_t m_First, m_Second;
};

/// How a sweep cuts the placed boxes across a second axis into strips of
/// equal width, swept one by one: a box goes into every strip its extent
/// along that axis meets, and a pair counts only in the strip of the larger
/// of its two lower bounds there (a strip both boxes are in), so it is found
/// once. Cutting shortens the windows where boxes crowd along the sweep axis
/// but lie apart along another.
struct vkr_CEngJobsTrackerStripPlan {
  static constexpr unsigned kMaxStrips = 64;
  unsigned m_Count = 1;
  bool m_ByLast = false;  ///< cut along the last axis, not the next
  double m_Base = 0, m_Scale = 0;
  /// Where each strip starts in the lanes, and where the last ends.
  std::uint32_t m_Starts[kMaxStrips + 1] = {};
  /// Few changed: their boxes also have lanes of their own, strip by strip,
  /// where unchanged boxes look for partners.
  std::size_t m_MovedCopies = 0;
  bool m_ByMoved = false;
  std::uint32_t m_MovedStarts[kMaxStrips + 1] = {};
  /// The strip of a lower or upper bound along the cut axis.
  unsigned Of(float v) const {
    const double s = (static_cast<double>(v) - m_Base) * m_Scale;
    if (!(s > 0)) return 0;
    return s >= m_Count - 1 ? m_Count - 1 : static_cast<unsigned>(s);
  }
};

/// The bounds of a caller's box; for an oriented box a little wider.
struct vkr_CEngJobsTrackerBoxBounds {
  vkr_CUtilVec3<float> m_Min, m_Max;
};

class vkr_CEngJobsPairTrackerImpl {
 public:
  using Handle = vkr_eng_jobs_tracker::Handle;
  using Vec3f = vkr_eng_jobs_tracker::Vec3f;

  vkr_CEngJobsPairTrackerImpl(vkr_CEngSpace& Space, const vkr_CEngJobsPairTrackerOptions& Options);

  // The calls of vkr_CEngJobsPairTracker on entries (eng_jobs_pair_tracker_entries.cpp).
  Handle AddEntry(std::uint32_t Id, std::uint32_t Group, std::uint32_t Mask);
  void RemoveEntry(Handle H);
  void PlaceBounds(Handle H, const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max);
  void PlaceBox(Handle H, const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                const vkr_CUtilVec3<float>& Ext);
  void TakeOut(Handle H);
  /// Whether placing bounds Min..Max on H would change nothing: H names a
  /// record placed by its bounds, and these are its bounds again (exact
  /// pairs) or lie inside its fat box (fat boxes). Checked before anything
  /// else, as a caller that gives every entry its box every frame mostly
  /// repeats itself; the record's stored box is finite and upright, so a
  /// match implies the caller's is too.
  bool IsHeldAlready(Handle H, const Vec3f& Min, const Vec3f& Max) const;
  /// PlaceBounds once IsHeldAlready said no.
  void PlaceOtherBounds(Handle H, const Vec3f& Min, const Vec3f& Max);
  void Refilter(Handle H, std::uint32_t Group, std::uint32_t Mask);
  /// True when H names an entry of the tracker.
  bool IsEntry(Handle H) const;
  /// The handle of the record of this index now.
  Handle HandleOf(std::uint32_t Index) const {
    return vkr_eng_jobs_tracker::MakeHandle(Index, m_Recs[Index].m_Gen);
  }
  /// The handle of a space entry of the tracker's; NoHandle for any other.
  Handle FindHandle(const vkr_CEngSpaceEntry* Entry) const;
  /// The box the pair test reads first: the fat box on fat boxes, else the bounds.
  void GetSweepBox(Vec3f& Min, Vec3f& Max, Handle H) const;
  void SyncSpace();
  /// Re-places up to Count records of m_Stale in the space, the last listed first.
  void SyncStale(std::size_t Count);
  /// Records a sweep Update re-places although it does not read the space:
  /// one in kTrickleShare of the entries, at least kTrickleFloor. A steady
  /// trickle keeps the records waiting few, so that the query Update the
  /// chooser turns to after many sweeps does not re-place thousands at once
  /// (a step many times slower than the others, and one that allocates).
  static constexpr std::size_t kTrickleShare = 16;
  static constexpr std::size_t kTrickleFloor = 32;
  std::size_t CalcTrickle() const { return std::max(kTrickleFloor, m_EntryCount / kTrickleShare); }
  /// Places the record's fat box again when its box, of bounds Min..Max,
  /// left it (or it was out).
  void PlaceFat(Handle H, bool WasOut, const Vec3f& Min, const Vec3f& Max);
  /// Places the record's fat box in the space, or leaves it out when the
  /// space has no memory for it.
  void PlaceInSpace(vkr_CEngJobsTrackerRec& R);
  void MarkChanged(Handle H);

  // The bytes held, part by part (eng_jobs_pair_tracker.cpp).
  std::size_t CountBytes() const;
  vkr_CEngJobsTrackerBytes CountBytesByPart() const;
  std::size_t CountFoundBytes() const;

  // Finding and applying the changes (eng_jobs_pair_tracker_update.cpp).
  void Update();
  /// Finds every changed record's partners into the workers' buffers and
  /// m_Ranges; may throw std::bad_alloc (nothing changed then).
  void FindChanges();
  /// Gives back room the buffers hold far beyond their use since the first
  /// Update. Once, at Update kShrinkAt, so that the buffers have seen a
  /// scene's early steps and warm steps never reallocate.
  void ShrinkBuffers();
  /// Gives back the sweep's order and lanes, which the next sweep builds
  /// anew (eng_jobs_pair_tracker_sweep_order.cpp).
  void DropSweep();
  void ForgetPeaks();
  static constexpr unsigned kShrinkAt = 64;
  /// Room worth giving back: this many bytes per entry.
  static constexpr std::size_t kSpareBytesPerEntry = 8;
  std::size_t CalcSpareBytes() const { return kSpareBytesPerEntry * m_EntryCount; }
  unsigned m_UpdateCount = 0;  ///< Updates so far, counted up to kShrinkAt + 1
  // The most each list held at once since the first Update.
  std::size_t m_BegunPeak = 0, m_EndedPeak = 0, m_RemovedPeak = 0, m_SweepNewPeak = 0,
              m_SweepFoundPeak = 0;
  /// Until both ways have run, the sweep runs when at least one entry in
  /// kWholeSetShare changed.
  static constexpr std::size_t kWholeSetShare = 8;
  /// What a way of finding pairs cost when it last ran, and how many
  /// Updates ago: a weighted count of its work (the sweep's records and the
  /// pairs of records its windows held; a query's job calls), not a time,
  /// so that the choice depends on the calls alone.
  struct Cost {
    double m_Work = -1;
    unsigned m_Age = 0;
    bool IsKnown() const { return m_Work >= 0; }
    void Set(double Work) {
      m_Work = Work;
      m_Age = 0;
    }
  };
  Cost m_SweepWork;  ///< the last sweep's per record, in all
  /// The last sweep's boxes in its lanes, and how many boxes the window of
  /// a box over all of them held on the mean.
  double m_SweepCopies = 0, m_SweepWindow = 0;
  /// What a sweep would cost with Count records changed: its records, and
  /// the pairs its windows would hold.
  double CalcSweepWork(std::size_t Count) const;
  Cost m_QueryWork;  ///< the last query Update's, per query
  // The weights, roughly nanoseconds, from the replayed benchmark scenes
  // (tower, rain, sparse: the sweep's time per record it refreshes, mostly
  // record reads out of cache, and per pair its windows hold; a query's per
  // job call): they rank the two ways right in all three. And the age after
  // which the way that lost is tried again.
  static constexpr double kSweepRecordCost = 20.0;
  static constexpr double kSweepPairCost = 1.2;
  static constexpr double kQueryCallCost = 16.0;
  static constexpr unsigned kCostAge = 64;
  /// Whether A and B pass the group and mask test and the filter callback.
  bool PassFilter(const vkr_CEngJobsTrackerRec& A, const vkr_CEngJobsTrackerRec& B) const;
  /// The pair test of the header, on two placed records.
  bool TestPair(const vkr_CEngJobsTrackerRec& A, Handle HA, const vkr_CEngJobsTrackerRec& B,
                Handle HB) const;
  struct Worker;
  /// Runs the queries of the changed records [Begin, End) of m_Changed (at
  /// most a batch) into W's hits.
  void FindPartners(Worker& W, std::size_t Begin, std::size_t End) const;
  /// Whether this Update sweeps every placed box instead of querying.
  bool ChoosesWholeSet() const;
  /// Finds the partners of every changed record with one sweep into the
  /// first worker's buffer and m_Ranges (eng_jobs_pair_tracker_sweep.cpp).
  void SweepWholeSet();
  /// Turns the pairs of m_SweepFound into W's found partners and m_Ranges.
  void FillRanges(Worker& W);
  /// Brings m_Sweep up to date: the placed records, their boxes, sorted;
  /// returns the strips to cut it into.
  vkr_CEngJobsTrackerStripPlan RefreshSweep();
  /// Copies m_Sweep into lanes, strip by strip, one array per bound, for the
  /// sweep's loop; may make Plan's strips fewer, to bound the copies.
  void FillSweepLanes(vkr_CEngJobsTrackerStripPlan& Plan);
  /// Copies the Count changed boxes of the lanes, with each strip's
  /// padding, into lanes of their own, whose room FillSweepLanes made.
  void FillMovedLanes(vkr_CEngJobsTrackerStripPlan& Plan, std::size_t Count);
  /// Calls Consider(i, j) for every two places i < j of m_Sweep whose
  /// sweep boxes overlap and one of which changed, and measures the windows
  /// for the next choice (m_SweepCopies, m_SweepWindow).
  template <class F>
  void SweepPairs(vkr_CEngJobsTrackerStripPlan& Plan, const F& Consider);

  vkr_CEngSpace& m_Space;
  vkr_CEngJobsPairTrackerOptions m_Options;
  vkr_CEngJobsTrackerRecStore m_Recs;
  vkr_CEngJobsTrackerPartnerPool m_Partners;
  /// The oriented boxes by handle; empty until the first PlaceBox, then at
  /// least as long as m_Recs, so that axis-aligned entries alone pay nothing.
  std::vector<vkr_CEngJobsBox> m_Boxes;
  /// The bounds of the boxes by handle, as long as m_Recs for exact pairs,
  /// empty on fat boxes.
  std::vector<vkr_CEngJobsTrackerBoxBounds> m_Bounds;
  // Lists of records, by index.
  std::vector<std::uint32_t> m_Free;     ///< free records, last freed on top
  std::vector<std::uint32_t> m_Changed;  ///< records changed since the last Update
  std::vector<std::uint32_t> m_Stale;    ///< records to re-place in the space
  std::vector<vkr_CEngJobsTrackerSweepItem> m_Sweep;
  /// Records joining the sweep, and those refreshed apart when few moved.
  std::vector<vkr_CEngJobsTrackerSweepItem> m_SweepNew;
  /// Each record's place in m_Sweep as of the last sweep, by index.
  std::vector<std::uint32_t> m_SweepAt;
  /// At most one in this many of the order moved: the sweep refreshes
  /// those alone and merges them back in.
  static constexpr std::size_t kFewMovedShare = 4;
  std::vector<vkr_CEngJobsTrackerSweepPair> m_SweepFound;  ///< the last sweep's pairs
  /// m_Sweep by lanes during a sweep, strip after strip, each strip ended by
  /// kLanePad boxes beyond every bound: six arrays of bounds, and the places
  /// in m_Sweep with the top bit set for a changed record.
  std::vector<float> m_SweepLanes;
  std::vector<std::uint32_t> m_SweepPlaces;
  /// The same for the changed boxes alone, when few changed.
  std::vector<float> m_SweepMovedLanes;
  std::vector<std::uint32_t> m_SweepMovedPlaces;
  static constexpr std::size_t kLanePad = 4;
  unsigned m_SweepAxis = 0;
  /// False once a query Update has passed changes by: then records placed
  /// since may be missing from m_Sweep, and the next sweep looks for them.
  bool m_SweepComplete = true;
  std::vector<vkr_CEngJobsTrackedPair> m_Begun;
  std::vector<vkr_CEngJobsTrackedPair> m_Ended;
  std::vector<vkr_CEngJobsTrackedPair> m_RemovedPairs;  ///< ended by RemoveEntry, not yet reported
  std::size_t m_PairCount = 0;
  std::size_t m_EntryCount = 0;

  /// What one task of an Update found: for each changed record it queried,
  /// a range of m_Found.
  struct Hit {
    std::uint32_t m_Slot;  ///< the query's place in its batch
    Handle m_Other;
  };
  struct Worker {
    std::vector<Handle> m_Found;
    /// Those of the batch being queried: the first m_HitCount of m_Hits.
    std::vector<Hit> m_Hits;
    std::size_t m_HitCount = 0;
    std::uint64_t m_Work = 0;  ///< job calls of this Update's queries
    // The most hits at once and found in all, since the first Update.
    std::size_t m_HitPeak = 0;
    std::size_t m_FoundPeak = 0;
    /// Doubles m_Hits; may throw std::bad_alloc.
    void GrowHits() { m_Hits.resize(std::max<std::size_t>(64, 2 * m_Hits.size())); }
    bool m_Failed = false;
  };
  struct FoundRange {
    std::uint32_t m_Worker;
    std::uint32_t m_Begin;
    std::uint32_t m_End;
  };
  std::vector<Worker> m_Workers;
  std::vector<FoundRange> m_Ranges;  ///< by place in m_Changed
  /// The handle of the changed record at place i of m_Changed.
  Handle GetChanged(std::size_t i) const { return HandleOf(m_Changed[i]); }
};
