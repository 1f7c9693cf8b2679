// Warm steps: sweeps keep the space nearly in step, and once a motion has
// been through a few loops, Updates allocate nothing, whichever way finds
// pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "alloc_probe.h"
#include "tracker_harness.h"

namespace {

// Counts the tracker's entries whose box in the space is not yet their fat
// box (a move is far more than rounding).
class vkr_CWaitingCounter : public vkr_CEngSpaceJob {
 public:
  explicit vkr_CWaitingCounter(const vkr_CEngJobsPairTracker& Tracker) : m_Tracker(Tracker) {}
  bool PreferFirst(const Vec&, const Vec&, const Vec&, const Vec&) override { return true; }
  bool CheckBound(const void*, const Vec&, const Vec&) override { return true; }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const Vec& Pos, const Quat&, const Vec& Ext) override {
    Vec FatMin, FatMax;
    m_Tracker.GetFatBounds(FatMin, FatMax, m_Tracker.FindHandle(Entry));
    // The space keeps a box as centre and extent: its corners may round.
    const auto Near = [](const Vec& A, const Vec& B) {
      return std::abs(A.x - B.x) < 1e-3f && std::abs(A.y - B.y) < 1e-3f &&
             std::abs(A.z - B.z) < 1e-3f;
    };
    m_Count += !(Near(Pos - Ext, FatMin) && Near(Pos + Ext, FatMax));
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

  const vkr_CEngJobsPairTracker& m_Tracker;
  std::size_t m_Count = 0;
};

// Sweeps do not read the space, yet each re-places a few of the entries
// that left their fat boxes: while fewer leave per Update than that, the
// space stays in step, and a later query Update has little to re-place.
TEST_F(PairTrackerTest, SweepsKeepTheSpaceNearlyInStep) {
  vkr_CEngJobsPairTrackerOptions Options;
  Options.m_Margin = 0.1f;
  Options.m_PairsOnFatBoxes = true;
  Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
  vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
  const int Count = 1024, PerStep = 16;
  std::vector<Handle> Handles;
  std::vector<float> Shift(Count, 0.0f);
  const auto Place = [&](int i) {
    const Vec Pos(static_cast<float>(i % 32) * 2.0f + Shift[static_cast<std::size_t>(i)],
                  static_cast<float>(i / 32) * 2.0f, 0.0f);
    Tracker.PlaceBounds(Handles[static_cast<std::size_t>(i)], Pos - Vec(0.6f), Pos + Vec(0.6f));
  };
  for (int i = 0; i < Count; ++i) {
    Handles.push_back(Tracker.AddEntry(static_cast<std::uint32_t>(i), 1, 1));
    Place(i);
  }
  Tracker.Update();
  // Each step moves other entries out of their fat boxes.
  for (int Step = 0; Step < 40; ++Step) {
    for (int k = 0; k < PerStep; ++k) {
      const int i = (Step * PerStep + k * 37) % Count;
      Shift[static_cast<std::size_t>(i)] += 0.5f;
      Place(i);
    }
    Tracker.Update();
    vkr_CWaitingCounter Waiting(Tracker);
    m_Space->Enum(&Waiting);
    ASSERT_EQ(Waiting.m_Count, 0u) << "step " << Step;
  }
}

// Once a looping motion has been through a few loops, further loops allocate
// nothing, whichever way Update finds pairs: not through operator new, not
// through the space's hooks. (The way forced: a switch from sweeps back to
// queries re-places what the sweeps left pending, and the space may need
// nodes for the boxes of that moment, as pair_tracker.h says.)
TEST_F(PairTrackerTest, WarmStepsAllocateNothing) {
  struct Case {
    float m_Margin;
    bool m_OnFat;
    vkr_CEngJobsTaskHost* m_Host;
    unsigned m_Threads;
  };
  BackwardHost Backward;
  const Case Cases[] = {{0.0f, false, nullptr, 1},
                        {0.3f, true, nullptr, 1},
                        {0.3f, false, &Backward, 1},
                        {0.0f, false, nullptr, 3}};
  for (const Case& C : Cases) {
    for (const vkr_EEngJobsPairPass Pass :
         {vkr_EEngJobsPairPass::kQueries, vkr_EEngJobsPairPass::kWholeSet}) {
      vkr_CEngJobsPairTrackerOptions Options;
      Options.m_Margin = C.m_Margin;
      Options.m_PairsOnFatBoxes = C.m_OnFat;
      Options.m_TaskHost = C.m_Host;
      Options.m_ThreadCount = C.m_Threads;
      Options.m_Pass = Pass;
      vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
      const int Count = 300, Loop = 16;
      std::vector<Handle> Handles;
      for (int i = 0; i < Count; ++i) {
        Handles.push_back(Tracker.AddEntry(static_cast<std::uint32_t>(i), 1, 1));
      }
      // Each box swings along x, the odd ones turning as they go.
      const auto StepTo = [&](int Step) {
        for (int i = 0; i < Count; ++i) {
          const float Phase = 6.2831853f * static_cast<float>((Step + i) % Loop) / Loop;
          const Vec Pos(static_cast<float>(i % 20) * 1.5f + 2.0f * std::sin(Phase),
                        static_cast<float>(i / 20) * 1.5f, 0.0f);
          if (i % 2) {
            Tracker.PlaceBox(Handles[static_cast<std::size_t>(i)], Pos,
                             Quat(0.0f, 0.0f, std::sin(Phase * 0.5f), std::cos(Phase * 0.5f)),
                             Vec(0.5f));
          } else {
            Tracker.PlaceBounds(Handles[static_cast<std::size_t>(i)], Pos - Vec(0.6f),
                                Pos + Vec(0.6f));
          }
        }
        Tracker.Update();
      };
      // Past Update 64, when the room of the first is given back.
      for (int Step = 0; Step < 5 * Loop; ++Step) StepTo(Step % Loop);
      // A removed entry and its successor reuse what the removed one had.
      Tracker.RemoveEntry(Handles[0]);
      Handles[0] = Tracker.AddEntry(0, 1, 1);
      StepTo(0);
      vkr_CTestAllocProbe Probe;
      const std::size_t NewBefore = g_NewCount.load();
      std::size_t Changes = 0;
      for (int Step = 0; Step < 5 * Loop; ++Step) {
        StepTo(Step % Loop);
        Changes += Tracker.GetBegun().size() + Tracker.GetEnded().size();
      }
      Tracker.RemoveEntry(Handles[0]);
      Handles[0] = Tracker.AddEntry(0, 1, 1);
      StepTo(0);
      EXPECT_EQ(g_NewCount.load() - NewBefore, 0u)
          << "margin " << C.m_Margin << " threads " << C.m_Threads;
      EXPECT_EQ(Probe.GetRequestCount(), 0u)
          << "margin " << C.m_Margin << " threads " << C.m_Threads;
      EXPECT_GT(Changes, 0u) << "the loop should change pairs";
    }
  }
}

// A scene in which every box moves for long and then almost all come to
// rest: the sweeps of the resting steps, which take other ways (the few
// changed boxes refreshed apart and given lanes of their own), allocate
// nothing either, though the scene first needs them long after its start.
TEST_F(PairTrackerTest, SweepsOfAFewMovedAfterManyAllocateNothing) {
  for (const bool OnFat : {false, true}) {
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.1f;
    Options.m_PairsOnFatBoxes = OnFat;
    Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
    vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
    const int Count = 2000;
    std::vector<Handle> Handles;
    for (int i = 0; i < Count; ++i) {
      Handles.push_back(Tracker.AddEntry(static_cast<std::uint32_t>(i), 1, 1));
    }
    // Boxes on a wide floor, swinging along x; Moving says which swing.
    const auto StepTo = [&](int Step, int Moving) {
      for (int i = 0; i < Count; ++i) {
        if (i >= Moving) continue;
        const float Phase = 6.2831853f * static_cast<float>((Step + i) % 16) / 16.0f;
        const Vec Pos(static_cast<float>(i % 50) * 1.5f + 2.0f * std::sin(Phase), 0.0f,
                      static_cast<float>(i / 50) * 1.5f);
        Tracker.PlaceBounds(Handles[static_cast<std::size_t>(i)], Pos - Vec(0.6f), Pos + Vec(0.6f));
      }
      Tracker.Update();
    };
    for (int Step = 0; Step < 80; ++Step) StepTo(Step, Count);
    vkr_CTestAllocProbe Probe;
    const std::size_t NewBefore = g_NewCount.load();
    std::size_t Changes = 0;
    for (int Step = 80; Step < 120; ++Step) {
      StepTo(Step, 40);
      Changes += Tracker.GetBegun().size() + Tracker.GetEnded().size();
    }
    EXPECT_EQ(g_NewCount.load() - NewBefore, 0u) << (OnFat ? "fat boxes" : "exact");
    EXPECT_EQ(Probe.GetRequestCount(), 0u) << (OnFat ? "fat boxes" : "exact");
    EXPECT_GT(Changes, 0u) << "the moving boxes should change pairs";
  }
}

}  // namespace
