// test_support.h - shared pieces of the test suites: an assertion watcher,
// the module's diagnostics in test form, the world box the tree bounds, and
// jobs that compare with brute force or record every call.
#pragma once

#include <string>
#include <vector>

#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"

/// Skips a test that needs an assertion to fire in builds that check none.
#if defined(VKR_DISABLE_ASSERT)
#define VKR_TEST_REQUIRE_ASSERTS() GTEST_SKIP() << "assertions are compiled out"
#else
#define VKR_TEST_REQUIRE_ASSERTS() ((void)0)
#endif

/// A walk trace as the build makes it: the consistency check of an accepted
/// entry, written C, is made only where assertions are checked.
std::string vkr_TestWalkTrace(std::string Trace);

/// While alive, routes VKR_ASSERT to a recorder instead of the handler in
/// force (the test main's, which fails the test), for a test that expects
/// an assertion to fire and continues after it.
class vkr_CTestAssertWatch {
 public:
  struct Fired {
    std::string m_Expr;
    std::string m_File;
    int m_Line;
  };
  vkr_CTestAssertWatch();
  ~vkr_CTestAssertWatch();
  vkr_CTestAssertWatch(const vkr_CTestAssertWatch&) = delete;
  vkr_CTestAssertWatch& operator=(const vkr_CTestAssertWatch&) = delete;

  const std::vector<Fired>& GetFired() const { return m_Fired; }
  void Clear() { m_Fired.clear(); }

 private:
  static void Record(const char* Expr, const char* File, int Line);
  vkr_SysAssertFuncType m_Saved;
  std::vector<Fired> m_Fired;
};

/// The module's check of a space's tree: empty when every invariant holds,
/// otherwise the reason it gives.
std::string vkr_TestValidate(const vkr_CEngMiscSpace* Space);

/// The module's statistics of a space's tree.
vkr_CEngMiscSpaceStats vkr_TestStats(const vkr_CEngMiscSpace* Space);

/// The axis-aligned box around an entry's box exactly as the tree bounds it,
/// from the arithmetic the space and the jobs share.
void vkr_TestWorldBox(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                      const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                      const vkr_CUtilVec3<float>& Ext);

bool vkr_TestOverlaps(const vkr_CUtilVec3<float>& MinA, const vkr_CUtilVec3<float>& MaxA,
                      const vkr_CUtilVec3<float>& MinB, const vkr_CUtilVec3<float>& MaxB);

/// Accepts every entry whose world box overlaps a query box, pruning bounds
/// that miss it: the query every differential test compares with brute force.
class vkr_CTestBoxJob : public vkr_CEngSpaceJob {
 public:
  vkr_CTestBoxJob(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max)
      : m_Min(Min), m_Max(Max) {}
  bool PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                   const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBound(const void*, const vkr_CUtilVec3<float>& Min,
                  const vkr_CUtilVec3<float>& Max) override {
    return vkr_TestOverlaps(Min, Max, m_Min, m_Max);
  }
  bool CheckBox(vkr_CEngSpaceEntry*, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) override;
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override { m_Taken.push_back(Entry); }

  vkr_CUtilVec3<float> m_Min, m_Max;
  std::vector<vkr_CEngSpaceEntry*> m_Taken;
};

/// Records every call the walk makes, answering with configurable results.
class vkr_CTestRecordJob : public vkr_CEngSpaceJob {
 public:
  enum class Kind { PreferFirst, CheckBound, CheckBox, TakeEntry };
  struct Call {
    Kind m_Kind;
    const void* m_Id;  ///< node or entry for CheckBound, entry otherwise
    vkr_CUtilVec3<float> m_Min, m_Max;
  };

  bool PreferFirst(const vkr_CUtilVec3<float>& BoundMin1, const vkr_CUtilVec3<float>& BoundMax1,
                   const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    m_Calls.push_back({Kind::PreferFirst, nullptr, BoundMin1, BoundMax1});
    return m_PreferLow;
  }
  bool CheckBound(const void* Id, const vkr_CUtilVec3<float>& Min,
                  const vkr_CUtilVec3<float>& Max) override {
    m_Calls.push_back({Kind::CheckBound, Id, Min, Max});
    return m_BoundResult;
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>&, const vkr_CUtilVec3<float>& Ext) override {
    m_Calls.push_back({Kind::CheckBox, Entry, Pos, Ext});
    return m_BoxResult;
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    m_Calls.push_back(
        {Kind::TakeEntry, Entry, vkr_CUtilVec3<float>(0.0f), vkr_CUtilVec3<float>(0.0f)});
  }

  /// The calls as a compact string, in order: P, B, X (box), T, and C for the
  /// bound test of the entry whose box was just accepted.
  std::string Trace() const;

  bool m_PreferLow = true;
  bool m_BoundResult = true;
  bool m_BoxResult = true;
  std::vector<Call> m_Calls;
};
