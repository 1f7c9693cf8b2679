// The order of pairs: one scene built in two orders gives the same pairs in
// the same order, and pairs between two spaces swap with the spaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "query_walks.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

// One scene of boxes, touching pairs among them, built into spaces in two
// orders with other allocations in between, so that its entries lie at
// unrelated addresses: every pair helper gives the same pairs in the same
// order, and pairs between two spaces swap with the spaces.
class SceneInTwoOrders : public ::testing::Test {
 protected:
  static constexpr int kBoxes = 160;

  struct Built {
    vkr_CUtilPtr<vkr_CEngSpace> m_Space = vkr_EngMiscSpaceCreate();
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;  ///< by box index
    std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Filler;
    std::map<const vkr_CEngSpaceEntry*, int> m_Index;
  };

  SceneInTwoOrders() {
    std::mt19937 Rng(11);
    auto Uniform = [&](float Lo, float Hi) {
      return std::uniform_real_distribution<float>(Lo, Hi)(Rng);
    };
    // The flat box and the point of BoxesOverlap (jobs_box_test.cpp), then random boxes.
    m_Pos = {Vec(0.0f), Vec(0, 8, 4.25f)};
    m_Rot = {kIdentity, Quat(0.707321525f, -0.600764692f, -0.0790549368f, -0.364044428f)};
    m_Ext = {Vec(0, 9.614604f, 6.09524536f), Vec(0.0f)};
    while (m_Pos.size() < kBoxes) {
      m_Pos.push_back(Vec(Uniform(-15, 15), Uniform(-15, 15), Uniform(-15, 15)));
      m_Rot.push_back(Quat(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)));
      m_Ext.push_back(Vec(Uniform(0, 3), Rng() % 4 ? Uniform(0, 3) : 0.0f, Uniform(0, 3)));
    }
  }

  /// The boxes of Which (by index) placed in index order, or in reverse with
  /// a filler entry created before each.
  Built Build(bool Reverse, const std::vector<int>& Which) const {
    Built B;
    B.m_Entries.resize(kBoxes);
    for (std::size_t k = 0; k < Which.size(); ++k) {
      const int i = Which[Reverse ? Which.size() - 1 - k : k];
      if (Reverse) B.m_Filler.push_back(B.m_Space->CreateEntry());
      B.m_Entries[i] = B.m_Space->CreateEntry();
      B.m_Entries[i]->Appoint(m_Pos[i], m_Rot[i], m_Ext[i]);
      B.m_Index[B.m_Entries[i].Get()] = i;
    }
    return B;
  }

  static std::vector<std::pair<int, int>> Indices(const std::vector<vkr_CEngJobsPair>& Pairs,
                                                  const Built& First, const Built& Second) {
    std::vector<std::pair<int, int>> Out;
    for (const vkr_CEngJobsPair& P : Pairs) {
      Out.push_back({First.m_Index.at(P.m_First), Second.m_Index.at(P.m_Second)});
    }
    return Out;
  }

  std::vector<int> All() const {
    std::vector<int> Which(kBoxes);
    for (int i = 0; i < kBoxes; ++i) Which[i] = i;
    return Which;
  }

  std::vector<Vec> m_Pos;
  std::vector<Quat> m_Rot;
  std::vector<Vec> m_Ext;
};

TEST_F(SceneInTwoOrders, GivesTheSamePairs) {
  const Built Forward = Build(false, All()), Backward = Build(true, All());
  std::vector<vkr_CEngJobsPair> P1, P2;
  vkr_EngJobsFindPairs(P1, *Forward.m_Space, 2);
  vkr_EngJobsFindPairs(P2, *Backward.m_Space, 2);
  const auto Pairs = Indices(P1, Forward, Forward);
  EXPECT_EQ(Pairs, Indices(P2, Backward, Backward));
  EXPECT_NE(std::find(Pairs.begin(), Pairs.end(), std::make_pair(0, 1)), Pairs.end())
      << "the point on the flat box";

  std::vector<vkr_CEngSpaceEntry*> Moved1, Moved2;
  for (int i = 0; i < kBoxes; i += 3) {
    Moved1.push_back(Forward.m_Entries[i].Get());
    Moved2.insert(Moved2.begin(), Backward.m_Entries[i].Get());
  }
  vkr_EngJobsFindMovedPairs(P1, *Forward.m_Space, Moved1.data(), Moved1.size(), 2);
  vkr_EngJobsFindMovedPairs(P2, *Backward.m_Space, Moved2.data(), Moved2.size(), 2);
  EXPECT_EQ(Indices(P1, Forward, Forward), Indices(P2, Backward, Backward));
}

TEST_F(SceneInTwoOrders, GivesTheSamePairsBetweenTwoSpacesEitherWay) {
  std::vector<int> Even, Odd;
  for (int i = 0; i < kBoxes; ++i) (i % 2 ? Odd : Even).push_back(i);
  const Built A1 = Build(false, Even), B1 = Build(false, Odd);
  const Built A2 = Build(true, Even), B2 = Build(true, Odd);
  std::vector<vkr_CEngJobsPair> P1, P2, Swapped;
  vkr_EngJobsFindPairsBetween(P1, *A1.m_Space, *B1.m_Space, 2);
  vkr_EngJobsFindPairsBetween(P2, *A2.m_Space, *B2.m_Space, 2);
  vkr_EngJobsFindPairsBetween(Swapped, *B1.m_Space, *A1.m_Space, 2);
  const auto Pairs = Indices(P1, A1, B1);
  EXPECT_FALSE(Pairs.empty());
  EXPECT_NE(std::find(Pairs.begin(), Pairs.end(), std::make_pair(0, 1)), Pairs.end());
  EXPECT_EQ(Pairs, Indices(P2, A2, B2));
  using PairSet = std::set<std::pair<int, int>>;
  PairSet Back;
  for (const auto& [b, a] : Indices(Swapped, B1, A1)) Back.insert({a, b});
  EXPECT_EQ(PairSet(Pairs.begin(), Pairs.end()), Back);
}

}  // namespace
