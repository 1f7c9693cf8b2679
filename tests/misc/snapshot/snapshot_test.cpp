// Snapshots: a saved, restored or cloned space answers every later call
// exactly as the original does; a rollback cycle allocates nothing after its
// first run; this build saves and replays as the committed files say.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "snapshot_world.h"

namespace {

// Random operations, a snapshot at a random point, more operations and
// queries on the original, a space loaded from the snapshot, a clone made
// then, and the original rolled back: every trace and every box and bound
// agrees at every step.
TEST(SnapshotTest, RestoredLoadedAndClonedSpacesReplayExactly) {
  for (std::uint64_t Seed = 1; Seed <= 6; ++Seed) {
    SCOPED_TRACE(Seed);
    World Original(40);
    Original.Replay(Seed).Step(50 + 37 * Seed);
    const Bytes Saved = Original.Save();
    World Loaded = MakeLoaded(Saved);
    World Cloned = MakeClone(Original, false);
    ASSERT_EQ(LookAt(Loaded), LookAt(Original));
    ASSERT_EQ(LookAt(Cloned), LookAt(Original));
    ASSERT_EQ(Loaded.Save(), Saved);
    ASSERT_EQ(Cloned.Save(), Saved);

    std::vector<Look> Expected;
    vkr_CTestReplay Run = Original.Replay(Seed * 1000);
    for (int Round = 0; Round < 4; ++Round) {
      Run.Step(30);
      Expected.push_back(LookAt(Original));
    }
    const char* Fault = nullptr;
    ASSERT_TRUE(Original.Restore(Fault, Saved)) << Fault;
    for (World* W : {&Loaded, &Cloned, &Original}) {
      vkr_CTestReplay Again = W->Replay(Seed * 1000);
      for (int Round = 0; Round < 4; ++Round) {
        Again.Step(30);
        EXPECT_EQ(LookAt(*W), Expected[Round]) << "round " << Round;
      }
    }
  }
}

TEST(SnapshotTest, EmptySpaceAndLooseEntriesRoundTrip) {
  World Original(3);
  Original.m_Entries[0]->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(0.5f));
  Original.m_Space->ExtractAll();  // keeps box and weight, which a later placement reads
  const Bytes Saved = Original.Save();
  EXPECT_EQ(Saved.size(), kHeader + 3 * vkr_EngMiscSnapshotEntrySize + 8);
  World Loaded = MakeLoaded(Saved);
  EXPECT_EQ(LookAt(Loaded), LookAt(Original));
  EXPECT_EQ(
      vkr_CEngMiscSpaceProbe::EntryCnt(vkr_CEngMiscSpaceProbe::AsEntry(Loaded.m_Entries[0].Get())),
      1);
  World None(0);
  World LoadedNone = MakeLoaded(None.Save());
  EXPECT_EQ(LookAt(LoadedNone), LookAt(None));
}

// Trees far from the origin, where the grid arithmetic is no longer exact
// and insertion links cells where it can, load as they were saved.
TEST(SnapshotTest, FarAndTinyBoxesRoundTrip) {
  World Original(48);
  const Quat Id(0.0f, 0.0f, 0.0f, 1.0f);
  for (std::size_t i = 0; i < 48; ++i) {
    const float k = float(i);
    switch (i % 4) {
      case 0:
        Original.m_Entries[i]->Appoint(Vec(1e6f + k, -1e6f, 3.0f * k), Id, Vec(0.01f));
        break;
      case 1:
        Original.m_Entries[i]->Appoint(Vec(1e30f * (1.0f + k), 0.0f, -1e30f), Id, Vec(0.0f));
        break;
      case 2:
        Original.m_Entries[i]->Appoint(Vec(k, 2.0f * k, -k), Id, Vec(0.5f + k));
        break;
      default:
        Original.m_Entries[i]->Appoint(Vec(-3e7f, 5e4f * k, 1e-3f * k), Id, Vec(1e-4f));
    }
  }
  Original.Replay(21).Step(100);
  World Loaded = MakeLoaded(Original.Save());
  EXPECT_EQ(LookAt(Loaded), LookAt(Original));
}

