// The module under an allocation hook that refuses memory.
//
// A game-like session (create a space and entries, place them in scattered
// clusters, move them near and far so that new nodes are needed, extract,
// take everything out, destroy in a mixed order) runs once for every k,
// refusing the k-th allocation request (FailOnce) or every request from the
// k-th on (RunDry, healed before a final round of placements), until a run
// ends without a refusal. Every run must keep the tree valid after each
// step, report a refusal as documented (an empty pointer from the factory
// and from CreateEntry; an entry left out of the tree with the box it was
// given, which a later Appoint with memory places), fire no assertion and
// leave nothing allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "space_probe.h"
#include "test_support.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;

enum class vkr_EStarve { FailOnce, RunDry };

const char* GetName(vkr_EStarve Mode) {
  return Mode == vkr_EStarve::FailOnce ? "FailOnce" : "RunDry";
}

void PrintTo(vkr_EStarve Mode, std::ostream* Out) { *Out << GetName(Mode); }

constexpr int kEntryCount = 24;

struct vkr_SBox {
  Vec m_Pos;
  Quat m_Rot;
  Vec m_Ext;
};

// Four clusters far apart, boxes of three sizes, some rotated and one flat.
vkr_SBox ClusterBox(int i, const Vec& Shift) {
  static const Vec kClusters[] = {Vec(0.0f), Vec(1000.0f, 0.0f, 0.0f), Vec(0.0f, -5e5f, 0.0f),
                                  Vec(3.0f, 3.0f, -3.0f)};
  const float Spread = static_cast<float>(i / 4);
  const Vec Pos = kClusters[i % 4] + Vec(Spread * 2.5f, Spread * -1.5f, Spread) + Shift;
  const Quat Rot = i % 3 ? Quat(0.0f, 0.0f, 0.0f, 1.0f) : Quat(0.0f, 0.38268343f, 0.0f, 0.9238795f);
  const Vec Ext = i == 5 ? Vec(2.0f, 0.0f, 2.0f) : Vec(0.5f * static_cast<float>(1 + i % 3));
  return {Pos, Rot, Ext};
}

class vkr_CStarvedSession {
 public:
  vkr_CStarvedSession(vkr_EStarve Mode, std::size_t K) : m_Mode(Mode) {
    m_Probe.FailFrom(K, Mode == vkr_EStarve::FailOnce ? 1 : vkr_CTestAllocProbe::kForever);
  }

  bool WasStarved() const { return m_Probe.GetFailCount() > 0; }

