// velkor/eng_jobs/pair_tracker.h - the pairs of touching boxes that began and
// ended from one frame to the next, for a physics engine's broad phase.
//
// A vkr_CEngJobsPairTracker keeps entries of the caller, each with a 32-bit id
// and collision group and mask bits of the caller's choosing, and places each
// as an entry of a space. Each frame the caller moves some entries and calls
// Update, which reports the pairs that began and the pairs that ended since
// the previous Update. What always holds between calls:
//
// - The tracker's current pairs are exactly the pairs of placed entries A, B
//   that pass the filter (below) and whose pair test (below) is true for their
//   latest boxes, as of the last Update. Begun and ended pairs are the changes
//   to that set.
// - Update costs in proportion to the entries that changed since the previous
//   one (moved, filtered anew, added, taken out) and their neighbours, or,
//   when so many changed that one sweep over every placed box costs less, to
//   the placed entries; never to all pairs: each entry keeps the list of the
//   entries it pairs with.
// - The begun and ended lists are ordered by ids, never by addresses, and
//   handles are handed out in an order that depends only on the calls, so two
//   runs making the same calls get the same lists.
// - Once its buffers have reached the sizes a scene needs, nothing allocates:
//   not placing boxes, not Update, not the task host's calls (the host's own
//   code aside). The partner lists of all entries share one buffer, which
//   grows only when they need more than seven eighths of it: an entry
//   meeting more partners than ever before takes room another list gave up.
//   At Update 64 the buffers of passing use give back what they hold far
//   beyond their use since the first Update (which finds every pair), once;
//   when no Update since the first swept, the sweep's order goes too, and a
//   sweep after that allocates it again.
//   One exception: when Update goes back from sweeps to queries, it
//   re-places the entries the sweeps left pending, and the space may need
//   nodes for boxes it has not held before. (Each sweep re-places a few of
//   them, one in 16 of the entries, so that while fewer than that leave
//   their fat boxes per Update, few are pending.)
//
// The filter: a pair is considered only when
// (GroupA & MaskB) != 0 && (GroupB & MaskA) != 0, and then, when the options
// give one, the filter callback accepts it. Both come before any box test.
//
// The pair test and the margin: every entry's box is held in the space as an
// axis-aligned "fat" box. An entry placed anew (after AddEntry or TakeOut)
// gets its own bounds as fat box, so entries that never move cost no margin.
// Afterwards the entry is placed in the space again only when a new box
// leaves its fat box; the new fat box is then the new bounds widened by the
// margin on every side (margin 0: the bounds themselves). The bounds of an
// axis-aligned box are its corners; those of an oriented box enclose it with
// a little room for rounding. With m_PairsOnFatBoxes false (the default)
// the pair test is exact: two axis-aligned boxes (placed by corners) touch
// when their closed intervals meet on all three axes, and a pair with an
// oriented box is decided by vkr_EngJobsBoxesOverlap, lower id's box first.
// With m_PairsOnFatBoxes true the pair test is the closed-interval test of
// the two fat boxes; pairs then change only when an entry is placed again,
// and an entry moving inside its fat box costs nothing in Update.
//
// Placing the box an entry already holds is no change: no query, no event
// (a caller may give every body its box every frame). Any other box is.
//
// Boxes whose float bounds would overflow: the bounds of an oriented box with
// finite components are clamped to the largest floats, so the entry stays
// placed, and its pairs are decided by vkr_EngJobsBoxesOverlap as any other.
//
// Finding pairs: Update queries the space once per changed entry, or sweeps
// every placed box at once over an order along one axis that it keeps
// between Updates, cut into strips across a second axis (the sweep never
// reads the tree). It takes the way that cost less when each last ran,
// counted in work (job calls; the sweep's records and the pairs its windows
// held, scaled to the share of entries changed), never in time, so the choice
// depends on the calls alone; the first Update goes by the share of entries
// that changed (an eighth or more: the sweep), the next with changes tries
// the other way, and a way that lost for 64 Updates is tried again when the
// share favours it. Both ways find the same pairs, and the lists are the
// same either way.
//
// The space: an entry placed anew (after AddEntry or TakeOut) goes into the
// space at once, so IsPlaced tells at once whether the space could hold it.
// A placed entry whose fat box changed is re-placed in the space lazily: by
// an Update that queries the space, or by SyncSpace (an Update that sweeps
// re-places only a few of those pending). Call SyncSpace before
// reading the space yourself (rays, box tests, queries): until then the
// space may hold older fat boxes of some entries. (When the space then
// cannot re-place one for want of memory, the entry is taken out, and its
// pairs end at the next Update.)
//
// Handles: a handle carries the index of its entry (its low 24 bits,
// vkr_EngJobsTrackerIndex; indices are dense from 0, so a caller may keep
// arrays by index) and a generation that changes each time the index is
// handed out again. A call with a handle that names no entry (never handed
// out, or removed since, even when its index names another entry now) does
// nothing, and a query with one gives the empty result. An index is handed
// out at most 256 times; then it is retired, and a new index serves.
//
// Threading: one thread calls the tracker at a time. Update may spread its
// queries over threads: over the host's vkr_CEngJobsTaskHost when the options
// give one, otherwise over m_ThreadCount threads of the library's own pool
// (1, the default: the calling thread alone). The results do not depend on
// how many threads ran. Nothing else may change the space during Update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/thread_count.h"
#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"
#include "velkor/util/ptr.h"

