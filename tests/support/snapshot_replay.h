// snapshot_replay.h - a seeded run of operations on a space and hashes of
// everything a caller can observe of it, shared by the snapshot tests and
// the snapshot benchmark (which checks the same figures in a Release build).
//
// The run touches only the entries it is given, in list order, and draws
// every number from its own generator in integer arithmetic, so the same
// seed gives the same calls in every build. The hashes name entries by
// their list position and nodes by the order in which a walk first shows
// them, so two spaces that hold equal trees hash equal whatever their
// addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor/eng_interf/space.h"

/// The scenario whose results are committed, so that every build type can
/// be checked against them: 40 entries after 300 operations of seed 11 are
/// saved into Saved; then Golden, a snapshot, is loaded into a fresh space
/// of as many entries, which runs four rounds of 50 operations of seed 12,
/// each followed by HashState and HashQueries, appended to Hashes. False with
/// Fault when a save or the load fails.
bool vkr_TestReplayGolden(const char*& Fault, std::vector<unsigned char>& Saved,
                          std::vector<std::uint64_t>& Hashes,
                          const std::vector<unsigned char>& Golden);

class vkr_CTestReplay {
 public:
  vkr_CTestReplay(vkr_CEngSpace* Space, std::vector<vkr_CEngSpaceEntry*> Entries,
                  std::uint64_t Seed)
      : m_Space(Space), m_Entries(std::move(Entries)), m_Rng(Seed) {}

  /// Count operations: placements, small and large moves, extractions, a
  /// batch placement now and then, and rarely ExtractAll.
  void Step(std::size_t Count);
  /// GetBox, GetBounds and IsInserted of every entry, bit for bit.
  std::uint64_t HashState() const;
  /// Every call of a few box queries through Enum, EnumPruned and EnumBatch.
  std::uint64_t HashQueries();

 private:
  std::uint64_t Next();
  float Coord(int Range);

  vkr_CEngSpace* m_Space;
  std::vector<vkr_CEngSpaceEntry*> m_Entries;
  std::uint64_t m_Rng;
};
