// What entries do to the tracker: partner lists that grow and shrink, bad
// corners and stale handles, a box placed again, and oriented boxes beyond
// the float range.
#include <gtest/gtest.h>

#include "tracker_harness.h"

namespace {

// Entries that gather into one heap and scatter again, half of them
// replaced each round: partner lists grow from nothing to every other entry
// and back, records are reused, and the shared room for the lists is packed
// rather than grown once it has been large enough: after two rounds no
// buffer of the tracker grows.
TEST_F(PairTrackerTest, PartnerListsFollowEntriesThatGatherAndScatter) {
  Harness H({}, *m_Space);
  const int Count = 40;
  for (int i = 0; i < Count; ++i) H.Add(static_cast<std::uint32_t>(i));
  std::uint32_t NextId = Count;
  const auto PlaceAll = [&](float Spread) {
    for (std::size_t i = 0; i < H.m_Shadows.size(); ++i) {
      const float X = Spread * static_cast<float>(i % 8), Y = Spread * static_cast<float>(i / 8);
      H.Place(H.m_Shadows[i], Cube(X, Y, 0, 1.0f + 0.01f * static_cast<float>(i)));
    }
    H.UpdateAndCheck();
  };
  std::size_t BytesAfterWarm = 0;
  for (int Round = 0; Round < 4; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    PlaceAll(3.0f);
    PlaceAll(0.1f);
    ASSERT_EQ(H.m_Pairs.size(), std::size_t{Count} * (Count - 1) / 2);
    PlaceAll(3.0f);
    for (int k = 0; k < Count / 2; ++k) {
      H.Remove(static_cast<std::size_t>(k));
      H.Add(NextId++);
    }
    if (Round == 1) BytesAfterWarm = H.m_Tracker.CountBytes();
  }
  EXPECT_EQ(H.m_Tracker.CountBytes(), BytesAfterWarm);
}

// Corners that are not a box take the entry out, even inside its fat box;
// its pairs end, and a later box brings them back. Handles that name no
// entry change nothing.
TEST_F(PairTrackerTest, BadCornersAndStaleHandlesGetTheirDocumentedResult) {
  vkr_CEngJobsPairTrackerOptions Fat;
  Fat.m_Margin = 0.1f;
  Fat.m_PairsOnFatBoxes = true;
  for (const vkr_CEngJobsPairTrackerOptions& Options : {vkr_CEngJobsPairTrackerOptions{}, Fat}) {
    Harness H(Options, *m_Space);
    H.Place(H.Add(1), Cube(0, 0, 0));
    H.Place(H.Add(2), Cube(1, 0, 0));
    H.UpdateAndCheck();
    Box Inverted = Cube(1, 0, 0);
    std::swap(Inverted.m_Min.y, Inverted.m_Max.y);
    Box NotFinite = Cube(1, 0, 0);
    NotFinite.m_Max.z = std::nanf("");
    for (const Box& Bad : {Inverted, NotFinite}) {
      H.m_Tracker.PlaceBounds(H.m_Shadows[1].m_Handle, Bad.m_Min, Bad.m_Max);
      H.m_Shadows[1].m_Placed = false;
      EXPECT_FALSE(H.m_Tracker.IsPlaced(H.m_Shadows[1].m_Handle));
      H.UpdateAndCheck();
      EXPECT_EQ(H.m_Tracker.GetEnded().size(), 1u);
      H.Place(H.m_Shadows[1], Cube(1, 0, 0));
      H.UpdateAndCheck();
      EXPECT_EQ(H.m_Tracker.GetBegun().size(), 1u);
    }
  }
  Harness H({}, *m_Space);
  H.Place(H.Add(1), Cube(0, 0, 0));
  H.Place(H.Add(2), Cube(1, 0, 0));
  H.UpdateAndCheck();
  const Handle Stale = H.m_Shadows[1].m_Handle;
  H.Remove(1);
  H.m_Tracker.PlaceBounds(Stale, Vec(0), Vec(1));
  H.m_Tracker.PlaceBounds(12345, Vec(0), Vec(1));
  H.m_Tracker.RemoveEntry(Stale);
  H.m_Tracker.Refilter(vkr_EngJobsTrackerNoHandle, 1, 1);
  EXPECT_FALSE(H.m_Tracker.IsPlaced(Stale));
  EXPECT_TRUE(H.m_Tracker.GetPartners(Stale).empty());
  H.UpdateAndCheck();
  EXPECT_TRUE(H.m_Pairs.empty());
}

// A handle whose index was handed out again names no entry: it acts on
// nothing, whatever entry has that index now, and an index whose
// generations are used up is never handed out again.
TEST_F(PairTrackerTest, StaleHandlesNeverActOnTheEntryThatReusedTheirIndex) {
  vkr_CEngJobsPairTracker Tracker(*m_Space, {});
  const Handle B = Tracker.AddEntry(2, 1, 1);
  Tracker.PlaceBounds(B, Vec(0), Vec(1));
  const Handle A = Tracker.AddEntry(1, 1, 1);
  Tracker.RemoveEntry(A);
  const Handle C = Tracker.AddEntry(3, 1, 1);
  ASSERT_EQ(vkr_EngJobsTrackerIndex(C), vkr_EngJobsTrackerIndex(A));
  ASSERT_NE(C, A);
  Tracker.PlaceBounds(C, Vec(0.5f), Vec(2));
  Tracker.Update();
  ASSERT_EQ(Tracker.GetPairCnt(), 1u);

  Tracker.RemoveEntry(A);
  Tracker.TakeOut(A);
  Tracker.PlaceBounds(A, Vec(100), Vec(101));
  Tracker.PlaceBox(A, Vec(100), Quat(0, 0, 0, 1), Vec(1));
  Tracker.Refilter(A, 0, 0);
  EXPECT_EQ(Tracker.GetEntryCnt(), 2u);
  EXPECT_FALSE(Tracker.IsPlaced(A));
  EXPECT_TRUE(Tracker.GetPartners(A).empty());
  EXPECT_TRUE(Tracker.IsPlaced(C));
  EXPECT_EQ(Tracker.GetId(C), 3u);
  Tracker.Update();
  EXPECT_TRUE(Tracker.GetBegun().empty());
  EXPECT_TRUE(Tracker.GetEnded().empty());
  EXPECT_EQ(Tracker.GetPairCnt(), 1u);

  // Every handle an index was ever handed out as stays distinct.
  std::set<Handle> Seen{A, C};
  Handle Last = C;
  for (int i = 0; i < 300; ++i) {
    Tracker.RemoveEntry(Last);
    Last = Tracker.AddEntry(4, 1, 1);
    ASSERT_NE(Last, vkr_EngJobsTrackerNoHandle);
    EXPECT_TRUE(Seen.insert(Last).second) << "handle " << Last << " handed out twice";
  }
  EXPECT_EQ(Tracker.GetEntryCnt(), 2u);
}

// Placing the box an entry holds is no change: no query, so the filter is
// never asked, and no pair begins or ends.
TEST_F(PairTrackerTest, PlacingTheSameBoxAgainIsNoChange) {
  struct Counter {
    static bool Count(void* Context, std::uint32_t, std::uint32_t) {
      ++*static_cast<int*>(Context);
      return true;
    }
  };
  for (const bool OnFat : {false, true}) {
    int Calls = 0;
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.1f;
    Options.m_PairsOnFatBoxes = OnFat;
    Options.m_Filter = &Counter::Count;
    Options.m_FilterContext = &Calls;
    vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
    const Handle A = Tracker.AddEntry(1, 1, 1), B = Tracker.AddEntry(2, 1, 1);
    const Quat Turn(0.0f, 0.0f, 0.38268343f, 0.92387953f);
    Tracker.PlaceBounds(A, Vec(0), Vec(1));
    Tracker.PlaceBox(B, Vec(1.2f, 0.5f, 0.5f), Turn, Vec(0.5f));
    Tracker.Update();
    ASSERT_EQ(Tracker.GetBegun().size(), 1u);
    ASSERT_GT(Calls, 0);
    Calls = 0;
    for (int Step = 0; Step < 3; ++Step) {
      Tracker.PlaceBounds(A, Vec(0), Vec(1));
      Tracker.PlaceBox(B, Vec(1.2f, 0.5f, 0.5f), Turn, Vec(0.5f));
      Tracker.Update();
      EXPECT_TRUE(Tracker.GetBegun().empty());
      EXPECT_TRUE(Tracker.GetEnded().empty());
    }
    EXPECT_EQ(Calls, 0) << (OnFat ? "fat boxes" : "exact");
    EXPECT_EQ(Tracker.GetPairCnt(), 1u);
  }
}

// Oriented boxes with finite components whose float bounds would overflow
// stay placed, and pair as vkr_EngJobsBoxesOverlap says, in both pair rules.
TEST_F(PairTrackerTest, BoxesBeyondTheFloatRangeStayPlaced) {
  struct Row {
    const char* m_Name;
    Vec m_Pos;
    Quat m_Rot;
    Vec m_Ext;
  };
  const Quat Turn(0.0f, 0.0f, 0.38268343f, 0.92387953f);
  const Row Rows[] = {
      {"huge turned plate at the origin", Vec(0), Turn, Vec(3e38f, 3e38f, 1)},
      {"far turned box", Vec(3e38f, 0, 0), Turn, Vec(1e38f, 1, 1)},
      {"far box reaching the origin", Vec(3e38f, 0, 0), Quat(0, 0, 0, 1), Vec(3.4e38f, 1, 1)},
      {"largest extents", Vec(-1e38f, 1e38f, 0), Turn, Vec(3.4028235e38f)},
  };
  for (const Row& R : Rows) {
    for (const bool OnFat : {false, true}) {
      SCOPED_TRACE(testing::Message() << R.m_Name << (OnFat ? ", fat boxes" : ", exact"));
      vkr_CEngJobsPairTrackerOptions Options;
      Options.m_Margin = 0.1f;
      Options.m_PairsOnFatBoxes = OnFat;
      vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
      const Handle A = Tracker.AddEntry(1, 1, 1), B = Tracker.AddEntry(2, 1, 1);
      Tracker.PlaceBox(A, R.m_Pos, R.m_Rot, R.m_Ext);
      Tracker.PlaceBounds(B, Vec(-0.5f), Vec(0.5f));
      Tracker.Update();
      EXPECT_TRUE(Tracker.IsPlaced(A));
      bool Want;
      if (OnFat) {
        Vec MinA, MaxA, MinB, MaxB;
        Tracker.GetFatBounds(MinA, MaxA, A);
        Tracker.GetFatBounds(MinB, MaxB, B);
        EXPECT_TRUE(IsFinite(MinA) && IsFinite(MaxA));
        Want = Overlap(MinA, MaxA, MinB, MaxB);
      } else {
        Want = vkr_EngJobsBoxesOverlap(
            vkr_CEngJobsBox::FromEntry(R.m_Pos, R.m_Rot, R.m_Ext),
            vkr_CEngJobsBox::FromBounds({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}));
      }
      EXPECT_EQ(Tracker.GetBegun().size(), Want ? 1u : 0u);
      // Moving the huge box away keeps it placed; its pair follows the test.
      const Vec Away = R.m_Pos + Vec(0, 0, 1e38f);
      Tracker.PlaceBox(A, Away, R.m_Rot, R.m_Ext);
      Tracker.Update();
      EXPECT_TRUE(Tracker.IsPlaced(A));
      if (!OnFat) {
        Want = vkr_EngJobsBoxesOverlap(
            vkr_CEngJobsBox::FromEntry(Away, R.m_Rot, R.m_Ext),
            vkr_CEngJobsBox::FromBounds({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}));
        EXPECT_EQ(Tracker.GetPairCnt(), Want ? 1u : 0u);
      }
    }
  }
}

}  // namespace