/// A tracker's name for one of its entries: an index it hands out on AddEntry
/// and may hand out again after RemoveEntry.
using vkr_TEngJobsTrackerHandle = std::uint32_t;

/// The handle AddEntry returns when the entry could not be made.
inline constexpr vkr_TEngJobsTrackerHandle vkr_EngJobsTrackerNoHandle = 0xFFFFFFFFu;

/// The index a handle names: dense from 0, below 2^24 - 1.
inline constexpr std::uint32_t vkr_EngJobsTrackerIndex(vkr_TEngJobsTrackerHandle Handle) {
  return Handle & 0xFFFFFFu;
}

/// A pair of touching entries: m_FirstId is not above m_SecondId (equal ids,
/// which the caller should avoid, are ordered by handle), m_First and
/// m_Second are the handles of those two entries.
struct vkr_CEngJobsTrackedPair {
  std::uint32_t m_FirstId;
  std::uint32_t m_SecondId;
  vkr_TEngJobsTrackerHandle m_First;
  vkr_TEngJobsTrackerHandle m_Second;
};

/// The partners of an entry, as the tracker keeps them: a view that stays
/// valid until the next call that changes the tracker.
struct vkr_CEngJobsPartnerList {
  const vkr_TEngJobsTrackerHandle* m_Begin;
  const vkr_TEngJobsTrackerHandle* m_End;

  const vkr_TEngJobsTrackerHandle* begin() const { return m_Begin; }
  const vkr_TEngJobsTrackerHandle* end() const { return m_End; }
  std::size_t size() const { return static_cast<std::size_t>(m_End - m_Begin); }
  bool empty() const { return m_Begin == m_End; }
  vkr_TEngJobsTrackerHandle operator[](std::size_t i) const { return m_Begin[i]; }
};

/// The host's way of running work on its own threads.
class VKR_ENG_JOBS_API vkr_CEngJobsTaskHost {
 public:
  /// A task: does the work numbered Index of Context. Never throws.
  using TaskFunc = void (*)(void* Context, unsigned Index);

  virtual ~vkr_CEngJobsTaskHost();

  /// How many tasks are worth handing to RunTasks at once (at least 1); the
  /// tracker splits its work into no more than that many.
  virtual unsigned GetTaskCount() const = 0;
  /// Calls Task(Context, i) exactly once for every i in [0, Count), on any of
  /// the host's threads (the calling one included) in any order, at once or
  /// one after another, and returns when every call has returned.
  virtual void RunTasks(TaskFunc Task, void* Context, unsigned Count) = 0;
};

