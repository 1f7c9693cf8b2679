// velkor/eng_jobs/pairs_between.h - every pair of overlapping entries of two
// spaces: a static level against the moving objects, say.
#pragma once

#include <vector>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/pairs.h"

/// Fills Pairs with every pair of an entry of A (m_First) and an entry of B
/// (m_Second) whose boxes overlap or touch (by vkr_EngJobsBoxesOverlap), each
/// pair once, sorted in the order of pairs (see pairs.h) by m_First, then by
/// m_Second: FindPairsBetween(B, A) gives the same pairs, swapped. Walks B once per group of a few
/// neighbouring entries of A, the groups spread over ThreadCount threads (0:
/// one per hardware thread; the calling thread is one of them), so A should
/// be the space with fewer entries. Nothing may change either space
/// meanwhile. When A and B are the same space, the pairs are those of
/// vkr_EngJobsFindPairs: each unordered pair of two different entries once.
VKR_ENG_JOBS_API void vkr_EngJobsFindPairsBetween(std::vector<vkr_CEngJobsPair>& Pairs,
                                                  const vkr_CEngSpace& A, const vkr_CEngSpace& B,
                                                  unsigned ThreadCount = 1);
