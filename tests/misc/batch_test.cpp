// Batch placement against the same Appoint calls made one by one: two worlds
// receive the same random frames, one through AppointBatch and one entry at a
// time, and must end with identical trees, record for record, free lists
// included. Each world has a second space whose entries the frames mix in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "space_probe.h"
#include "test_support.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;

// Every field of every node (tree pre-order, then the free list in order)
// and of every entry, links written as positions in those orders, floats as
// their bits. Two spaces built by the same calls give the same text.
class TreeDump {
 public:
  TreeDump(const vkr_CEngMiscSpace* Space, const std::vector<vkr_CEngSpaceEntry*>& Entries) {
    for (std::size_t i = 0; i < Entries.size(); ++i) m_EntryIds[I::AsEntry(Entries[i])] = int(i);
    Number(I::RootNode(Space));
    for (const I::Node* N = I::FreeNodeList(Space); N; N = N->m_BrLo) Add(N);
    m_Out << "free " << vkr_TestStats(Space).m_FreeNodeCount << '\n';
    for (const I::Node* N : m_Nodes) {
      m_Out << "node " << Id(N->m_EntryRoot) << ' ' << Id(N->m_BrLo) << ' ' << Id(N->m_BrHi) << ' '
            << Id(N->m_Parent) << ' ' << Bits(N->m_Cen) << Bits(N->m_Ext) << Bits(N->m_BoundMin)
            << Bits(N->m_BoundMax) << '\n';
    }
    for (vkr_CEngSpaceEntry* Interface : Entries) {
      const I::Entry* E = I::AsEntry(Interface);
      Vec Pos, Ext;
      Quat Rot;
      E->GetBox(Pos, Rot, Ext);
      m_Out << "entry " << Id(I::EntryNode(E)) << ' ' << Id(I::EntryParent(E)) << ' '
            << Id(I::EntryLeft(E)) << ' ' << Id(I::EntryRight(E)) << ' ' << I::EntryCnt(E) << ' '
            << Bits(I::EntryBoundMin(E)) << Bits(I::EntryBoundMax(E)) << Bits(Pos) << Bits(Ext)
            << Bits(Rot.x) << Bits(Rot.y) << Bits(Rot.z) << Bits(Rot.w) << '\n';
    }
  }

  std::string Text() const { return m_Out.str(); }

 private:
  void Add(const I::Node* N) {
    m_NodeIds[N] = int(m_Nodes.size());
    m_Nodes.push_back(N);
  }
  void Number(const I::Node* N) {
    if (!N) return;
    Add(N);
    Number(N->m_BrLo);
    Number(N->m_BrHi);
  }
  std::string Id(const I::Node* N) const {
    const auto It = m_NodeIds.find(N);
    return !N ? "-" : It == m_NodeIds.end() ? "?" : "n" + std::to_string(It->second);
  }
  std::string Id(const I::Entry* E) const {
    const auto It = m_EntryIds.find(E);
    return !E ? "-" : It == m_EntryIds.end() ? "?" : "e" + std::to_string(It->second);
  }
  static std::string Bits(float F) {
    std::uint32_t B;
    std::memcpy(&B, &F, sizeof B);
    return std::to_string(B) + ' ';
  }
  static std::string Bits(const Vec& V) { return Bits(V.x) + Bits(V.y) + Bits(V.z); }

  std::vector<const I::Node*> m_Nodes;
  std::map<const I::Node*, int> m_NodeIds;
  std::map<const I::Entry*, int> m_EntryIds;
  std::ostringstream m_Out;
};

struct World {
  vkr_CUtilPtr<vkr_CEngSpace> m_Spaces[2] = {vkr_EngMiscSpaceCreate(), vkr_EngMiscSpaceCreate()};
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries[2];

  std::vector<vkr_CEngSpaceEntry*> Raw(int Space) const {
    std::vector<vkr_CEngSpaceEntry*> Out;
    for (const auto& E : m_Entries[Space]) Out.push_back(E.Get());
    return Out;
  }
  std::string Dump(int Space) const {
    return TreeDump(I::Space(m_Spaces[Space].Get()), Raw(Space)).Text();
  }
};

// One placement of a frame: which entry (space, index; index -1 for a null
// entry) and its box.
struct Placement {
  int m_Space, m_Index;
  Vec m_Pos, m_Ext;
  Quat m_Rot;
};

