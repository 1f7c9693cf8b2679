// The pair tracker against brute force: boxes fall, bounce and turn frame by
// frame (a fixed seed), entries come and go, and after every Update the pairs
// the tracker holds, and the begun and ended lists that led there, are
// checked against every pair tested directly, in every pair rule and with
// each way of finding pairs forced or chosen.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>

#include "tracker_harness.h"

namespace {

struct SceneCase {
  const char* m_Name;
  float m_Margin;
  bool m_OnFat;
  bool m_Oriented;
  bool m_Filter;
  std::size_t m_Count = 150;
  int m_Steps = 40;
  PassRule m_Pass = PassRule::kChoose;
};

void PrintTo(const SceneCase& C, std::ostream* Out) { *Out << C.m_Name; }

class PairTrackerSceneTest : public testing::TestWithParam<SceneCase> {};

TEST_P(PairTrackerSceneTest, PairsAfterEveryStepAreThoseOfBruteForce) {
  const SceneCase& C = GetParam();
  vkr_CEngJobsPairTrackerOptions Options;
  Options.m_Margin = C.m_Margin;
  Options.m_PairsOnFatBoxes = C.m_OnFat;
  if (C.m_Filter) Options.m_Filter = &RejectSumsOfSeven;
  ApplyPassRule(Options, C.m_Pass);
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  Harness H(Options, *Space);
  H.m_Alternate = C.m_Pass == PassRule::kAlternate;
  Scene S(42, C.m_Count, C.m_Oriented);
  RunScene(H, S, C.m_Steps);
  EXPECT_GT(H.m_Pairs.size(), 20u) << "the scene should make pairs";
}

INSTANTIATE_TEST_SUITE_P(Scenes, PairTrackerSceneTest,
                         testing::Values(SceneCase{"Exact", 0.0f, false, false, false},
                                         SceneCase{"ExactWithMargin", 0.4f, false, false, false},
                                         SceneCase{"FatBoxes", 0.4f, true, false, false},
                                         SceneCase{"FatBoxesNoMargin", 0.0f, true, false, false},
                                         SceneCase{"OrientedExact", 0.2f, false, true, false},
                                         SceneCase{"OrientedFat", 0.2f, true, true, false},
                                         SceneCase{"Filtered", 0.1f, false, true, true}),
                         [](const testing::TestParamInfo<SceneCase>& Info) {
                           return Info.param.m_Name;
                         });

// Each scene kind with Update forced to query, to sweep, and to switch
// between the two: the pairs are brute force's whichever way found them.
INSTANTIATE_TEST_SUITE_P(
    Passes, PairTrackerSceneTest,
    testing::Values(
        SceneCase{"ExactQueries", 0.0f, false, false, false, 150, 40, PassRule::kQueries},
        SceneCase{"ExactWholeSet", 0.0f, false, false, false, 150, 40, PassRule::kWholeSet},
        SceneCase{"ExactAlternate", 0.4f, false, false, false, 150, 40, PassRule::kAlternate},
        SceneCase{"FatQueries", 0.4f, true, false, false, 150, 40, PassRule::kQueries},
        SceneCase{"FatWholeSet", 0.4f, true, false, false, 150, 40, PassRule::kWholeSet},
        SceneCase{"FatAlternate", 0.4f, true, false, false, 150, 40, PassRule::kAlternate},
        SceneCase{"OrientedWholeSet", 0.2f, false, true, false, 150, 40, PassRule::kWholeSet},
        SceneCase{"OrientedAlternate", 0.2f, true, true, false, 150, 40, PassRule::kAlternate},
        SceneCase{"FilteredWholeSet", 0.1f, false, true, true, 150, 40, PassRule::kWholeSet},
        SceneCase{"FilteredAlternate", 0.1f, true, true, true, 150, 40, PassRule::kAlternate}),
    [](const testing::TestParamInfo<SceneCase>& Info) { return Info.param.m_Name; });

// The same on bigger scenes for longer: for the slow run only.
INSTANTIATE_TEST_SUITE_P(
    SlowScenes, PairTrackerSceneTest,
    testing::Values(SceneCase{"Exact", 0.0f, false, false, false, 1500, 150},
                    SceneCase{"FatBoxes", 0.3f, true, false, false, 1500, 150},
                    SceneCase{"OrientedExact", 0.2f, false, true, false, 1000, 150},
                    SceneCase{"OrientedFatFiltered", 0.2f, true, true, true, 1000, 150}),
    [](const testing::TestParamInfo<SceneCase>& Info) { return Info.param.m_Name; });

}  // namespace
