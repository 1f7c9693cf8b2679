// The tracker without memory: entries not added or left out, and an Update
// that throws and keeps its changes pending.
#include <gtest/gtest.h>

#include <new>

#include "alloc_probe.h"
#include "tracker_harness.h"

namespace {

// When the space cannot create an entry, AddEntry hands out no handle and
// the tracker is as before; once memory is back, adding works again. When
// it cannot place one, the entry stays out until it is placed again.
TEST_F(PairTrackerTest, WithoutMemoryEntriesAreNotAddedOrStayOut) {
  vkr_CEngJobsPairTracker Tracker(*m_Space, {});
  const Handle A = Tracker.AddEntry(1, 1, 1);
  Tracker.PlaceBounds(A, Vec(0), Vec(1));
  {
    vkr_CTestAllocProbe Probe;
    Probe.FailFrom(0, vkr_CTestAllocProbe::kForever);
    EXPECT_EQ(Tracker.AddEntry(2, 1, 1), vkr_EngJobsTrackerNoHandle);
    EXPECT_GT(Probe.GetFailCount(), 0u);
  }
  EXPECT_EQ(Tracker.GetEntryCnt(), 1u);
  const Handle B = Tracker.AddEntry(2, 1, 1);
  ASSERT_NE(B, vkr_EngJobsTrackerNoHandle);
  Tracker.PlaceBounds(B, Vec(1), Vec(2));
  Tracker.Update();
  EXPECT_EQ(Tracker.GetBegun().size(), 1u);

  // A box the space has no node for leaves the entry out, with its pairs.
  const Handle C = Tracker.AddEntry(3, 1, 1);
  {
    vkr_CTestAllocProbe Probe;
    Probe.FailFrom(0, vkr_CTestAllocProbe::kForever);
    Tracker.PlaceBounds(C, Vec(1000), Vec(1001));
    EXPECT_GT(Probe.GetFailCount(), 0u);
  }
  EXPECT_FALSE(Tracker.IsPlaced(C));
  Tracker.PlaceBounds(C, Vec(1.5f), Vec(3));
  EXPECT_TRUE(Tracker.IsPlaced(C));
  Tracker.Update();
  EXPECT_EQ(Tracker.GetBegun().size(), 1u);
  EXPECT_EQ(Tracker.GetPairCnt(), 2u);
}

// An Update whose buffers cannot grow throws and changes nothing: the next
// one reports everything.
TEST_F(PairTrackerTest, UpdateWithoutMemoryThrowsAndKeepsTheChangesPending) {
  Harness H({}, *m_Space);
  for (std::uint32_t Id = 0; Id < 200; ++Id) {
    H.Place(H.Add(Id), Cube(static_cast<float>(Id % 20), static_cast<float>(Id / 20), 0));
  }
  g_NewFails = true;
  EXPECT_THROW(H.m_Tracker.Update(), std::bad_alloc);
  g_NewFails = false;
  EXPECT_EQ(H.m_Tracker.GetPairCnt(), 0u);
  EXPECT_TRUE(H.m_Tracker.GetBegun().empty());
  H.UpdateAndCheck();
  EXPECT_GT(H.m_Pairs.size(), 500u);
}

}  // namespace
