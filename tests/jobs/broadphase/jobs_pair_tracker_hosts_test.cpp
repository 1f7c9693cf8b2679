// Update's queries on a caller's task host and on the library's pool give
// what the calling thread alone gives.
#include <gtest/gtest.h>

#include <thread>

#include "tracker_harness.h"

namespace {

/// A host that runs its tasks on threads of its own, started per call.
class ThreadHost : public vkr_CEngJobsTaskHost {
 public:
  unsigned GetTaskCount() const override { return 4; }
  void RunTasks(TaskFunc Task, void* Context, unsigned Count) override {
    std::vector<std::thread> Threads;
    for (unsigned i = 1; i < Count; ++i) Threads.emplace_back(Task, Context, i);
    Task(Context, 0);
    for (std::thread& T : Threads) T.join();
    ++m_Calls;
  }
  int m_Calls = 0;
};

// The host's threads, the library's pool and the calling thread alone give
// the same lists.
TEST_F(PairTrackerTest, TaskHostsAndThePoolGiveTheResultOfOneThread) {
  ThreadHost Threads;
  BackwardHost Backward;
  std::vector<std::vector<std::vector<vkr_CEngJobsTrackedPair>>> Logs;
  // Runs 0 to 3 query, runs 4 and 5 sweep with a host and with the pool.
  for (int Run = 0; Run < 6; ++Run) {
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.2f;
    Options.m_TaskHost = Run == 1 || Run == 4 ? &Threads
                         : Run == 2           ? static_cast<vkr_CEngJobsTaskHost*>(&Backward)
                                              : nullptr;
    Options.m_ThreadCount = Run == 3 || Run == 5 ? 3 : 1;
    Options.m_Pass = Run < 4 ? vkr_EEngJobsPairPass::kQueries : vkr_EEngJobsPairPass::kWholeSet;
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    Harness H(Options, *Space);
    Scene S(11, 400, true);
    RunScene(H, S, 12);
    Logs.push_back(H.m_Log);
  }
  EXPECT_GT(Threads.m_Calls, 0);
  for (int Run = 1; Run < 6; ++Run) {
    ASSERT_EQ(Logs[0].size(), Logs[Run].size());
    for (std::size_t i = 0; i < Logs[0].size(); ++i) {
      ASSERT_EQ(Logs[0][i].size(), Logs[Run][i].size()) << "run " << Run << " list " << i;
      for (std::size_t k = 0; k < Logs[0][i].size(); ++k) {
        EXPECT_EQ(KeyOf(Logs[0][i][k]), KeyOf(Logs[Run][i][k])) << "run " << Run;
      }
    }
  }
}

}  // namespace
