// bench/timed_loops.h - the timed loops of the driver, one per workload.
//
// Kept out of line so that callgrind can collect exactly them
// (--toggle-collect) and so that no structure's loop is inlined into
// another's. Each returns the nanoseconds it took.
#pragma once

#include <chrono>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "boost_adapter.h"
#include "geom.h"
#include "scene.h"
#include "space_adapter.h"

using vkr_CBenchClock = std::chrono::steady_clock;

inline double vkr_BenchNsSince(vkr_CBenchClock::time_point Start) {
  return std::chrono::duration<double, std::nano>(vkr_CBenchClock::now() - Start).count();
}

using vkr_CBenchPackedAdapter = vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::PackedRStar>;

/// The structure built at once from all its boxes rather than insert by insert.
template <class A>
constexpr bool kPacks = std::is_same_v<A, vkr_CBenchPackedAdapter>;

/// The R-trees: they have a nearest query and run the ready-made jobs' tests.
template <class A>
constexpr bool kIsRtree =
    std::is_same_v<A, vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>> ||
    std::is_same_v<A, vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::Quadratic>> || kPacks<A>;

/// A packed structure's build is its inserts and the packing.
template <class A>
__attribute__((noinline)) double vkr_BenchBuild(A& Adapter,
                                                const std::vector<vkr_CBenchBox>& Boxes) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Boxes.size(); ++i) {
    Adapter.Insert(static_cast<std::uint32_t>(i), Boxes[i]);
  }
  if constexpr (kPacks<A>) Adapter.Pack();
  return vkr_BenchNsSince(Start);
}

template <class A>
__attribute__((noinline)) double vkr_BenchApplyMoves(A& Adapter,
                                                     const std::vector<std::uint32_t>& Ids,
                                                     const std::vector<vkr_CBenchAabb>& Old,
                                                     const std::vector<vkr_CBenchBox>& Boxes,
                                                     const std::vector<vkr_CBenchVec3>& Vel) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Ids.size(); ++i) {
    const std::uint32_t Id = Ids[i];
    Adapter.Move(Id, Old[i], Boxes[Id], Vel[Id]);
  }
  return vkr_BenchNsSince(Start);
}

/// The gathering of the batch's arrays is timed with it.
__attribute__((noinline)) inline double vkr_BenchApplyBatch(
    vkr_CBenchSpaceAdapter& Adapter, const std::vector<std::uint32_t>& Ids,
    const std::vector<vkr_CBenchBox>& Boxes) {
  const auto Start = vkr_CBenchClock::now();
  Adapter.MoveBatch(Ids, Boxes);
  return vkr_BenchNsSince(Start);
}

template <class A>
__attribute__((noinline)) double vkr_BenchRunQueries(A& Adapter, std::vector<vkr_CBenchHits>& Hits,
                                                     const std::vector<vkr_CBenchAabb>& Queries) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Hits.size(); ++i) Adapter.Query(Hits[i], Queries[i]);
  return vkr_BenchNsSince(Start);
}

/// The minimal custom box job of the space through the pruning walk.
__attribute__((noinline)) inline double vkr_BenchRunPrunedQueries(
    const vkr_CBenchSpaceAdapter& Adapter, std::vector<vkr_CBenchHits>& Hits,
    const std::vector<vkr_CBenchAabb>& Queries) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Hits.size(); ++i) Adapter.QueryPruned(Hits[i], Queries[i]);
  return vkr_BenchNsSince(Start);
}

template <class A>
__attribute__((noinline)) double vkr_BenchRunRays(A& Adapter, std::vector<vkr_CBenchHits>& Hits,
                                                  const std::vector<vkr_CBenchSeg>& Rays) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Hits.size(); ++i) Adapter.Ray(Hits[i], Rays[i]);
  return vkr_BenchNsSince(Start);
}

template <class A>
__attribute__((noinline)) double vkr_BenchRunNearest(A& Adapter, std::vector<vkr_CBenchHits>& Hits,
                                                     const std::vector<vkr_CBenchAabb>& Queries,
                                                     std::size_t Count,
                                                     const std::vector<vkr_CBenchBox>& Boxes) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Hits.size(); ++i) {
    Adapter.Nearest(Hits[i], (Queries[i].m_Min + Queries[i].m_Max) * 0.5f, Count, Boxes);
  }
  return vkr_BenchNsSince(Start);
}

/// The structures with a nearest query: the space and the R-trees.
template <class A>
constexpr bool kHasNearest = std::is_same_v<A, vkr_CBenchSpaceAdapter> || kIsRtree<A>;

template <class A>
__attribute__((noinline)) double vkr_BenchTeardown(A& Adapter,
                                                   const std::vector<vkr_CBenchBox>& Boxes) {
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Boxes.size(); ++i) {
    Adapter.Remove(static_cast<std::uint32_t>(i), Boxes[i]);
  }
  return vkr_BenchNsSince(Start);
}