/// Decides whether two entries that passed the group and mask test may pair.
/// Called with the lower id first, from any thread running Update's tasks,
/// possibly from several at once; must give the same answer for the same two
/// entries until the caller calls Refilter on one of them, and must not throw.
using vkr_TEngJobsPairFilterFunc = bool (*)(void* Context, std::uint32_t FirstId,
                                            std::uint32_t SecondId);

/// How Update finds the pairs of the changed entries.
enum class vkr_EEngJobsPairPass : std::uint8_t {
  kChoose,    ///< by the share of entries that changed (the default)
  kQueries,   ///< one space query per changed entry, always
  kWholeSet,  ///< one sweep over every placed box, always
};

/// How a tracker decides and finds pairs.
struct vkr_CEngJobsPairTrackerOptions {
  /// Widening of every fat box on each side; negative or non-finite means 0.
  float m_Margin = 0.0f;
  /// False: exact pair test on the boxes themselves; true: pairs of
  /// overlapping fat boxes.
  bool m_PairsOnFatBoxes = false;
  /// Optional filter after the group and mask test; null: none.
  vkr_TEngJobsPairFilterFunc m_Filter = nullptr;
  void* m_FilterContext = nullptr;
  /// The host's task runner for Update; null: the library's pool.
  vkr_CEngJobsTaskHost* m_TaskHost = nullptr;
  /// Threads of the library's pool when there is no task host (see
  /// thread_count.h: 0 is one per hardware thread, 1 the calling thread alone).
  unsigned m_ThreadCount = vkr_EngJobsDefaultThreadCount;
  /// Forcing one way is for tests and measurements: the pairs are the same.
  vkr_EEngJobsPairPass m_Pass = vkr_EEngJobsPairPass::kChoose;
};

class vkr_CEngJobsPairTrackerImpl;

/// The bytes a tracker holds on the heap, part by part (capacities).
struct vkr_CEngJobsTrackerBytes {
  std::size_t m_Records;   ///< one record per entry, in blocks
  std::size_t m_Partners;  ///< the shared buffer of partner lists
  std::size_t m_Boxes;     ///< oriented boxes and, for exact pairs, the bounds
  std::size_t m_Lists;     ///< free, changed and stale records
  std::size_t m_Sweep;     ///< the sweep's order and the records joining it
  std::size_t m_Pairs;     ///< begun, ended and removed pairs
  std::size_t m_Found;     ///< the workers' found buffers and hits, the sweep's pairs, the ranges
};

/// Entries of the caller kept in a space, with the pairs that began and ended.
class VKR_ENG_JOBS_API vkr_CEngJobsPairTracker {
 public:
  /// A tracker placing its entries in Space, which must outlive it. Other
  /// entries of Space are never paired (they only cost time in queries).
  vkr_CEngJobsPairTracker(vkr_CEngSpace& Space, const vkr_CEngJobsPairTrackerOptions& Options);
  /// Takes every entry of the tracker out of the space.
  ~vkr_CEngJobsPairTracker();
  vkr_CEngJobsPairTracker(const vkr_CEngJobsPairTracker&) = delete;
  vkr_CEngJobsPairTracker& operator=(const vkr_CEngJobsPairTracker&) = delete;

