// The pair rules on small fixed cases: touching boxes, groups and masks, the
// ids that name and order pairs, lists alike at other addresses, and the
// pairs a removed entry ends.
#include <gtest/gtest.h>

#include <memory>

#include "tracker_harness.h"

namespace {

// Touching faces pair; a gap of one unit in the last place does not.
TEST_F(PairTrackerTest, ClosedBoxesPairWhenTheyTouch) {
  Harness H({}, *m_Space);
  H.Place(H.Add(1), Cube(0, 0, 0));
  H.Place(H.Add(2), Cube(2, 0, 0));
  H.UpdateAndCheck();
  ASSERT_EQ(H.m_Pairs.size(), 1u);
  Box Apart = Cube(2, 0, 0);
  Apart.m_Min.x = std::nextafter(1.0f, 2.0f);
  H.Place(H.m_Shadows[1], Apart);
  H.UpdateAndCheck();
  EXPECT_TRUE(H.m_Pairs.empty());
}

// Group and mask bits decide before the box test, both ways round.
TEST_F(PairTrackerTest, GroupsAndMasksMustAcceptEachOther) {
  struct Case {
    std::uint32_t m_GroupA, m_MaskA, m_GroupB, m_MaskB;
    bool m_Pairs;
  };
  const Case Cases[] = {
      {1, 1, 1, 1, true},  {1, 2, 2, 1, true},   {1, 2, 2, 2, false},
      {1, 0, 1, 1, false}, {4, ~0u, 8, 4, true}, {4, ~0u, 8, 8, false},
  };
  for (const Case& C : Cases) {
    Harness H({}, *m_Space);
    H.Place(H.Add(1, C.m_GroupA, C.m_MaskA), Cube(0, 0, 0));
    H.Place(H.Add(2, C.m_GroupB, C.m_MaskB), Cube(1, 0, 0));
    H.UpdateAndCheck();
    EXPECT_EQ(H.m_Pairs.size(), C.m_Pairs ? 1u : 0u)
        << C.m_GroupA << " " << C.m_MaskA << " " << C.m_GroupB << " " << C.m_MaskB;
  }
}

// Pairs carry the caller's ids, lower first, and the lists are in id order
// whatever order the entries were added in.
TEST_F(PairTrackerTest, PairsAreNamedAndOrderedByIds) {
  Harness H({}, *m_Space);
  const std::uint32_t Ids[] = {70, 10, 0xFFFFFFFFu, 30, 5};
  for (std::uint32_t Id : Ids) H.Place(H.Add(Id), Cube(0, 0, 0));
  H.UpdateAndCheck();
  const auto& Begun = H.m_Tracker.GetBegun();
  ASSERT_EQ(Begun.size(), 10u);
  EXPECT_EQ(Begun.front().m_FirstId, 5u);
  EXPECT_EQ(Begun.front().m_SecondId, 10u);
  EXPECT_EQ(Begun.back().m_FirstId, 70u);
  EXPECT_EQ(Begun.back().m_SecondId, 0xFFFFFFFFu);
  for (const auto& P : Begun) {
    EXPECT_LT(P.m_FirstId, P.m_SecondId);
    EXPECT_EQ(H.m_Tracker.GetId(P.m_First), P.m_FirstId);
    EXPECT_EQ(H.m_Tracker.GetId(P.m_Second), P.m_SecondId);
  }
}

// The same calls give the same lists, entry records and space entries at
// other addresses notwithstanding.
TEST_F(PairTrackerTest, TwoRunsAtDifferentAddressesGiveTheSameLists) {
  // Runs at two places in memory for every way of finding pairs: every
  // run's lists are the first's.
  std::vector<std::vector<std::vector<vkr_CEngJobsTrackedPair>>> Logs;
  std::vector<std::unique_ptr<char[]>> Padding;
  for (const PassRule Rule : {PassRule::kQueries, PassRule::kWholeSet, PassRule::kAlternate}) {
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.3f;
    ApplyPassRule(Options, Rule);
    for (int Run = 0; Run < 2; ++Run) {
      // The second run's space holds unplaced entries of its own, made
      // between blocks of padding, so that its tracker's entries land elsewhere.
      vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
      std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Spare;
      for (int i = 0; Run == 1 && i < 300; ++i) {
        Padding.emplace_back(new char[64 + 16 * (i % 5)]);
        Spare.push_back(Space->CreateEntry());
      }
      Harness H(Options, *Space);
      H.m_Alternate = Rule == PassRule::kAlternate;
      Scene S(7, 120, true);
      RunScene(H, S, 25);
      Logs.push_back(H.m_Log);
    }
  }
  for (std::size_t Run = 1; Run < Logs.size(); ++Run) {
    ASSERT_EQ(Logs[0].size(), Logs[Run].size());
    for (std::size_t i = 0; i < Logs[0].size(); ++i) {
      ASSERT_EQ(Logs[0][i].size(), Logs[Run][i].size()) << "run " << Run << " list " << i;
      for (std::size_t k = 0; k < Logs[0][i].size(); ++k) {
        EXPECT_EQ(KeyOf(Logs[0][i][k]), KeyOf(Logs[Run][i][k]))
            << "run " << Run << " list " << i << " pair " << k;
      }
    }
  }
}

// Removing an entry ends its pairs at the next Update; its handle may come
// back for a new entry, whose pairs begin in the same Update.
TEST_F(PairTrackerTest, RemovingAnEntryEndsItsPairs) {
  Harness H({}, *m_Space);
  for (std::uint32_t Id = 1; Id <= 4; ++Id) H.Place(H.Add(Id), Cube(0.75f * Id, 0, 0));
  H.UpdateAndCheck();
  ASSERT_EQ(H.m_Pairs.size(), 5u);  // all but (1, 4) touch
  const Handle Gone = H.m_Shadows[1].m_Handle;
  H.Remove(1);
  H.Place(H.Add(9), Cube(1.0f, 0, 0));
  EXPECT_EQ(vkr_EngJobsTrackerIndex(H.m_Shadows.back().m_Handle), vkr_EngJobsTrackerIndex(Gone));
  EXPECT_NE(H.m_Shadows.back().m_Handle, Gone);
  H.UpdateAndCheck();
  const auto& Ended = H.m_Tracker.GetEnded();
  ASSERT_EQ(Ended.size(), 3u);
  for (const auto& P : Ended) EXPECT_TRUE(P.m_FirstId == 2 || P.m_SecondId == 2);
  EXPECT_EQ(H.m_Tracker.GetBegun().size(), 3u);
  H.Remove(0);
  H.UpdateAndCheck();
  EXPECT_EQ(H.m_Tracker.GetEnded().size(), 2u);
}

}  // namespace