  void Run() {
    if (!CreateSpace()) {
      EXPECT_EQ(m_Probe.GetOutstanding(), 0u);
      return;
    }
    CreateEntries();
    for (int i = 0; i < Count(); ++i) Place(i, ClusterBox(i, Vec(0.0f)));
    Step("placed");
    for (int i = 0; i < Count(); ++i) Place(i, ClusterBox(i, Vec(0.01f, -0.02f, 0.005f)));
    Step("nudged");
    // Teleports to new places and a box grown to a far larger cell.
    for (int i = 1; i < Count(); i += 2) Place(i, ClusterBox(i + 1, Vec(-7e6f, 7.5f, 2e3f)));
    if (Count() > 0) Place(0, {Vec(10.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(500.0f)});
    Step("teleported");
    TakeOut();
    for (int i = 0; i < Count(); ++i) Place(i, ClusterBox(i, Vec(40.0f)));
    Step("placed again");
    Destroy();
  }

 private:
  int Count() const { return static_cast<int>(m_Entries.size()); }

  bool CreateSpace() {
    const std::size_t Fails = m_Probe.GetFailCount();
    m_Space = vkr_EngMiscSpaceCreate();
    if (m_Probe.GetFailCount() != Fails) {
      EXPECT_EQ(m_Space.Get(), nullptr) << "the factory's allocation was refused";
      if (m_Mode == vkr_EStarve::RunDry) return false;
      m_Space = vkr_EngMiscSpaceCreate();
    }
    EXPECT_NE(m_Space.Get(), nullptr);
    m_Misc = I::Space(m_Space);
    return m_Space.Get() != nullptr;
  }

  void CreateEntries() {
    for (int i = 0; i < kEntryCount; ++i) {
      const std::size_t Fails = m_Probe.GetFailCount();
      vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = m_Space->CreateEntry();
      if (m_Probe.GetFailCount() != Fails) {
        EXPECT_EQ(Entry.Get(), nullptr) << "CreateEntry's allocation was refused";
        continue;
      }
      EXPECT_NE(Entry.Get(), nullptr);
      if (!Entry) continue;
      m_Entries.push_back(Entry);
      m_Boxes.push_back({Vec(0.0f), Quat(0.0f), Vec(0.0f)});
    }
    Step("entries created");
  }

  // An entry whose placement was refused memory is out, with the new box.
  void Place(int i, const vkr_SBox& Box) {
    vkr_CEngSpaceEntry* Entry = m_Entries[i];
    const std::size_t Fails = m_Probe.GetFailCount();
    Entry->Appoint(Box.m_Pos, Box.m_Rot, Box.m_Ext);
    m_Boxes[i] = Box;
    ExpectBox(i);
    if (m_Probe.GetFailCount() == Fails) {
      EXPECT_TRUE(Entry->IsInserted()) << "entry " << i;
      return;
    }
    EXPECT_FALSE(Entry->IsInserted()) << "entry " << i << " was refused its node";
    EXPECT_EQ(I::ValidateEntry(I::AsEntry(Entry)), "");
    if (m_Mode == vkr_EStarve::FailOnce) {
      Step("refused placement");
      Entry->Appoint(Box.m_Pos, Box.m_Rot, Box.m_Ext);
      EXPECT_TRUE(Entry->IsInserted()) << "entry " << i << " placed once memory was back";
    }
  }

  void ExpectBox(int i) const {
    Vec Pos, Ext;
    Quat Rot;
    m_Entries[i]->GetBox(Pos, Rot, Ext);
    const vkr_SBox& Box = m_Boxes[i];
    EXPECT_TRUE(Pos == Box.m_Pos && Ext == Box.m_Ext && Rot.x == Box.m_Rot.x &&
                Rot.y == Box.m_Rot.y && Rot.z == Box.m_Rot.z && Rot.w == Box.m_Rot.w)
        << "entry " << i << " lost its box";
  }

  void TakeOut() {
    if (Count() < 3) return;
    m_Entries[1]->Extract();
    m_Boxes[1] = {Vec(0.0f), Quat(0.0f), Vec(0.0f)};
    m_Entries[2]->Appoint(Vec(NAN), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
    m_Boxes[2] = m_Boxes[1];
    EXPECT_FALSE(m_Entries[1]->IsInserted());
    EXPECT_FALSE(m_Entries[2]->IsInserted());
    Step("extracted");
    m_Space->ExtractAll();
    for (int i = 0; i < Count(); ++i) {
      EXPECT_FALSE(m_Entries[i]->IsInserted()) << "entry " << i;
      ExpectBox(i);
    }
    Step("all extracted");
  }

  // Memory comes back, every entry that is out gets placed with its last
  // box, and the entries and the space go in a mixed order.
  void Destroy() {
    m_Probe.Heal();
    for (int i = 0; i < Count(); ++i) {
      if (m_Entries[i]->IsInserted()) continue;
      m_Entries[i]->Appoint(m_Boxes[i].m_Pos, m_Boxes[i].m_Rot, m_Boxes[i].m_Ext);
      EXPECT_TRUE(m_Entries[i]->IsInserted()) << "entry " << i << " placed once memory was back";
    }
    Step("memory back");
    for (int i = Count() - 1; i >= 0; i -= 2) DropEntry(i);
    Step("half destroyed");
    if (Count() > 0) {
      m_Space = nullptr;  // the remaining entries keep it alive
      for (int i = 0; i < Count(); ++i) Place(i, ClusterBox(i, Vec(-3e4f, 0.0f, 0.0f)));
      Step("space held by its entries");
      while (Count() > 1) {
        DropEntry(0);
        Step("entry destroyed");
      }
      DropEntry(0);  // and with it the space
    }
    m_Space = nullptr;
    EXPECT_EQ(m_Probe.GetOutstanding(), 0u) << "blocks left after the last entry and the space";
    EXPECT_EQ(m_Probe.GetStrayReleaseCount(), 0u);
  }

  void DropEntry(int i) {
    m_Entries.erase(m_Entries.begin() + i);
    m_Boxes.erase(m_Boxes.begin() + i);
  }

  // The tree is valid, and the module holds exactly the space, the living
  // entries and at most twice as many nodes plus one.
  void Step(const char* What) {
    SCOPED_TRACE(What);
    EXPECT_EQ(vkr_TestValidate(m_Misc), "");
    const vkr_CEngMiscSpaceStats Stats = vkr_TestStats(m_Misc);
    const std::size_t Nodes = Stats.m_NodeCount + Stats.m_FreeNodeCount;
    EXPECT_LE(Nodes, 2 * m_Entries.size() + 1);
    EXPECT_EQ(m_Probe.GetOutstanding(), 1 + m_Entries.size() + Nodes);
  }

  vkr_CTestAllocProbe m_Probe;
  vkr_EStarve m_Mode;
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  vkr_CEngMiscSpace* m_Misc = nullptr;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
  std::vector<vkr_SBox> m_Boxes;
};

class AllocFailureTest : public testing::TestWithParam<vkr_EStarve> {};

TEST_P(AllocFailureTest, SurvivesARefusalAtEveryAllocation) {
  std::size_t K = 0;
  for (;; ++K) {
    SCOPED_TRACE("refusing from allocation request " + std::to_string(K));
    vkr_CStarvedSession Session(GetParam(), K);
    Session.Run();
    if (HasFailure() || !Session.WasStarved()) break;
  }
  // The session has to allocate the space, its entries and a tree's nodes.
  EXPECT_GT(K, std::size_t{kEntryCount});
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocFailureTest,
                         testing::Values(vkr_EStarve::FailOnce, vkr_EStarve::RunDry),
                         [](const testing::TestParamInfo<vkr_EStarve>& Info) {
                           return std::string(GetName(Info.param));
                         });

}  // namespace
