// velkor/eng_jobs/pairs.h - overlapping pairs of entries of a space: all of
// them, or those a frame's moves may have changed.
//
// Both helpers decide a pair by vkr_EngJobsBoxesOverlap, which is symmetric,
// so a pair is found by one exactly when it is found by the other, whichever
// of its entries asks.
//
// The order of pairs: an entry comes before another when its box as given to
// Appoint does, compared component by component (centre x, y, z, then
// rotation x, y, z, w, then half extent x, y, z; smaller first), and only
// entries with identical boxes, which no query can tell apart, by address.
// So a scene built twice, in any order, gives the same pairs in the same
// order.
#pragma once

#include <cstddef>
#include <vector>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/export.h"

/// Two entries whose boxes overlap; within one space, m_First comes first in
/// the order of pairs.
struct vkr_CEngJobsPair {
  vkr_CEngSpaceEntry* m_First;
  vkr_CEngSpaceEntry* m_Second;
};

/// Fills Pairs with every pair of entries of Space whose boxes overlap or
/// touch (by vkr_EngJobsBoxesOverlap), each pair once, sorted in the order of
/// pairs by m_First, then by m_Second. Runs one box query per entry, spread over ThreadCount
/// threads (0: one per hardware thread; the calling thread is one of them). Nothing may change
/// Space meanwhile.
VKR_ENG_JOBS_API void vkr_EngJobsFindPairs(std::vector<vkr_CEngJobsPair>& Pairs,
                                           const vkr_CEngSpace& Space, unsigned ThreadCount = 1);

/// Fills Pairs with every pair of entries of Space whose boxes overlap or
/// touch and of which at least one is in Moved: the pairs a broadphase must
/// look at again after moving those entries. Each pair once (a pair of two
/// moved entries too), in the order of vkr_EngJobsFindPairs; entries listed
/// twice count once, entries not inserted have no pairs. Moved holds entries
/// of Space. Runs one box query per moved entry on ThreadCount threads like
/// vkr_EngJobsFindPairs; nothing may change Space meanwhile.
VKR_ENG_JOBS_API void vkr_EngJobsFindMovedPairs(std::vector<vkr_CEngJobsPair>& Pairs,
                                                const vkr_CEngSpace& Space,
                                                vkr_CEngSpaceEntry* const* Moved,
                                                std::size_t MovedCount, unsigned ThreadCount = 1);
