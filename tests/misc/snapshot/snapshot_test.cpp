// Snapshots: a saved, restored or cloned space answers every later call
// exactly as the original does; bad data and exhausted memory leave the
// target as it was; a rollback cycle allocates nothing after its first run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "snapshot/eng_misc_space_snapshot_codec.h"
#include "snapshot_replay.h"
#include "space_probe.h"
#include "test_support.h"
#include "velkor/eng_misc/space_snapshot.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using Bytes = std::vector<unsigned char>;
using EntryPtr = vkr_CUtilPtr<vkr_CEngSpaceEntry>;

// Keeps what it is given; its storage is reused from one save to the next.
class vkr_CTestSink : public vkr_CEngSpaceSink {
 public:
  bool Write(const void* Data, std::size_t Size) override {
    if (m_FailAfter < Size) return false;
    m_FailAfter -= Size;
    const unsigned char* In = static_cast<const unsigned char*>(Data);
    m_Bytes.insert(m_Bytes.end(), In, In + Size);
    return true;
  }
  Bytes m_Bytes;
  std::size_t m_FailAfter = ~std::size_t(0);
};

// A space with its list of entries.
struct World {
  explicit World(std::size_t Count) : m_Space(vkr_EngMiscSpaceCreate()) {
    for (std::size_t i = 0; i < Count; ++i) m_Entries.push_back(m_Space->CreateEntry());
  }
  World(vkr_CUtilPtr<vkr_CEngSpace> Space, std::vector<EntryPtr> Entries)
      : m_Space(std::move(Space)), m_Entries(std::move(Entries)) {}
  ~World() {
    m_Entries.clear();
    m_Space = nullptr;
  }

  std::vector<vkr_CEngSpaceEntry*> List() const {
    std::vector<vkr_CEngSpaceEntry*> Out;
    for (const EntryPtr& E : m_Entries) Out.push_back(E.Get());
    return Out;
  }
  vkr_CEngMiscSpace* Misc() const { return vkr_CEngMiscSpaceProbe::Space(m_Space.Get()); }
  Bytes Save() {
    vkr_CTestSink Sink;
    const char* Fault = nullptr;
    EXPECT_TRUE(m_Space->Save(Fault, &Sink, List().data(), m_Entries.size())) << Fault;
    return Sink.m_Bytes;
  }
  bool Restore(const char*& Fault, const Bytes& Data) {
    return m_Space->Restore(Fault, Data.data(), Data.size(), List().data(), m_Entries.size());
  }
  vkr_CTestReplay Replay(std::uint64_t Seed) const {
    return vkr_CTestReplay(m_Space.Get(), List(), Seed);
  }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<EntryPtr> m_Entries;
};

World MakeClone(World& From, bool ShareUsers) {
  vkr_CUtilPtr<vkr_CEngSpace> Space;
  std::vector<EntryPtr> Entries(From.m_Entries.size());
  const char* Fault = nullptr;
  EXPECT_TRUE(From.m_Space->Clone(Fault, Space, Entries.data(), From.List().data(),
                                  From.m_Entries.size(), ShareUsers))
      << Fault;
  return World(Space, std::move(Entries));
}

World MakeLoaded(const Bytes& Data) {
  vkr_CEngMiscSnapshotReader Reader;
  const char* Fault = nullptr;
  EXPECT_TRUE(Reader.Open(Fault, Data.data(), Data.size())) << Fault;
  World Loaded(Reader.GetHeader().m_EntryCount);
  EXPECT_TRUE(Loaded.Restore(Fault, Data)) << Fault;
  return Loaded;
}

// Everything observable of a world: its snapshot (tree, weights, boxes and
// bounds bit for bit), its entries' answers and its queries' calls. The free
// list's length is compared apart: a rolled-back space may keep more
// recycled nodes than the original had.
struct Look {
  Bytes m_Snapshot;
  std::uint64_t m_State, m_Queries;
  bool operator==(const Look& o) const {
    return m_Snapshot == o.m_Snapshot && m_State == o.m_State && m_Queries == o.m_Queries;
  }
};

Look LookAt(World& W) {
  EXPECT_EQ(vkr_TestValidate(W.Misc()), "");
  vkr_CTestReplay Probe = W.Replay(99);
  Bytes Snapshot = W.Save();
  std::memset(&Snapshot[40], 0, 8);
  Snapshot.resize(Snapshot.size() - 8);
  return {Snapshot, Probe.HashState(), Probe.HashQueries()};
}

