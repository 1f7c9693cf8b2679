// The pair tracker's records, one per entry it made, and the store that
// holds them; not installed. What always holds between calls:
// - a free record has no partners, no room for them and its space entry
//   taken out (kept for the next AddEntry, so re-adding allocates nothing);
//   a retired record (see eng_jobs_pair_tracker_handles.h) has no entry;
// - m_PartnerCount is at most m_PartnerRoom, and m_PartnerRoom is 0 exactly
//   when the record has no run in the partner pool;
// - a placed record's fat box encloses the bounds of the caller's box;
// - m_Adds is 0: it is scratch of an Update (partners about to be added; in
//   a sweep, the record's place among the changed ones);
// - records never move: a reference to one stays valid while the store grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "eng_jobs_pair_tracker_handles.h"
#include "eng_jobs_pair_tracker_room.h"
#include "velkor/eng_interf/space.h"
#include "velkor/math/vec3.h"
#include "velkor/util/ptr.h"

namespace vkr_eng_jobs_tracker {

/// A corner of a record's boxes.
using Vec3f = vkr_CUtilVec3<float>;

}  // namespace vkr_eng_jobs_tracker

/// What a record holds: nothing (free), an entry that is not placed (out),
/// or an entry placed by its bounds or by an oriented box.
enum class vkr_EEngJobsTrackerKind : std::uint8_t { kFree, kOut, kBounds, kOriented };

/// One entry of the tracker: the caller's id and filter, its place in the
/// partner pool, its fat box and the lists it is in.
struct vkr_CEngJobsTrackerRec {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;
  std::uint32_t m_Id = 0;
  std::uint32_t m_Group = 0;
  std::uint32_t m_Mask = 0;
  std::uint32_t m_Adds = 0;          ///< partners an Update is about to add
  std::uint32_t m_PartnerAt = 0;     ///< where the partners start in the pool
  std::uint32_t m_PartnerCount = 0;  ///< how many partners
  std::uint32_t m_PartnerRoom = 0;   ///< how many fit there (0: no run in the pool)
  vkr_EEngJobsTrackerKind m_Kind = vkr_EEngJobsTrackerKind::kFree;
  bool m_Changed = false;                   ///< listed in m_Changed
  std::uint8_t m_Gen = 0;                   ///< the generation of the handle naming it
  std::uint8_t m_Stale : 1;                 ///< listed in m_Stale
  std::uint8_t m_InSweep : 1;               ///< in m_Sweep
  vkr_CUtilVec3<float> m_FatMin, m_FatMax;  ///< the box placed in the space (once not stale)

  vkr_CEngJobsTrackerRec() : m_Stale(0), m_InSweep(0) {}
  bool IsPlaced() const {
    return m_Kind == vkr_EEngJobsTrackerKind::kBounds ||
           m_Kind == vkr_EEngJobsTrackerKind::kOriented;
  }
};

/// The records, in blocks of a fixed size that never move: growing adds a
/// block and copies nothing, and holds at most one block of spare records.
class vkr_CEngJobsTrackerRecStore {
 public:
  using Handle = vkr_TEngJobsTrackerHandle;

  std::size_t size() const { return m_Size; }
  /// The record of a handle's index (its generation is not checked).
  vkr_CEngJobsTrackerRec& operator[](Handle H) { return At(vkr_EngJobsTrackerIndex(H)); }
  const vkr_CEngJobsTrackerRec& operator[](Handle H) const {
    return At(vkr_EngJobsTrackerIndex(H));
  }
  /// Adds a record; may throw std::bad_alloc (nothing changed).
  void Grow() {
    if (m_Size == m_Blocks.size() * kBlock) {
      vkr_eng_jobs_tracker::ReserveFor(m_Blocks, m_Blocks.size() + 1);
      m_Blocks.emplace_back(new vkr_CEngJobsTrackerRec[kBlock]);
    }
    ++m_Size;
  }
  std::size_t CountBytes() const {
    return m_Blocks.capacity() * sizeof(m_Blocks[0]) +
           m_Blocks.size() * kBlock * sizeof(vkr_CEngJobsTrackerRec);
  }

 private:
  static constexpr unsigned kShift = 10;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;
  vkr_CEngJobsTrackerRec& At(std::uint32_t i) { return m_Blocks[i >> kShift][i & (kBlock - 1)]; }
  const vkr_CEngJobsTrackerRec& At(std::uint32_t i) const {
    return m_Blocks[i >> kShift][i & (kBlock - 1)];
  }
  std::vector<std::unique_ptr<vkr_CEngJobsTrackerRec[]>> m_Blocks;
  std::size_t m_Size = 0;
};
