// A view's state: any change of the space makes it stale, and a stale view
// calls nothing; an empty or unbuilt view, a build without memory, a rebuild
// that allocates nothing, and the space kept alive by its view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "alloc_probe.h"
#include "velkor/eng_misc/space_view.h"
#include "view_fixture.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

// Keeps the bytes of a snapshot.
class ByteSink : public vkr_CEngSpaceSink {
 public:
  bool Write(const void* Data, std::size_t Size) override {
    const unsigned char* In = static_cast<const unsigned char*>(Data);
    m_Bytes.insert(m_Bytes.end(), In, In + Size);
    return true;
  }
  std::vector<unsigned char> m_Bytes;
};

TEST_F(ViewTest, EveryChangeMakesItStaleAndARebuildCurrent) {
  struct Case {
    const char* m_Name;
    bool m_Changes;
    std::function<void()> m_Do;
  };
  const Quat Id(0.0f, 0.0f, 0.0f, 1.0f);
  const Case kCases[] = {
      {"move", true, [&]() { m_Entries[0]->Appoint(Vec(9.0f), Id, Vec(1.0f)); }},
      {"appoint to the same box", true,
       [&]() {
         Vec Pos, Ext;
         Quat Rot;
         m_Entries[1]->GetBox(Pos, Rot, Ext);
         m_Entries[1]->Appoint(Pos, Rot, Ext);
       }},
      {"insert", true, [&]() { Add()->Appoint(Vec(3.0f), Id, Vec(1.0f)); }},
      {"extract", true, [&]() { m_Entries[2]->Extract(); }},
      {"non-finite appoint", true, [&]() { m_Entries[3]->Appoint(Vec(NAN), Id, Vec(1.0f)); }},
      {"extract all", true, [&]() { m_Space->ExtractAll(); }},
      {"appoint batch", true,
       [&]() {
         vkr_CEngSpaceEntry* Entries[] = {m_Entries[4]};
         const Vec Pos[] = {Vec(-4.0f)}, Ext[] = {Vec(0.5f)};
         const Quat Rot[] = {Id};
         m_Space->AppointBatch(Entries, Pos, Rot, Ext, 1);
       }},
      {"destroy an inserted entry", true, [&]() { m_Entries.pop_back(); }},
      {"restore the same tree", true,
       [&]() {
         std::vector<vkr_CEngSpaceEntry*> List(m_Entries.begin(), m_Entries.end());
         ByteSink Sink;
         const char* Fault = nullptr;
         ASSERT_TRUE(m_Space->Save(Fault, &Sink, List.data(), List.size())) << Fault;
         ASSERT_TRUE(m_Space->Restore(Fault, Sink.m_Bytes.data(), Sink.m_Bytes.size(), List.data(),
                                      List.size()))
             << Fault;
       }},
      {"save", false,
       [&]() {
         std::vector<vkr_CEngSpaceEntry*> List(m_Entries.begin(), m_Entries.end());
         ByteSink Sink;
         const char* Fault = nullptr;
         ASSERT_TRUE(m_Space->Save(Fault, &Sink, List.data(), List.size())) << Fault;
       }},
      {"set a user", false, [&]() { m_Entries[0]->SetUser(nullptr); }},
      {"create an entry", false, [&]() { Add(); }},
      {"extract an entry not inserted", false,
       [&]() {
         vkr_CEngSpaceEntry* E = Add();
         E->Extract();
         E->Appoint(Vec(NAN), Id, Vec(1.0f));
       }},
  };
  for (const Case& C : kCases) {
    SCOPED_TRACE(C.m_Name);
    m_Entries.clear();
    std::mt19937 Rng(3);
    PlaceRandom(Rng, 40, 0.0f);
    for (int i = 0; i < 5; ++i) Add()->Appoint(Vec(float(i)), Id, Vec(1.0f));
    vkr_CEngMiscSpaceView View;
    ASSERT_TRUE(View.Build(*Space()));
    C.m_Do();
    EXPECT_EQ(View.IsCurrent(), !C.m_Changes);
    if (C.m_Changes) {
      vkr_CTestRecordJob Job;
      vkr_CEngSpaceJob* Jobs[] = {&Job};
      EXPECT_FALSE(View.Enum(&Job));
      EXPECT_FALSE(View.EnumPruned(&Job));
      EXPECT_FALSE(View.EnumBatch(Jobs, 1, false));
      const vkr_CEngSpaceReach Reach{Vec(-1e9f), Vec(1e9f), Vec(1.0f), Vec(-1.0f),
                                     Vec(0.0f),  -1.0f,     false};
      EXPECT_FALSE(View.EnumReach(Jobs, &Reach, 1));
      EXPECT_TRUE(Job.m_Calls.empty());
    }
    ASSERT_TRUE(View.Build(*Space()));
    EXPECT_TRUE(View.IsCurrent());
    ExpectSameWalks(View, 11);
  }
}