// A rollback: save into a reused buffer, run frames, restore. Once the
// first cycle has grown the buffer and the space's scratch, none allocates.
TEST(SnapshotTest, RollbackCycleAllocatesNothingAfterTheFirst) {
  World W(300);
  W.Replay(7).Step(600);
  vkr_CTestSink Sink;
  Sink.m_Bytes.reserve(1 << 16);
  const std::vector<vkr_CEngSpaceEntry*> List = W.List();
  vkr_CTestAllocProbe Probe;
  std::size_t Before = 0;
  for (int Cycle = 0; Cycle < 4; ++Cycle) {
    const char* Fault = nullptr;
    Sink.m_Bytes.clear();
    ASSERT_TRUE(W.m_Space->Save(Fault, &Sink, List.data(), List.size())) << Fault;
    W.Replay(8).Step(200);
    ASSERT_TRUE(W.m_Space->Restore(Fault, Sink.m_Bytes.data(), Sink.m_Bytes.size(), List.data(),
                                   List.size()))
        << Fault;
    if (Cycle >= 1) {
      EXPECT_EQ(Probe.GetRequestCount(), Before) << "cycle " << Cycle;
    }
    Before = Probe.GetRequestCount();
  }
}

TEST(SnapshotCloneTest, UsersAndTagsAreSharedOrNotAtAll) {
  World Original(2);
  Original.m_Entries[0]->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(0.5f));
  auto* User = new vkr_CUtilRecogEyeBase();
  Original.m_Entries[0]->SetUser(User);
  World Shared = MakeClone(Original, true);
  World Bare = MakeClone(Original, false);
  EXPECT_EQ(Shared.m_Entries[0]->GetUser(), User);
  EXPECT_EQ(Bare.m_Entries[0]->GetUser(), nullptr);
  delete User;
  // Tags go with the users: copied when shared, 0 otherwise.
  Original.m_Entries[1]->SetTag(41);
  World SharedTags = MakeClone(Original, true);
  World BareTags = MakeClone(Original, false);
  EXPECT_EQ(SharedTags.m_Entries[1]->GetTag(), 41u);
  EXPECT_EQ(BareTags.m_Entries[1]->GetTag(), 0u);
  EXPECT_EQ(Shared.m_Entries[0]->GetUser(), nullptr);
  EXPECT_EQ(Original.m_Entries[0]->GetUser(), nullptr);
}

// The committed snapshot and hashes, which the Release build's snapshot
// benchmark checks as well: saving and replaying agree bit for bit between
// build types. VKR_WRITE_GOLDEN=1 writes them anew from this build.
TEST(SnapshotGoldenTest, ThisBuildSavesAndReplaysAsCommitted) {
  const std::string Dir = VKR_TEST_DATA_DIR;
  std::vector<unsigned char> Golden;
  {
    std::ifstream In(Dir + "/snapshot_replay.snap", std::ios::binary);
    Golden.assign(std::istreambuf_iterator<char>(In), {});
  }
  std::vector<unsigned char> Saved;
  std::vector<std::uint64_t> Hashes;
  const char* Fault = nullptr;
  if (std::getenv("VKR_WRITE_GOLDEN")) {
    // The first run saves the scenario whatever the old file holds; the
    // second loads what it saved.
    vkr_TestReplayGolden(Fault, Saved, Hashes, Golden);
    Hashes.clear();
    ASSERT_TRUE(vkr_TestReplayGolden(Fault, Golden, Hashes, Saved)) << Fault;
    std::ofstream(Dir + "/snapshot_replay.snap", std::ios::binary)
        .write(reinterpret_cast<const char*>(Saved.data()), std::streamsize(Saved.size()));
    std::ofstream Out(Dir + "/snapshot_replay.hashes");
    for (std::uint64_t h : Hashes) {
      char Line[32];
      std::snprintf(Line, sizeof Line, "%016llx\n", static_cast<unsigned long long>(h));
      Out << Line;
    }
    GTEST_SKIP() << "wrote the golden files";
  }
  ASSERT_FALSE(Golden.empty()) << "missing " << Dir << "/snapshot_replay.snap";
  ASSERT_TRUE(vkr_TestReplayGolden(Fault, Saved, Hashes, Golden)) << Fault;
  EXPECT_TRUE(Saved == Golden) << "this build saves the scenario differently";
  std::vector<std::uint64_t> Expected;
  std::ifstream In(Dir + "/snapshot_replay.hashes");
  for (std::string Line; std::getline(In, Line);) {
    if (!Line.empty()) Expected.push_back(std::strtoull(Line.c_str(), nullptr, 16));
  }
  EXPECT_EQ(Hashes, Expected);
}

}  // namespace