void FixSum(Bytes& Data) {
  vkr_CEngMiscSnapshotSum Sum;
  Sum.Add(Data.data(), Data.size() - 8);
  const std::uint64_t v = Sum.GetSum();
  for (int i = 0; i < 8; ++i) Data[Data.size() - 8 + i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutU32(Bytes& Data, std::size_t At, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Data[At + i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutU64(Bytes& Data, std::size_t At, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) Data[At + i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutFloat(Bytes& Data, std::size_t At, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(Data, At, v);
}

constexpr std::size_t kHeader = vkr_EngMiscSnapshotHeaderSize;
constexpr std::size_t kNode = vkr_EngMiscSnapshotNodeSize;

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

// A valid snapshot of a small world and the places of its parts.
class SnapshotFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_World.Replay(3).Step(120);
    m_Saved = m_World.Save();
    vkr_CEngMiscSnapshotReader Reader;
    const char* Fault = nullptr;
    ASSERT_TRUE(Reader.Open(Fault, m_Saved.data(), m_Saved.size()));
    m_Header = Reader.GetHeader();
    ASSERT_GE(m_Header.m_NodeCount, 3u);
    ASSERT_GE(m_Header.m_TreeEntryCount, 3u);
    // The target holds another state, which every failure must leave alone.
    m_World.Replay(4).Step(60);
    m_Before = LookAt(m_World);
  }

  // Restore must fail with a reason (Named, when given) and change nothing.
  void ExpectRejected(const Bytes& Data, const char* Why, const char* Named = nullptr) {
    SCOPED_TRACE(Why);
    const char* Fault = nullptr;
    EXPECT_FALSE(m_World.Restore(Fault, Data));
    ASSERT_NE(Fault, nullptr);
    if (Named) {
      EXPECT_STREQ(Fault, Named);
    }
    EXPECT_EQ(LookAt(m_World), m_Before);
  }

  World m_World{24};
  Bytes m_Saved;
  vkr_CEngMiscSnapshotHeader m_Header;
  Look m_Before;
};

TEST_F(SnapshotFaultTest, EveryFlippedByteAndEveryTruncationIsRejected) {
  for (std::size_t At = 0; At < m_Saved.size(); At += 5) {
    Bytes Bad = m_Saved;
    Bad[At] ^= 0x10;
    ExpectRejected(Bad, ("flipped byte " + std::to_string(At)).c_str());
  }
  for (std::size_t Size :
       {std::size_t(0), std::size_t(7), kHeader, m_Saved.size() / 2, m_Saved.size() - 1}) {
    ExpectRejected(Bytes(m_Saved.begin(), m_Saved.begin() + Size), "truncated");
  }
  Bytes Longer = m_Saved;
  Longer.push_back(0);
  ExpectRejected(Longer, "longer");
}

// Data whose checksum is right but whose content is not: every check behind
// the checksum, up to the tree that Validate rejects after it was built.
TEST_F(SnapshotFaultTest, ConsistentChecksumsDoNotPassBadContent) {
  const std::size_t Node0 = kHeader, Entry0 = kHeader + kNode;
  const std::uint64_t Loose = m_Header.m_EntryCount - m_Header.m_TreeEntryCount;
  const std::size_t LastEntry = m_Saved.size() - 8 - vkr_EngMiscSnapshotEntrySize;
  struct Case {
    const char* m_Why;
    void (*m_Spoil)(Bytes&, std::size_t, std::size_t, std::size_t);
    const char* m_Named = nullptr;  // the invariant named, where the tree's checks find it
  };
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
         std::swap_ranges(d.begin() + l - vkr_EngMiscSnapshotEntrySize, d.begin() + l, d.begin() + l);
       }},
      // Shaped right, rejected by Validate once built, then undone.
      {"a node bound one step off",
       [](Bytes& d, std::size_t n, std::size_t, std::size_t) {
         PutU32(d, n + 44, (d[n + 44] | d[n + 45] << 8 | d[n + 46] << 16 | unsigned(d[n + 47]) << 24) + 1);
       },
       "a node's bounds are not the union of its entries and branches"},
      {"an entry box moved under its bounds",
       [](Bytes& d, std::size_t, std::size_t e, std::size_t) { PutFloat(d, e + 36, 1000.0f); }},
      {"a cell half as large", [](Bytes& d, std::size_t n, std::size_t, std::size_t) {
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
  ASSERT_GT(Loose, 1u);
  for (const Case& C : Cases) {
    Bytes Bad = m_Saved;
    C.m_Spoil(Bad, Node0, Entry0, LastEntry);
    FixSum(Bad);
    ExpectRejected(Bad, C.m_Why, C.m_Named);
  }
}

TEST_F(SnapshotFaultTest, ListsThatDoNotFitAreRejected) {
  const char* Fault = nullptr;
  std::vector<vkr_CEngSpaceEntry*> List = m_World.List();
  EXPECT_FALSE(m_World.m_Space->Restore(Fault, m_Saved.data(), m_Saved.size(), List.data(),
                                        List.size() - 1));
  std::vector<vkr_CEngSpaceEntry*> Twice = List;
  Twice[1] = Twice[0];
  EXPECT_FALSE(
      m_World.m_Space->Restore(Fault, m_Saved.data(), m_Saved.size(), Twice.data(), Twice.size()));
  EXPECT_STREQ(Fault, "an entry is listed twice");
  World Other(1);
  std::vector<vkr_CEngSpaceEntry*> Foreign = List;
  Foreign[2] = Other.m_Entries[0].Get();
  EXPECT_FALSE(m_World.m_Space->Restore(Fault, m_Saved.data(), m_Saved.size(), Foreign.data(),
                                        Foreign.size()));
  EXPECT_EQ(LookAt(m_World), m_Before);
}

// Save and Clone need every inserted entry listed once; when they refuse,
// or the sink fails, the space is as before.
TEST_F(SnapshotFaultTest, SaveAndCloneRefuseListsThatDoNotCoverTheTree) {
  std::vector<vkr_CEngSpaceEntry*> List = m_World.List();
  std::size_t Inserted = 0;
  while (!List[Inserted]->IsInserted()) ++Inserted;
  std::vector<vkr_CEngSpaceEntry*> Short = List;
  Short.erase(Short.begin() + long(Inserted));
  std::vector<vkr_CEngSpaceEntry*> Twice = List;
  Twice[(Inserted + 1) % List.size()] = List[Inserted];
  for (const auto* L : {&Short, &Twice}) {
    vkr_CTestSink Sink;
    const char* Fault = nullptr;
    EXPECT_FALSE(m_World.m_Space->Save(Fault, &Sink, L->data(), L->size()));
    EXPECT_NE(Fault, nullptr);
    vkr_CUtilPtr<vkr_CEngSpace> Copy;
    std::vector<EntryPtr> Copies(L->size());
    Fault = nullptr;
    EXPECT_FALSE(m_World.m_Space->Clone(Fault, Copy, Copies.data(), L->data(), L->size(), false));
    EXPECT_NE(Fault, nullptr);
    EXPECT_EQ(Copy.Get(), nullptr);
  }
  for (std::size_t Keep : {std::size_t(0), std::size_t(100), m_Saved.size() - 1}) {
    vkr_CTestSink Sink;
    Sink.m_FailAfter = Keep;
    const char* Fault = nullptr;
    EXPECT_FALSE(m_World.m_Space->Save(Fault, &Sink, List.data(), List.size()));
    EXPECT_STREQ(Fault, "the sink did not take the snapshot");
  }
  for (const EntryPtr& E : m_World.m_Entries) {
    EXPECT_EQ(vkr_CEngMiscSpaceProbe::ValidateEntry(vkr_CEngMiscSpaceProbe::AsEntry(E.Get())), "");
  }
  EXPECT_EQ(LookAt(m_World), m_Before);
}

// Restore takes out what the snapshot does not hold: an entry placed since
// and not listed ends as after Extract.
TEST_F(SnapshotFaultTest, RestoreTakesOutUnlistedEntries) {
  EntryPtr Late = m_World.m_Space->CreateEntry();
  Late->Appoint(Vec(3.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
  const char* Fault = nullptr;
  ASSERT_TRUE(m_World.Restore(Fault, m_Saved)) << Fault;
  Vec Pos, Ext;
  Quat Rot;
  Late->GetBox(Pos, Rot, Ext);
  EXPECT_FALSE(Late->IsInserted());
  EXPECT_EQ(Pos, Vec(0.0f));
  EXPECT_EQ(vkr_TestValidate(m_World.Misc()), "");
}

// Exhausted memory at every allocation of a load and of a clone: the
// operation fails, the target is untouched and nothing leaks.
TEST_F(SnapshotFaultTest, OutOfMemoryLeavesEverythingAsItWas) {
  for (std::size_t Skip = 0;; ++Skip) {
    World Fresh(m_World.m_Entries.size());
    const Look Empty = LookAt(Fresh);
    vkr_CTestAllocProbe Probe;
    Probe.FailFrom(Skip, vkr_CTestAllocProbe::kForever);
    const char* Fault = nullptr;
    const bool Ok = Fresh.Restore(Fault, m_Saved);
    Probe.Heal();
    if (Ok) {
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
    const bool Ok = m_World.m_Space->Clone(Fault, Copy, Copies.data(), m_World.List().data(),
                                           Copies.size(), false);
    Probe.Heal();
    Copies.clear();
    Copy = nullptr;
    EXPECT_EQ(Probe.GetOutstanding(), 0u);
    if (Ok) break;
    EXPECT_STREQ(Fault, "out of memory");
  }
  EXPECT_EQ(LookAt(m_World), m_Before);
}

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