TEST_F(ViewTest, EmptySpacesAndUnbuiltViews) {
  vkr_CEngMiscSpaceView View;
  vkr_CTestRecordJob Job;
  vkr_CEngSpaceJob* Jobs[] = {&Job};
  const vkr_CEngSpaceReach Reach{Vec(-1e9f), Vec(1e9f), Vec(-1e9f), Vec(1e9f),
                                 Vec(0.0f),  -1.0f,     true};
  EXPECT_FALSE(View.IsCurrent());
  EXPECT_FALSE(View.Enum(&Job));
  EXPECT_FALSE(View.EnumReach(Jobs, &Reach, 1));
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_TRUE(View.IsCurrent());
  EXPECT_TRUE(View.Enum(&Job));
  EXPECT_TRUE(View.EnumPruned(&Job));
  EXPECT_TRUE(View.EnumReach(Jobs, &Reach, 1));
  EXPECT_EQ(View.GetNodeCnt(), 0u);
  EXPECT_TRUE(Job.m_Calls.empty());
  // A space emptied by extraction is empty for its view too.
  Add()->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
  EXPECT_FALSE(View.IsCurrent());
  m_Entries[0]->Extract();
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_TRUE(View.Enum(&Job));
  EXPECT_TRUE(Job.m_Calls.empty());
  View.Clear();
  EXPECT_FALSE(View.IsCurrent());
  EXPECT_FALSE(View.Enum(&Job));
}

TEST_F(ViewTest, FailsCleanlyWithoutMemory) {
  std::mt19937 Rng(2);
  PlaceRandom(Rng, 300, 0.0f);
  vkr_CEngMiscSpaceView View;
  vkr_CTestAllocProbe Probe;
  for (std::size_t Skip : {0, 1, 2, 5}) {
    Probe.FailFrom(Skip, vkr_CTestAllocProbe::kForever);
    EXPECT_FALSE(View.Build(*Space())) << Skip;
    EXPECT_FALSE(View.IsCurrent());
    Probe.Heal();
  }
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_GT(Probe.GetRequestCountFrom("eng_misc_space_view_arrays.h"), 0u);
  View.Clear();
  EXPECT_EQ(Probe.GetOutstanding(), 0u);
}

// The copy, the packed nodes and the scratch of the packing keep their room:
// building again a view of a tree of the same shape takes nothing from the
// allocator, also after moves that kept the shape.
TEST_F(ViewTest, RebuildingAtTheSameSizeAllocatesNothing) {
  std::mt19937 Rng(8);
  PlaceRandom(Rng, 2000, 0.0f);
  vkr_CEngMiscSpaceView View;
  ASSERT_TRUE(View.Build(*Space()));
  vkr_CTestAllocProbe Probe;
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_EQ(Probe.GetRequestCount(), 0u);
  // Every entry moved by a hair: the view is stale, the tree's shape the same.
  for (vkr_CEngSpaceEntry* E : m_Entries) {
    if (!E->IsInserted()) continue;
    Vec Pos, Ext;
    Quat Rot;
    E->GetBox(Pos, Rot, Ext);
    E->Appoint(Pos, Rot, Ext * 0.999f);
  }
  ASSERT_FALSE(View.IsCurrent());
  ASSERT_TRUE(View.Build(*Space()));
  EXPECT_EQ(Probe.GetRequestCount(), 0u);
  EXPECT_TRUE(View.IsCurrent());
}

TEST(ViewLifetimeTest, TheViewKeepsItsSpaceAlive) {
  auto View = std::make_unique<vkr_CEngMiscSpaceView>();
  {
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = Space->CreateEntry();
    Entry->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
    ASSERT_TRUE(View->Build(*static_cast<vkr_CEngMiscSpace*>(Space.Get())));
  }
  // The entry took itself out as it went, and the view is the space's last
  // holder: stale, and safe to ask.
  vkr_CTestRecordJob Job;
  EXPECT_FALSE(View->IsCurrent());
  EXPECT_FALSE(View->Enum(&Job));
  EXPECT_TRUE(Job.m_Calls.empty());
  View.reset();
}

}  // namespace
