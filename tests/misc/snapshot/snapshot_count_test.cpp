// The counts a snapshot carries: free node counts and sizes that would wrap,
// weights at their largest, and a fault that does not outlive a success.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "snapshot_world.h"

namespace {

// Free node counts that wrap past 2^64 when added to the node count, and the
// limit itself: at most twice the entries plus one, less the tree's nodes,
// whatever the sum would wrap to. The reader and Restore agree.
TEST_F(SnapshotFaultTest, FreeNodeCountsThatWrapAreRejected) {
  const std::uint64_t N = m_Header.m_NodeCount, E = m_Header.m_EntryCount;
  const std::uint64_t Wrap = ~std::uint64_t(0);  // 2^64 - 1
  for (std::uint64_t Free : {Wrap, Wrap - N + 1, 2 * E + 2 - N}) {
    Bytes Bad = m_Saved;
    PutU64(Bad, 40, Free);
    FixSum(Bad);
    vkr_CEngMiscSnapshotReader Reader;
    const char* Fault = nullptr;
    EXPECT_FALSE(Reader.Open(Fault, Bad.data(), Bad.size())) << Free;
    ExpectRejected(Bad, ("free node count " + std::to_string(Free)).c_str(),
                   "the snapshot's counts do not agree");
  }
  Bytes Most = m_Saved;
  PutU64(Most, 40, 2 * E + 1 - N);
  FixSum(Most);
  const char* Fault = nullptr;
  EXPECT_TRUE(m_World.Restore(Fault, Most)) << Fault;
  EXPECT_GE(vkr_TestStats(m_World.Misc()).m_FreeNodeCount, 2 * E + 1 - N);
}

// The smallest case: one entry (196 bytes), whose free count 2^64 - 1 made
// the sum with its one node 0.
TEST(SnapshotCountTest, OneEntryWithAllOnesFreeCountIsRejected) {
  World One(1);
  One.m_Entries[0]->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(0.5f));
  Bytes Saved = One.Save();
  ASSERT_EQ(Saved.size(), 196u);
  Bytes Bad = Saved;
  std::memset(&Bad[40], 0xFF, 8);
  FixSum(Bad);
  vkr_CEngMiscSnapshotReader Reader;
  const char* Fault = nullptr;
  EXPECT_FALSE(Reader.Open(Fault, Bad.data(), Bad.size()));
  EXPECT_STREQ(Fault, "the snapshot's counts do not agree");
  World Target(1);
  Fault = nullptr;
  EXPECT_FALSE(Target.Restore(Fault, Bad));
  EXPECT_STREQ(Fault, "the snapshot's counts do not agree");
  EXPECT_FALSE(Target.m_Entries[0]->IsInserted());
}

// The size the counts ask for is exact or 0, never a sum that wrapped: at
// the largest counts whose products fit 64 bits each, their sum does not.
TEST(SnapshotCountTest, SizesThatWouldWrapAreZero) {
  namespace Codec = vkr_EngMiscSnapshotCodec;
  const std::uint64_t Max = ~std::uint64_t(0), Half = Max / 2;
  EXPECT_EQ(Codec::CalcSize(1, 1), 196u);
  EXPECT_EQ(Codec::CalcSize(Half / kNode, Half / vkr_EngMiscSnapshotEntrySize), 0u);
  EXPECT_EQ(Codec::CalcSize(Max / kNode, 0), 0u);
  EXPECT_EQ(Codec::CalcSize(0, Max / vkr_EngMiscSnapshotEntrySize), 0u);
  const std::uint64_t Nodes = (Max - 64) / kNode;  // the most nodes that fit, with no entry
  EXPECT_EQ(Codec::CalcSize(Nodes, 0), 64 + Nodes * kNode);
  EXPECT_EQ(Codec::CalcSize(Nodes + 1, 0), 0u);
}

// Weights are counts a snapshot carries too: restored at the largest 32-bit
// value, the placements that pass them later saturate instead of wrapping
// (the sanitizer build would report a signed overflow).
TEST_F(SnapshotFaultTest, LargestWeightsSaturateAfterARestore) {
  Bytes Heavy = m_Saved;
  std::size_t At = kHeader;
  const auto Weigh = [&](std::size_t Entry) { PutU32(Heavy, Entry + 8, 0x7FFFFFFF); };
  for (std::uint64_t n = 0; n < m_Header.m_NodeCount; ++n) {
    const std::uint32_t Entries = Heavy[At + 4] | Heavy[At + 5] << 8 | Heavy[At + 6] << 16 |
                                  std::uint32_t(Heavy[At + 7]) << 24;
    At += kNode;
    for (std::uint32_t k = 0; k < Entries; ++k, At += vkr_EngMiscSnapshotEntrySize) Weigh(At);
  }
  for (; At + 8 < Heavy.size(); At += vkr_EngMiscSnapshotEntrySize) Weigh(At);
  FixSum(Heavy);
  const char* Fault = nullptr;
  ASSERT_TRUE(m_World.Restore(Fault, Heavy)) << Fault;
  // New entries with the boxes of the restored ones go into their nodes,
  // through their entry trees.
  std::vector<EntryPtr> More;
  for (const EntryPtr& E : m_World.m_Entries) {
    if (!E->IsInserted()) continue;
    Vec Pos, Ext;
    Quat Rot;
    E->GetBox(Pos, Rot, Ext);
    More.push_back(m_World.m_Space->CreateEntry());
    More.back()->Appoint(Pos, Rot, Ext);
  }
  ASSERT_GE(More.size(), 3u);
  EXPECT_EQ(vkr_TestValidate(m_World.Misc()), "");
  for (const EntryPtr& E : m_World.m_Entries) {
    const vkr_CEngMiscSpaceEntry* Misc = vkr_CEngMiscSpaceProbe::AsEntry(E.Get());
    EXPECT_GE(vkr_CEngMiscSpaceProbe::EntryCnt(Misc), 0);
  }
}

// A Fault from an earlier failure does not outlive a success: every
// operation that reports one sets it to null when it succeeds, as Validate
// does with its reason.
TEST(SnapshotCountTest, SuccessClearsAnEarlierFault) {
  World W(3);
  W.m_Entries[1]->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(0.5f));
  const std::vector<vkr_CEngSpaceEntry*> List = W.List();
  const Bytes Saved = W.Save();
  const char* const Stale = "an earlier fault";
  const char* Fault = Stale;
  vkr_CTestSink Sink;
  EXPECT_TRUE(W.m_Space->Save(Fault, &Sink, List.data(), List.size()));
  EXPECT_EQ(Fault, nullptr) << "Save";
  Fault = Stale;
  EXPECT_TRUE(W.Restore(Fault, Saved));
  EXPECT_EQ(Fault, nullptr) << "Restore";
  Fault = Stale;
  vkr_CUtilPtr<vkr_CEngSpace> Copy;
  std::vector<EntryPtr> Copies(List.size());
  EXPECT_TRUE(W.m_Space->Clone(Fault, Copy, Copies.data(), List.data(), List.size(), false));
  EXPECT_EQ(Fault, nullptr) << "Clone";
  Fault = Stale;
  vkr_CEngMiscSnapshotReader Reader;
  EXPECT_TRUE(Reader.Open(Fault, Saved.data(), Saved.size()));
  EXPECT_EQ(Fault, nullptr) << "Open";
  Fault = Stale;
  EXPECT_TRUE(Reader.Check(Fault, nullptr));
  EXPECT_EQ(Fault, nullptr) << "Check";
}

}  // namespace
