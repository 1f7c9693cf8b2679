// The worlds the snapshot tests save, restore and clone, what of them is
// compared, the byte edits that spoil a snapshot, and a valid snapshot of a
// small world whose every failure must leave the target as it was.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "snapshot/eng_misc_space_snapshot_codec.h"
#include "snapshot_replay.h"
#include "space_probe.h"
#include "test_support.h"
#include "velkor/eng_misc/space_snapshot.h"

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

inline World MakeClone(World& From, bool ShareUsers) {
  vkr_CUtilPtr<vkr_CEngSpace> Space;
  std::vector<EntryPtr> Entries(From.m_Entries.size());
  const char* Fault = nullptr;
  EXPECT_TRUE(From.m_Space->Clone(Fault, Space, Entries.data(), From.List().data(),
                                  From.m_Entries.size(), ShareUsers))
      << Fault;
  return World(Space, std::move(Entries));
}

inline World MakeLoaded(const Bytes& Data) {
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

inline Look LookAt(World& W) {
  EXPECT_EQ(vkr_TestValidate(W.Misc()), "");
  vkr_CTestReplay Probe = W.Replay(99);
  Bytes Snapshot = W.Save();
  std::memset(&Snapshot[40], 0, 8);
  Snapshot.resize(Snapshot.size() - 8);
  return {Snapshot, Probe.HashState(), Probe.HashQueries()};
}

inline void FixSum(Bytes& Data) {
  vkr_CEngMiscSnapshotSum Sum;
  Sum.Add(Data.data(), Data.size() - 8);
  const std::uint64_t v = Sum.GetSum();
  for (int i = 0; i < 8; ++i) Data[Data.size() - 8 + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void PutU32(Bytes& Data, std::size_t At, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Data[At + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void PutU64(Bytes& Data, std::size_t At, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) Data[At + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void PutFloat(Bytes& Data, std::size_t At, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(Data, At, v);
}

constexpr std::size_t kHeader = vkr_EngMiscSnapshotHeaderSize;
constexpr std::size_t kNode = vkr_EngMiscSnapshotNodeSize;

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
