// How the pair tracker's lists get room and give it back; not installed.
// Lists grow at least by doubling, so that once a scene's steps have been
// seen a warm step allocates nothing; only buffers of passing use give room
// back, once, keeping room for twice the most they held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "velkor/eng_jobs/pair_tracker.h"

namespace vkr_eng_jobs_tracker {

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

/// Empties a buffer of passing use whose room is far above what it held at
/// its fullest (Used), leaving it room for twice that, so that one large
/// Update (the first, which finds every pair) does not keep its room for
/// good. A buffer is left alone while what it would give back is below
/// MinBytes (a few bytes per entry). May throw std::bad_alloc.
template <class T>
void ShrinkSpare(std::vector<T>& List, std::size_t Used, std::size_t Floor, std::size_t MinBytes) {
  const std::size_t Keep = std::max(Used, Floor);
  if (List.capacity() <= 8 * Keep || (List.capacity() - 2 * Keep) * sizeof(T) < MinBytes) return;
  std::vector<T>().swap(List);
  List.reserve(2 * Keep);
}

}  // namespace vkr_eng_jobs_tracker
