// The records behind vkr_CEngJobsPairTracker; not installed.
//
// Every entry is a record in m_Recs, named by its handle (its index). A record
// keeps its fat box as placed in the space and the sorted handles of its
// partners (in m_Partners): the current pairs, each kept by both of its
// entries. For exact pairs the bounds of the caller's box live in m_Bounds
// (on fat boxes nothing needs them), an oriented box itself in m_Boxes.
// What always holds between calls:
// - B is in A's partners exactly when A is in B's;
// - a free record has no partners, no room for them, no box, and its space
//   entry taken out (kept for the next AddEntry, so re-adding allocates
//   nothing);
// - m_EntryMap maps every space entry the tracker made to its record;
// - m_Changed lists, once each, the records changed since the last Update.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/pair_tracker.h"

namespace vkr_eng_jobs_tracker {

using Handle = vkr_TEngJobsTrackerHandle;
using Vec3f = vkr_CUtilVec3<float>;

enum class Kind : std::uint8_t { kFree, kOut, kBounds, kOriented };

struct Rec {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;
  std::uint32_t m_Id = 0;
  std::uint32_t m_Group = 0;
  std::uint32_t m_Mask = 0;
  std::uint32_t m_Adds = 0;          ///< partners an Update is about to add
  std::uint32_t m_PartnerAt = 0;     ///< where the partners start in the pool
  std::uint32_t m_PartnerCount = 0;  ///< how many partners
  std::uint32_t m_PartnerRoom = 0;   ///< how many fit there (0: no run in the pool)
  Kind m_Kind = Kind::kFree;
  bool m_Changed = false;    ///< listed in m_Changed
  Vec3f m_FatMin, m_FatMax;  ///< the box held in the space
};

/// The bounds of a caller's box; for an oriented box a little wider.
struct BoxBounds {
  Vec3f m_Min, m_Max;
};

/// The records, in blocks of a fixed size that never move: growing adds a
/// block and copies nothing, and holds at most one block of spare records.
class RecStore {
 public:
  std::size_t size() const { return m_Size; }
  Rec& operator[](Handle H) { return m_Blocks[H >> kShift][H & (kBlock - 1)]; }
  const Rec& operator[](Handle H) const { return m_Blocks[H >> kShift][H & (kBlock - 1)]; }
  /// Adds a record; may throw std::bad_alloc (nothing changed).
  void Grow();
  std::size_t CountBytes() const;

 private:
  static constexpr unsigned kShift = 10;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;
  std::vector<std::unique_ptr<Rec[]>> m_Blocks;
  std::size_t m_Size = 0;
};

/// The partner lists of every record in one array, so that a list can grow
/// without allocating once the array is large enough. A list is a run of
/// m_PartnerRoom slots after a slot holding its owner's handle. Growing a
/// list moves it to a new run at the end and leaves its old run as a hole
/// (first slot vkr_EngJobsTrackerNoHandle, the next its room). When the end
/// is full the runs are packed to the front; the array grows, to half as
/// much again as the runs need, only when they would fill more than seven
/// eighths of it. (Packing then costs at most 8 slots moved per slot used.)
class PartnerPool {
 public:
  const Handle* GetList(const Rec& R) const { return m_Slots.data() + R.m_PartnerAt; }
  Handle* GetList(const Rec& R) { return m_Slots.data() + R.m_PartnerAt; }
  /// The slots a new run takes when R's list must hold Count partners; 0
  /// when it has room.
  static std::size_t CalcGrowth(const Rec& R, std::size_t Count);
  /// Makes sure runs of Slots slots in all fit at the end; may throw
  /// std::bad_alloc (nothing changed). Moves runs, not what they hold.
  void MakeRoom(RecStore& Recs, std::size_t Slots);
  /// Gives H's list room for Count partners, moving it to the end when it
  /// must grow; needs the room CalcGrowth gave, made by MakeRoom.
  void Fit(RecStore& Recs, Handle H, std::size_t Count);
  /// Frees R's run; R has no partners then.
  void Release(Rec& R);
  std::size_t CountBytes() const { return m_Slots.capacity() * sizeof(Handle); }

 private:
  void MakeHole(const Rec& R);
  /// Copies every run, in order and without holes, to Into (which may be
  /// the array itself), pointing the records at their new places.
  void PackInto(RecStore& Recs, Handle* Into);

