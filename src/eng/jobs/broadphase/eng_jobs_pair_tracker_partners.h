// The partner lists of every tracker record in one array; not installed.
// A list is a run of its record's m_PartnerRoom slots after a slot holding
// its owner's handle, the first m_PartnerCount of them its partners' handles
// in ascending order. What always holds between calls:
// - the slots below m_End are runs and holes, back to back; a hole's first
//   slot is vkr_EngJobsTrackerNoHandle and its next its room, so a scan from
//   the front steps over both (holes always hold at least one slot of room);
// - m_Live counts the slots of runs, owner slots included;
// - every record with room has exactly one run, its owner slot just before
//   m_PartnerAt.
#pragma once

#include <cstddef>
#include <vector>

#include "eng_jobs_pair_tracker_handles.h"
#include "eng_jobs_pair_tracker_records.h"

/// Growing a list moves it to a new run at the end and leaves its old run
/// as a hole, so that a list can grow without allocating once the array is
/// large enough. When the end is full the runs are packed to the front; the
/// array grows, to half as much again as the runs need, only when they
/// would fill more than seven eighths of it. (Packing then costs at most 8
/// slots moved per slot used.)
class vkr_CEngJobsTrackerPartnerPool {
 public:
  using Handle = vkr_TEngJobsTrackerHandle;

  const Handle* GetList(const vkr_CEngJobsTrackerRec& R) const {
    return m_Slots.data() + R.m_PartnerAt;
  }
  Handle* GetList(const vkr_CEngJobsTrackerRec& R) { return m_Slots.data() + R.m_PartnerAt; }
  /// The slots a new run takes when R's list must hold Count partners; 0
  /// when it has room.
  static std::size_t CalcGrowth(const vkr_CEngJobsTrackerRec& R, std::size_t Count);
  /// Makes sure runs of Slots slots in all fit at the end; may throw
  /// std::bad_alloc (nothing changed). Moves runs, not what they hold.
  void MakeRoom(vkr_CEngJobsTrackerRecStore& Recs, std::size_t Slots);
  /// Gives H's list room for Count partners, moving it to the end when it
  /// must grow; needs the room CalcGrowth gave, made by MakeRoom.
  void Fit(vkr_CEngJobsTrackerRecStore& Recs, Handle H, std::size_t Count);
  /// Frees R's run; R has no partners then.
  void Release(vkr_CEngJobsTrackerRec& R);
  std::size_t CountBytes() const { return m_Slots.capacity() * sizeof(Handle); }

 private:
  void MakeHole(const vkr_CEngJobsTrackerRec& R);
  /// Copies every run, in order and without holes, to Into (which may be
  /// the array itself), pointing the records at their new places.
  void PackInto(vkr_CEngJobsTrackerRecStore& Recs, Handle* Into);

  std::vector<Handle> m_Slots;
  std::size_t m_End = 0;   ///< slots in runs or holes; the rest is free
  std::size_t m_Live = 0;  ///< slots in runs
};
