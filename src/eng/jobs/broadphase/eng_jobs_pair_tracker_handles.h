// How the pair tracker finds a record from what callers hold (its entry
// map): a handle names a record by its index and the record's generation,
// and a space entry the tracker made names its record by its tag; not
// installed. What always holds:
// - a handle is Index | Gen << kIndexBits with Index below kMaxRecords, so
//   no handle is vkr_EngJobsTrackerNoHandle;
// - a record's generation goes up each time its entry is removed, so the
//   handle of a removed entry never names the entry that reuses its record;
//   a record removed at generation kLastGen is retired, never reused;
// - the tag of every space entry the tracker made is its record's index, and
//   that record holds the entry (so an entry of another owner, whatever its
//   tag, names no record).
#pragma once

#include <cstdint>

#include "velkor/eng_jobs/pair_tracker.h"

namespace vkr_eng_jobs_tracker {

using Handle = vkr_TEngJobsTrackerHandle;

constexpr unsigned kIndexBits = 24;
/// Records never reach this index, so no handle is vkr_EngJobsTrackerNoHandle.
constexpr std::uint32_t kMaxRecords = (std::uint32_t{1} << kIndexBits) - 1;
constexpr std::uint8_t kLastGen = 0xFF;

inline Handle MakeHandle(std::uint32_t Index, std::uint8_t Gen) {
  return Index | static_cast<Handle>(Gen) << kIndexBits;
}

}  // namespace vkr_eng_jobs_tracker
