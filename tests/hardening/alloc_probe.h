// alloc_probe.h - counts the module's allocations and refuses chosen ones.
//
// While a vkr_CTestAllocProbe lives it owns the allocation hooks of
// velkor/sys/alloc.h, so every block the module allocates or releases passes
// through it: it knows exactly which blocks are outstanding, and it can make
// chosen allocations fail the way an exhausted heap does (the hook returns
// null). Blocks come from the default heap, so they may outlive the probe.
//
// One probe at a time, used by one thread: the hooks are process-wide.
#pragma once

#include <cstddef>
#include <limits>
#include <unordered_set>

#include "velkor/sys/alloc.h"

class vkr_CTestAllocProbe {
 public:
  /// Count for FailFrom: no allocation succeeds again until Heal.
  static constexpr std::size_t kForever = std::numeric_limits<std::size_t>::max();

  vkr_CTestAllocProbe();
  ~vkr_CTestAllocProbe();
  vkr_CTestAllocProbe(const vkr_CTestAllocProbe&) = delete;
  vkr_CTestAllocProbe& operator=(const vkr_CTestAllocProbe&) = delete;

  /// Lets Skip allocations succeed, then refuses the next Count.
  void FailFrom(std::size_t Skip, std::size_t Count = 1);
  /// Lets every allocation succeed again.
  void Heal();

  /// Blocks allocated through the hooks and not released yet.
  std::size_t GetOutstanding() const { return m_Live.size(); }
  /// Allocation requests so far, granted or refused.
  std::size_t GetRequestCount() const { return m_Requests; }
  /// Allocation requests refused so far.
  std::size_t GetFailCount() const { return m_Fails; }
  /// Releases of blocks this probe did not hand out (or released already).
  std::size_t GetStrayReleaseCount() const { return m_StrayReleases; }

 private:
  static void* New(std::size_t Size);
  static void* NewInfo(std::size_t Size, const char* File, int Line);
  static void Delete(void* Mem);
  static void DeleteInfo(void* Mem, const char* File, int Line);

  void* Allocate(std::size_t Size);
  void Release(void* Mem);

  vkr_SysNewFuncType m_SavedNew;
  vkr_SysNewInfoFuncType m_SavedNewInfo;
  vkr_SysDeleteFuncType m_SavedDelete;
  vkr_SysDeleteInfoFuncType m_SavedDeleteInfo;
  vkr_SysDeleteFuncType m_SavedDeleteArray;

  std::unordered_set<void*> m_Live;
  std::size_t m_Skip = 0;
  std::size_t m_FailLeft = 0;
  std::size_t m_Requests = 0;
  std::size_t m_Fails = 0;
  std::size_t m_StrayReleases = 0;
};
