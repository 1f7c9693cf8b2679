// velkor/eng_jobs/pairs.h - every pair of overlapping entries of a space.
#pragma once

#include <vector>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/export.h"

/// Two entries whose boxes overlap; m_First has the lower address.
struct vkr_CEngJobsPair {
  vkr_CEngSpaceEntry* m_First;
  vkr_CEngSpaceEntry* m_Second;
};

/// Fills Pairs with every pair of entries of Space whose boxes overlap or
/// touch (by vkr_EngJobsBoxesOverlap), each pair once, sorted by the two
/// addresses. Runs one box query per entry, spread over ThreadCount threads
/// (0: one per hardware thread; the calling thread is one of them). Nothing
/// may change Space meanwhile.
VKR_ENG_JOBS_API void vkr_EngJobsFindPairs(std::vector<vkr_CEngJobsPair>& Pairs,
                                           const vkr_CEngSpace& Space, unsigned ThreadCount = 1);