  std::vector<Handle> m_Slots;
  std::size_t m_End = 0;   ///< slots in runs or holes; the rest is free
  std::size_t m_Live = 0;  ///< slots in runs
};

/// Makes room in List for Count items, at least doubling when it grows.
template <class T>
void ReserveFor(std::vector<T>& List, std::size_t Count) {
  if (List.capacity() < Count) List.reserve(std::max(Count, 2 * List.capacity()));
}

/// Makes room in a list of pairs for Count, as ReserveFor, but never for
/// fewer than a few hundred: a frame's begun and ended pairs are often a
/// handful, whose rare new highs would otherwise allocate long after warm-up.
inline void ReservePairs(std::vector<vkr_CEngJobsTrackedPair>& List, std::size_t Count) {
  ReserveFor(List, std::max<std::size_t>(Count, 256));
}

/// Space entries to their records: open addressing, linear probing, a
/// power-of-two table at most half full. A slot holds only the
/// handle (vkr_EngJobsTrackerNoHandle: empty); the key is the record's
/// entry, which a lookup reads anyway to decide the pair.
class EntryMap {
 public:
  /// Handle of Entry, or vkr_EngJobsTrackerNoHandle when not a tracker entry.
  Handle Find(const RecStore& Recs, const vkr_CEngSpaceEntry* Entry) const;
  /// Makes room for Count keys; may throw std::bad_alloc (nothing changed).
  void Reserve(const RecStore& Recs, std::size_t Count);
  /// Adds a key not yet present, after Reserve.
  void Add(const RecStore& Recs, const vkr_CEngSpaceEntry* Entry, Handle H);
  std::size_t CountBytes() const { return m_Slots.capacity() * sizeof(Handle); }

 private:
  std::size_t FindSlot(const RecStore& Recs, const vkr_CEngSpaceEntry* Entry) const;

  std::vector<Handle> m_Slots;
};

}  // namespace vkr_eng_jobs_tracker

class vkr_CEngJobsPairTrackerImpl {
 public:
  using Handle = vkr_eng_jobs_tracker::Handle;
  using Rec = vkr_eng_jobs_tracker::Rec;
  using Vec3f = vkr_eng_jobs_tracker::Vec3f;

  vkr_CEngJobsPairTrackerImpl(vkr_CEngSpace& Space, const vkr_CEngJobsPairTrackerOptions& Options);

  // The calls of vkr_CEngJobsPairTracker (eng_jobs_pair_tracker.cpp).
  Handle AddEntry(std::uint32_t Id, std::uint32_t Group, std::uint32_t Mask);
  void RemoveEntry(Handle H);
  void PlaceBounds(Handle H, const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max);
  void PlaceBox(Handle H, const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                const vkr_CUtilVec3<float>& Ext);
  void TakeOut(Handle H);
  void Refilter(Handle H, std::uint32_t Group, std::uint32_t Mask);
  /// True when H names an entry of the tracker.
  bool IsEntry(Handle H) const;
  /// Places the record's fat box again when its box, of bounds Min..Max,
  /// left it (or it was out).
  void PlaceFat(Handle H, bool WasOut, const Vec3f& Min, const Vec3f& Max);
  void MarkChanged(Handle H);
  std::size_t CountBytes() const;
  std::size_t CountFoundBytes() const;

  // Finding and applying the changes (eng_jobs_pair_tracker_update.cpp).
  void Update();
  /// Whether A and B pass the group and mask test and the filter callback.
  bool PassFilter(const Rec& A, const Rec& B) const;
  /// The pair test of the header, on two placed records.
  bool TestPair(const Rec& A, Handle HA, const Rec& B, Handle HB) const;
  struct Worker;
  /// Runs the queries of the changed records [Begin, End) of m_Changed (at
  /// most a batch) into W's hits.
  void FindPartners(Worker& W, std::size_t Begin, std::size_t End) const;

  vkr_CEngSpace& m_Space;
  vkr_CEngJobsPairTrackerOptions m_Options;
  vkr_eng_jobs_tracker::RecStore m_Recs;
  vkr_eng_jobs_tracker::PartnerPool m_Partners;
  /// The oriented boxes by handle; empty until the first PlaceBox, then at
  /// least as long as m_Recs, so that axis-aligned entries alone pay nothing.
  std::vector<vkr_CEngJobsBox> m_Boxes;
  /// The bounds of the boxes by handle, as long as m_Recs for exact pairs,
  /// empty on fat boxes.
  std::vector<vkr_eng_jobs_tracker::BoxBounds> m_Bounds;
  std::vector<Handle> m_Free;     ///< free records, last freed on top
  std::vector<Handle> m_Changed;  ///< records changed since the last Update
  vkr_eng_jobs_tracker::EntryMap m_EntryMap;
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
    /// Doubles m_Hits; may throw std::bad_alloc.
    void GrowHits();
    bool m_Failed = false;
  };
  struct FoundRange {
    std::uint32_t m_Worker;
    std::uint32_t m_Begin;
    std::uint32_t m_End;
  };
  std::vector<Worker> m_Workers;
  std::vector<FoundRange> m_Ranges;  ///< by index in m_Changed
};