  /// A new entry with this id and filter bits, not placed (no pairs until a
  /// box is placed); vkr_EngJobsTrackerNoHandle when out of memory (the space
  /// could not create an entry, or the tracker could not grow) or when 2^24 - 1
  /// indices are in use, and then nothing has changed. The tracker sets the
  /// tag of the space entries it makes (vkr_CEngSpaceEntry::SetTag).
  vkr_TEngJobsTrackerHandle AddEntry(std::uint32_t Id, std::uint32_t Group, std::uint32_t Mask);
  /// Takes the entry out and forgets it: its current pairs are reported as
  /// ended by the next Update, and its handle may be handed out again.
  /// Throws std::bad_alloc when the list of ended pairs cannot grow; nothing
  /// has changed then.
  void RemoveEntry(vkr_TEngJobsTrackerHandle Handle);
  /// Places the entry as the axis-aligned box [Min, Max] (closed), kept
  /// exactly as given. Corners with a non-finite component, or Min above Max
  /// on some axis, take the entry out instead (as TakeOut).
  void PlaceBounds(vkr_TEngJobsTrackerHandle Handle, const vkr_CUtilVec3<float>& Min,
                   const vkr_CUtilVec3<float>& Max);
  /// Places the entry as an oriented box: centre, orientation and half
  /// extent, read as a space reads them (velkor/eng_jobs/box.h). A
  /// non-finite component takes the entry out instead (as TakeOut). The
  /// first PlaceBox of a tracker makes a table of oriented boxes and may
  /// throw std::bad_alloc; nothing has changed then.
  void PlaceBox(vkr_TEngJobsTrackerHandle Handle, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext);
  /// Takes the entry out of the space, keeping it: its pairs end at the next
  /// Update, until a box is placed again. (A placing call the space cannot
  /// carry out for want of memory leaves the entry out the same way;
  /// IsPlaced tells.)
  void TakeOut(vkr_TEngJobsTrackerHandle Handle);
  /// New filter bits for the entry; its pairs are decided anew at the next
  /// Update. Also the call to make when the filter callback's answer for
  /// this entry changed (with the same bits).
  void Refilter(vkr_TEngJobsTrackerHandle Handle, std::uint32_t Group, std::uint32_t Mask);

  /// Brings the pairs up to date with every change since the previous Update
  /// and fills the begun and ended lists, each sorted by (m_FirstId,
  /// m_SecondId, m_First, m_Second), each pair once. A pair that ended and
  /// began again between two Updates (say, by RemoveEntry and AddEntry) can
  /// be in both. Throws std::bad_alloc when a buffer cannot grow; then the
  /// current pairs are those of the previous Update and the changes stay
  /// pending for the next one.
  void Update();
  /// Re-places in the space every entry whose fat box changed since it was
  /// last placed there (see above); cheap when nothing is pending.
  void SyncSpace();
  /// How the next Update finds pairs (see the options).
  void SetPass(vkr_EEngJobsPairPass Pass);
  /// The pairs the last Update found begun.
  const std::vector<vkr_CEngJobsTrackedPair>& GetBegun() const;
  /// The pairs the last Update found ended.
  const std::vector<vkr_CEngJobsTrackedPair>& GetEnded() const;

  /// The current pairs of the entry as of the last Update: the handles of
  /// its partners, in no particular order; empty for a handle that names
  /// no entry. Valid until the next change.
  vkr_CEngJobsPartnerList GetPartners(vkr_TEngJobsTrackerHandle Handle) const;
  /// The number of current pairs.
  std::size_t GetPairCnt() const;
  /// The number of entries (placed or not).
  std::size_t GetEntryCnt() const;
  /// The old names, kept for one release.
  [[deprecated("use GetPairCnt")]] std::size_t GetPairCount() const { return GetPairCnt(); }
  [[deprecated("use GetEntryCnt")]] std::size_t GetEntryCount() const { return GetEntryCnt(); }
  /// The id the entry was added with.
  std::uint32_t GetId(vkr_TEngJobsTrackerHandle Handle) const;
  /// True while the entry has a box placed in the space.
  bool IsPlaced(vkr_TEngJobsTrackerHandle Handle) const;
  /// The handle of the entry placed in the space as Entry, from its tag;
  /// vkr_EngJobsTrackerNoHandle when Entry is not one of the tracker's.
  vkr_TEngJobsTrackerHandle FindHandle(const vkr_CEngSpaceEntry* Entry) const;
  /// The entry's fat box, as the space holds it after SyncSpace; the empty bounds of
  /// velkor/eng_interf/space_bounds.h when it is not placed.
  void GetFatBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                    vkr_TEngJobsTrackerHandle Handle) const;
  /// Bytes the tracker holds on the heap (capacities of its buffers and
  /// lists; the space's own records not included).
  std::size_t CountBytes() const;
  /// The same, part by part.
  vkr_CEngJobsTrackerBytes CountBytesByPart() const;

 private:
  vkr_CEngJobsPairTrackerImpl* m_Impl;
};
