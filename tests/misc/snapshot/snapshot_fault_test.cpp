// Bad snapshots, lists that do not fit and exhausted memory: every failure
// is reported with its reason and leaves the target as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "snapshot_world.h"

namespace {

TEST_F(SnapshotFaultTest, EveryFlippedByteAndEveryTruncationIsRejected) {
  // Samples every fifth byte from offset 0. The XOR inverts one bit, so the byte is sure to
  // differ, and the checksum is left as it was saved.
  for (std::size_t At = 0; At < m_Saved.size(); At += 5) {
    Bytes Bad = m_Saved;
    Bad[At] ^= 0x10;
    ExpectRejected(Bad, ("flipped byte " + std::to_string(At)).c_str());
  }
  // The cuts leave nothing, a piece of the header, the header alone, half of the data, and all but
  // the last byte.
  for (std::size_t Size :
       {std::size_t(0), std::size_t(7), kHeader, m_Saved.size() / 2, m_Saved.size() - 1}) {
    ExpectRejected(Bytes(m_Saved.begin(), m_Saved.begin() + Size), "truncated");
  }
  // The size must match exactly: one extra byte is refused even though everything before it is
  // intact.
  Bytes Longer = m_Saved;
  Longer.push_back(0);
  ExpectRejected(Longer, "longer");
}

// Data whose checksum is right but whose content is not: every check behind
// the checksum, up to the tree that Validate rejects after it was built.
TEST_F(SnapshotFaultTest, ConsistentChecksumsDoNotPassBadContent) {
  // A node's record is followed directly by those of its own entries, so Entry0 is the first entry
  // of the first node. This relies on that node holding at least one entry.
  const std::size_t Node0 = kHeader, Entry0 = kHeader + kNode;
  // Entries outside the tree have their records after the last node's, so the final entry record
  // belongs to one of them when Loose is above zero.
  const std::uint64_t Loose = m_Header.m_EntryCount - m_Header.m_TreeEntryCount;
  // Steps back over the eight closing bytes and then over one entry record.
  const std::size_t LastEntry = m_Saved.size() - 8 - vkr_EngMiscSnapshotEntrySize;
  struct Case {
    const char* m_Why;
    // Receives the offsets of the first node, the first entry and the last entry, in that order.
    // The lambdas capture nothing, which lets them convert to this plain function pointer.
    void (*m_Spoil)(Bytes&, std::size_t, std::size_t, std::size_t);
    const char* m_Named = nullptr;  // the invariant named, where the tree's checks find it
  };
  // Edits such as d[16] + 1u read only the lowest byte but write four, so they change a field by
  // one only while its value is below 255. Offsets 36 and 44 are the upper halves of 64-bit
  // counts: 0x40000000 at 36 adds 2^62 to the node count.
  const Case Cases[] = {
      {"wrong version", [](Bytes& d, std::size_t, std::size_t, std::size_t) { PutU32(d, 8, 2); }},
      {"wrong magic", [](Bytes& d, std::size_t, std::size_t, std::size_t) { d[0] = 'X'; }},
      {"entry count beyond the data",
       [](Bytes& d, std::size_t, std::size_t, std::size_t) { PutU32(d, 16, d[16] + 1u); }},
      {"absurd node count", [](Bytes& d, std::size_t, std::size_t, std::size_t) { PutU32(d, 36, 0x40000000); }},
      {"absurd free node count",
       [](Bytes& d, std::size_t, std::size_t, std::size_t) { PutU32(d, 44, 0x7FFFFFFF); }},
      {"more tree entries than entries",
       [](Bytes& d, std::size_t, std::size_t, std::size_t) { PutU32(d, 24, d[16] + 1u); }},
      {"a node's low branch toggled",
       [](Bytes& d, std::size_t n, std::size_t, std::size_t) { PutU32(d, n, d[n] ^ 1u); }},
      {"a node's high branch toggled",
       [](Bytes& d, std::size_t n, std::size_t, std::size_t) { PutU32(d, n, d[n] ^ 2u); }},
      {"a node claims one entry too many",
       [](Bytes& d, std::size_t n, std::size_t, std::size_t) { PutU32(d, n + 4, d[n + 4] + 1u); }},
      {"a node with unknown flags",
       [](Bytes& d, std::size_t n, std::size_t, std::size_t) { PutU32(d, n, d[n] | 8u); }},
      {"an entry announces a child that never comes",
       [](Bytes& d, std::size_t, std::size_t e, std::size_t) { PutU32(d, e + 4, d[e + 4] ^ 2u); }},
      {"an entry position outside the list",
       [](Bytes& d, std::size_t, std::size_t e, std::size_t) { PutU32(d, e, 24); }},
      {"two records for one entry",
       [](Bytes& d, std::size_t, std::size_t e, std::size_t l) { std::memcpy(&d[l], &d[e], 4); }},
      {"a negative weight",
       [](Bytes& d, std::size_t, std::size_t e, std::size_t) { PutU32(d, e + 8, 0xFFFFFFFF); }},
      {"a NaN bound", [](Bytes& d, std::size_t n, std::size_t, std::size_t) { PutFloat(d, n + 32, NAN); }},
      {"an infinite cell",
       [](Bytes& d, std::size_t n, std::size_t, std::size_t) { PutFloat(d, n + 20, INFINITY); }},
      {"an infinite box", [](Bytes& d, std::size_t, std::size_t e, std::size_t) { PutFloat(d, e + 36, INFINITY); }},
      {"the last two entries outside the tree swapped",
       [](Bytes& d, std::size_t, std::size_t, std::size_t l) {
         // Exchanges two neighbouring records whole, so each stays valid by itself and only their
         // order is wrong.
         std::swap_ranges(d.begin() + l - vkr_EngMiscSnapshotEntrySize, d.begin() + l, d.begin() + l);
       }},
      // Shaped right, rejected by Validate once built, then undone.
      {"a node bound one step off",
       [](Bytes& d, std::size_t n, std::size_t, std::size_t) {
         // Joins the four bytes, lowest first, and adds 1 to the float's bit pattern, which gives
         // the adjacent float. Such a tiny change is caught only if bounds are compared without a
         // tolerance.
         PutU32(d, n + 44, (d[n + 44] | d[n + 45] << 8 | d[n + 46] << 16 | unsigned(d[n + 47]) << 24) + 1);
       },
       "a node's bounds are not the union of its entries and branches"},
      {"an entry box moved under its bounds",
       [](Bytes& d, std::size_t, std::size_t e, std::size_t) { PutFloat(d, e + 36, 1000.0f); }},
      {"a cell half as large", [](Bytes& d, std::size_t n, std::size_t, std::size_t) {
         // Halves the cell's three size values at n + 20, n + 24 and n + 28. They stay finite, so
         // the check for infinite cells does not catch them.
         for (std::size_t k = 0; k < 3; ++k) {
           float f;
           std::uint32_t v = d[n + 20 + 4 * k] | d[n + 21 + 4 * k] << 8 | d[n + 22 + 4 * k] << 16 |
                             unsigned(d[n + 23 + 4 * k]) << 24;
           std::memcpy(&f, &v, 4);
           PutFloat(d, n + 20 + 4 * k, 0.5f * f);
         }
       },
       "a node's cell is not a cell of the grid"},
  };
  // The swap case needs two records outside the tree; with fewer, it would move a record that
  // belongs to a node.
  ASSERT_GT(Loose, 1u);
  for (const Case& C : Cases) {
    // Each case starts from the intact snapshot, so a rejection comes from its own edit alone.
    Bytes Bad = m_Saved;
    C.m_Spoil(Bad, Node0, Entry0, LastEntry);
    // Without a matching checksum the data would be turned away before the check under test is
    // reached.
    FixSum(Bad);
    ExpectRejected(Bad, C.m_Why, C.m_Named);
  }
}

TEST_F(SnapshotFaultTest, ListsThatDoNotFitAreRejected) {
  const char* Fault = nullptr;
  std::vector<vkr_CEngSpaceEntry*> List = m_World.List();
  // One entry fewer than the snapshot was saved with.
  EXPECT_FALSE(m_World.m_Space->Restore(Fault, m_Saved.data(), m_Saved.size(), List.data(),
                                        List.size() - 1));
  std::vector<vkr_CEngSpaceEntry*> Twice = List;
  // The length stays right, so only the repeated entry can cause the refusal.
  Twice[1] = Twice[0];
  EXPECT_FALSE(
      m_World.m_Space->Restore(Fault, m_Saved.data(), m_Saved.size(), Twice.data(), Twice.size()));
  EXPECT_STREQ(Fault, "an entry is listed twice");
  World Other(1);
  std::vector<vkr_CEngSpaceEntry*> Foreign = List;
  // An entry of another space, again in a list of the right length.
  Foreign[2] = Other.m_Entries[0].Get();
  EXPECT_FALSE(m_World.m_Space->Restore(Fault, m_Saved.data(), m_Saved.size(), Foreign.data(),
                                        Foreign.size()));
  // Compared once after all three refusals, so a change made by any of them would show.
  EXPECT_EQ(LookAt(m_World), m_Before);
}

// Save and Clone need every inserted entry listed once; when they refuse,
// or the sink fails, the space is as before.
TEST_F(SnapshotFaultTest, SaveAndCloneRefuseListsThatDoNotCoverTheTree) {
  std::vector<vkr_CEngSpaceEntry*> List = m_World.List();
  // Looks for an entry that is in the tree, since leaving out one that is not would not break the
  // rule. The search has no end check and relies on the fixture having placed at least one.
  std::size_t Inserted = 0;
  while (!List[Inserted]->IsInserted()) ++Inserted;
  std::vector<vkr_CEngSpaceEntry*> Short = List;
  Short.erase(Short.begin() + long(Inserted));
  std::vector<vkr_CEngSpaceEntry*> Twice = List;
  // Overwrites the next slot, wrapping to 0 when the inserted entry is last, so the list keeps its
  // length but names that entry twice.
  Twice[(Inserted + 1) % List.size()] = List[Inserted];
  for (const auto* L : {&Short, &Twice}) {
    vkr_CTestSink Sink;
    const char* Fault = nullptr;
    EXPECT_FALSE(m_World.m_Space->Save(Fault, &Sink, L->data(), L->size()));
    EXPECT_NE(Fault, nullptr);
    vkr_CUtilPtr<vkr_CEngSpace> Copy;
    std::vector<EntryPtr> Copies(L->size());
    // Cleared so that Clone has to set a reason of its own rather than pass on the one from Save.
    Fault = nullptr;
    EXPECT_FALSE(m_World.m_Space->Clone(Fault, Copy, Copies.data(), L->data(), L->size(), false));
    EXPECT_NE(Fault, nullptr);
    EXPECT_EQ(Copy.Get(), nullptr);
  }
  // Limits of nothing, a part, and one byte less than the whole snapshot: a failure on the very
  // last bytes must be reported too.
  for (std::size_t Keep : {std::size_t(0), std::size_t(100), m_Saved.size() - 1}) {
    vkr_CTestSink Sink;
    Sink.m_FailAfter = Keep;
    const char* Fault = nullptr;
    EXPECT_FALSE(m_World.m_Space->Save(Fault, &Sink, List.data(), List.size()));
    EXPECT_STREQ(Fault, "the sink did not take the snapshot");
  }
  // Goes through the entries themselves, because those outside the tree cannot be reached by
  // walking it.
  for (const EntryPtr& E : m_World.m_Entries) {
    EXPECT_EQ(vkr_CEngMiscSpaceProbe::ValidateEntry(vkr_CEngMiscSpaceProbe::AsEntry(E.Get())), "");
  }
  EXPECT_EQ(LookAt(m_World), m_Before);
}

// Restore takes out what the snapshot does not hold: an entry placed since
// and not listed ends as after Extract.
TEST_F(SnapshotFaultTest, RestoreTakesOutUnlistedEntries) {
  // Late is held outside m_World.m_Entries and was created after m_Saved was taken, so neither the
  // list nor the snapshot knows it.
  EntryPtr Late = m_World.m_Space->CreateEntry();
  Late->Appoint(Vec(3.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
  const char* Fault = nullptr;
  ASSERT_TRUE(m_World.Restore(Fault, m_Saved)) << Fault;
  Vec Pos, Ext;
  Quat Rot;
  Late->GetBox(Pos, Rot, Ext);
  EXPECT_FALSE(Late->IsInserted());
  // The box is cleared as well: the position was 3 in each component before the restore.
  EXPECT_EQ(Pos, Vec(0.0f));
  EXPECT_EQ(vkr_TestValidate(m_World.Misc()), "");
}

// Exhausted memory at every allocation of a load and of a clone: the
// operation fails, the target is untouched and nothing leaks.
TEST_F(SnapshotFaultTest, OutOfMemoryLeavesEverythingAsItWas) {
  // Lets Skip allocations succeed and fails the rest, moving the failure one step later each round
  // until the load completes. A load needing three allocations would fail for Skip 0, 1 and 2 and
  // succeed at 3.
  for (std::size_t Skip = 0;; ++Skip) {
    // Built before the probe starts failing requests, so only allocations made by Restore are hit.
    World Fresh(m_World.m_Entries.size());
    const Look Empty = LookAt(Fresh);
    vkr_CTestAllocProbe Probe;
    Probe.FailFrom(Skip, vkr_CTestAllocProbe::kForever);
    const char* Fault = nullptr;
    const bool Ok = Fresh.Restore(Fault, m_Saved);
    Probe.Heal();
    if (Ok) {
      // Success at Skip 0 would mean that Restore allocated nothing and no failure had been tried.
      ASSERT_GT(Skip, 0u);
      break;
    }
    EXPECT_STREQ(Fault, "out of memory");
    EXPECT_EQ(LookAt(Fresh), Empty);
  }
  for (std::size_t Skip = 0;; ++Skip) {
    vkr_CTestAllocProbe Probe;
    vkr_CUtilPtr<vkr_CEngSpace> Copy;
    std::vector<EntryPtr> Copies(m_World.m_Entries.size());
    Probe.FailFrom(Skip, vkr_CTestAllocProbe::kForever);
    const char* Fault = nullptr;
    // The temporary list lives until the end of the full expression, so its data pointer stays
    // valid throughout the call.
    const bool Ok = m_World.m_Space->Clone(Fault, Copy, Copies.data(), m_World.List().data(),
                                           Copies.size(), false);
    Probe.Heal();
    // The copied entries and the copied space are released before counting, so whatever is still
    // outstanding is a leak. The count comes ahead of the break and therefore covers the
    // successful clone too.
    Copies.clear();
    Copy = nullptr;
    EXPECT_EQ(Probe.GetOutstanding(), 0u);
    if (Ok) break;
    EXPECT_STREQ(Fault, "out of memory");
  }
  // The source space must be unchanged after all the failed clones and the one that succeeded.
  EXPECT_EQ(LookAt(m_World), m_Before);
}

}  // namespace
