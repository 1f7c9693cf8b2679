// The whole-set sweep where its order is put to the test: kept through long
// runs of queries, scrambled by boxes that jump, and cut into strips over a
// wide field.
#include <gtest/gtest.h>

#include "tracker_harness.h"

namespace {

// A tracker that sweeps first and then queries for long gives the sweep's
// order back at Update 64; a sweep after that builds it anew from every
// placed entry, and the pairs stay brute force's.
TEST_F(PairTrackerTest, ASweepAfterLongQueriesFindsEveryPair) {
  vkr_CEngJobsPairTrackerOptions Options;
  Options.m_Margin = 0.2f;
  Options.m_PairsOnFatBoxes = true;
  Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  Harness H(Options, *Space);
  Scene S(5, 300, false);
  for (std::size_t i = 0; i < S.GetCount(); ++i) {
    H.Add(static_cast<std::uint32_t>(i));
    H.Place(H.m_Shadows.back(), S.GetBox(i));
  }
  H.UpdateAndCheck();
  for (int Step = 1; Step <= 80 && !testing::Test::HasFailure(); ++Step) {
    SCOPED_TRACE(testing::Message() << "step " << Step);
    H.m_Tracker.SetPass(Step < 70 ? vkr_EEngJobsPairPass::kQueries
                                  : vkr_EEngJobsPairPass::kWholeSet);
    S.Step();
    for (std::size_t i = 0; i < S.GetCount(); ++i) {
      if (S.IsMoving(i)) H.Place(H.m_Shadows[i], S.GetBox(i));
    }
    H.UpdateAndCheck();
  }
}

// Boxes that jump anywhere between Updates scramble the sweep's order: all
// of them at once (the order mended in place gives up and sorts whole), or
// a few (sorted apart and merged in). The pairs stay brute force's.
TEST_F(PairTrackerTest, SweepsOfBoxesThatJumpFindEveryPair) {
  for (const bool OnFat : {false, true}) {
    SCOPED_TRACE(OnFat ? "fat boxes" : "exact");
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.1f;
    Options.m_PairsOnFatBoxes = OnFat;
    Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    Harness H(Options, *Space);
    std::mt19937 Rng(11);
    std::uniform_real_distribution<float> Coord(0.0f, 30.0f);
    const auto Jump = [&](std::size_t i) {
      const Vec Pos(Coord(Rng), Coord(Rng), Coord(Rng));
      H.Place(H.m_Shadows[i], Cube(Pos.x, Pos.y, Pos.z, 1.0f));
    };
    for (std::uint32_t i = 0; i < 600; ++i) {
      H.Add(i);
      Jump(i);
    }
    H.UpdateAndCheck();
    for (int Step = 0; Step < 8 && !testing::Test::HasFailure(); ++Step) {
      SCOPED_TRACE(testing::Message() << "step " << Step);
      const std::size_t Every = Step % 2 ? 1 : 20;
      for (std::size_t i = 0; i < H.m_Shadows.size(); i += Every) Jump(i);
      H.UpdateAndCheck();
    }
    EXPECT_GT(H.m_Pairs.size(), 100u) << "the boxes should make pairs";
  }
}

// A sweep over a wide field cuts it into strips across a second axis, and a
// box that reaches over a strip's border is swept in both: the pairs stay
// brute force's, each once. The field holds cubes touching face to face on
// a lattice, loose boxes, a floor under everything (in every strip) and
// boxes far beyond the others (in the outer strips).
TEST_F(PairTrackerTest, SweepsOverAWideFieldFindEveryPairOnce) {
  for (const bool OnFat : {false, true}) {
    SCOPED_TRACE(OnFat ? "fat boxes" : "exact");
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.25f;
    Options.m_PairsOnFatBoxes = OnFat;
    Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    Harness H(Options, *Space);
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> Coord(-100.0f, 100.0f), Half(0.2f, 0.8f);
    std::vector<Box> Boxes;
    for (int i = 0; i < 1600; ++i) {
      Boxes.push_back(
          Cube(static_cast<float>(i % 40) - 20.0f, 0.5f, static_cast<float>(i / 40), 0.5f));
    }
    for (int i = 0; i < 1600; ++i) {
      const Vec Pos(Coord(Rng), 1.0f + Half(Rng), Coord(Rng));
      const Vec Ext(Half(Rng), Half(Rng), Half(Rng));
      Boxes.push_back({false, Pos - Ext, Pos + Ext, {}, {}, {}});
    }
    Boxes.push_back({false, Vec(-120.0f, -1.0f, -120.0f), Vec(120.0f, 0.0f, 120.0f), {}, {}, {}});
    for (const float Far : {-1e6f, 1e6f}) {
      Boxes.push_back(Cube(Far, 0.0f, Far));
      Boxes.push_back(Cube(Far + 1.5f, 0.0f, Far));
      Boxes.push_back(Cube(0.0f, 0.0f, Far, 2.0f));
    }
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
      H.Add(static_cast<std::uint32_t>(i));
      H.Place(H.m_Shadows.back(), Boxes[i]);
    }
    H.UpdateAndCheck();
    // The loose boxes drift across the strips' borders.
    for (int Step = 0; Step < 6 && !testing::Test::HasFailure(); ++Step) {
      SCOPED_TRACE(testing::Message() << "step " << Step);
      for (std::size_t i = 1600; i < 3200; i += 1 + static_cast<std::size_t>(Step)) {
        Boxes[i].m_Min = Boxes[i].m_Min + Vec(0.3f, 0.0f, 0.7f);
        Boxes[i].m_Max = Boxes[i].m_Max + Vec(0.3f, 0.0f, 0.7f);
        H.Place(H.m_Shadows[i], Boxes[i]);
      }
      H.UpdateAndCheck();
    }
    EXPECT_GT(H.m_Pairs.size(), 5000u) << "the field should make pairs";
  }
}

}  // namespace