class BatchTest : public ::testing::TestWithParam<unsigned> {
 protected:
  float Uniform(float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(m_Rng); }
  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(m_Rng); }

  Quat Rotation() {
    if (Pick(3) == 0) return Quat(0.0f, 0.0f, 0.0f, 1.0f);
    Quat q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return n > 0 ? Quat(q.x / n, q.y / n, q.z / n, q.w / n) : Quat(0.0f);
  }

  // Mostly small moves from the entry's last box, with teleports, unchanged
  // boxes, non-finite ones, null entries and repeated entries mixed in.
  std::vector<Placement> MakeFrame(const World& W) {
    std::vector<Placement> Frame(std::size_t(Pick(int(W.m_Entries[0].size()) * 2)));
    for (Placement& P : Frame) {
      P.m_Space = Pick(6) == 0 ? 1 : 0;
      const int Size = int(W.m_Entries[P.m_Space].size());
      P.m_Index = Pick(20) == 0 ? -1 : Pick(Size);
      if (P.m_Index < 0) continue;
      W.m_Entries[P.m_Space][std::size_t(P.m_Index)]->GetBox(P.m_Pos, P.m_Rot, P.m_Ext);
      const int Kind = Pick(20);
      if (Kind == 0) {
        P.m_Pos.y = NAN;
      } else if (Kind < 4 || P.m_Ext == Vec(0.0f)) {
        P.m_Pos = Vec(Uniform(-50, 50), Uniform(-50, 50), Uniform(-50, 50));
        P.m_Rot = Rotation();
        P.m_Ext = Vec(Uniform(0, 2), Uniform(0, 2), Pick(10) ? Uniform(0, 2) : Uniform(0, 40));
      } else if (Kind < 17) {
        const float d = Pick(2) ? 0.05f : 2.0f;
        P.m_Pos = P.m_Pos + Vec(Uniform(-d, d), Uniform(-d, d), Uniform(-d, d));
      }
    }
    return Frame;
  }

  static void PlaceOneByOne(World& W, const std::vector<Placement>& Frame) {
    for (const Placement& P : Frame) {
      if (P.m_Index >= 0) {
        W.m_Entries[P.m_Space][std::size_t(P.m_Index)]->Appoint(P.m_Pos, P.m_Rot, P.m_Ext);
      }
    }
  }

  // The batch goes to the first space, which places the second space's
  // entries in their own space.
  static void PlaceInBatch(World& W, const std::vector<Placement>& Frame) {
    std::vector<vkr_CEngSpaceEntry*> Entries;
    std::vector<Vec> Pos, Ext;
    std::vector<Quat> Rot;
    for (const Placement& P : Frame) {
      Entries.push_back(P.m_Index < 0 ? nullptr
                                      : W.m_Entries[P.m_Space][std::size_t(P.m_Index)].Get());
      Pos.push_back(P.m_Pos);
      Rot.push_back(P.m_Rot);
      Ext.push_back(P.m_Ext);
    }
    W.m_Spaces[0]->AppointBatch(Entries.data(), Pos.data(), Rot.data(), Ext.data(), Entries.size());
  }

  std::mt19937 m_Rng{GetParam()};
  vkr_CTestAssertWatch m_Watch;
};

TEST_P(BatchTest, GivesTheTreeOfTheSameAppointCallsInOrder) {
  World OneByOne, Batched;
  const int EntryCnt[2] = {20 + Pick(200), 1 + Pick(20)};
  for (int S = 0; S < 2; ++S) {
    for (int i = 0; i < EntryCnt[S]; ++i) {
      OneByOne.m_Entries[S].push_back(OneByOne.m_Spaces[S]->CreateEntry());
      Batched.m_Entries[S].push_back(Batched.m_Spaces[S]->CreateEntry());
    }
  }
  for (int Frame = 0; Frame < 40; ++Frame) {
    const std::vector<Placement> Placements = MakeFrame(OneByOne);
    PlaceOneByOne(OneByOne, Placements);
    PlaceInBatch(Batched, Placements);
    if (Pick(15) == 0) {
      OneByOne.m_Spaces[0]->ExtractAll();
      Batched.m_Spaces[0]->ExtractAll();
    }
    for (int S = 0; S < 2; ++S) {
      ASSERT_EQ(vkr_TestValidate(I::Space(Batched.m_Spaces[S].Get())), "") << "frame " << Frame;
      ASSERT_EQ(Batched.Dump(S), OneByOne.Dump(S)) << "space " << S << ", frame " << Frame;
    }
  }
  EXPECT_TRUE(m_Watch.GetFired().empty());
}

TEST(BatchPlacement, EmptyBatchAndAllNullBatchChangeNothing) {
  World W;
  W.m_Entries[0].push_back(W.m_Spaces[0]->CreateEntry());
  W.m_Entries[0][0]->Appoint(Vec(1.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(0.5f));
  const std::string Before = W.Dump(0);
  W.m_Spaces[0]->AppointBatch(nullptr, nullptr, nullptr, nullptr, 0);
  vkr_CEngSpaceEntry* const Nulls[3] = {nullptr, nullptr, nullptr};
  const Vec Pos[3] = {Vec(0.0f), Vec(0.0f), Vec(0.0f)};
  const Quat Rot[3] = {Quat(0.0f), Quat(0.0f), Quat(0.0f)};
  W.m_Spaces[0]->AppointBatch(Nulls, Pos, Rot, Pos, 3);
  EXPECT_EQ(W.Dump(0), Before);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BatchTest, ::testing::Range(1u, 41u));

}  // namespace
