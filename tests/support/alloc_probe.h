// alloc_probe.h - counts the allocations made through the engine's hooks and
// refuses chosen ones.
//
// While a vkr_CTestAllocProbe lives it owns every allocation hook of
// velkor/sys/alloc.h, so every block the module allocates or releases passes
// through it: it knows exactly which blocks are outstanding and from which
// source file each request came, and it can make chosen allocations fail the
// way an exhausted heap does (the hook returns null). Blocks come from the
// default heap, so they may outlive the probe.
//
// One probe at a time, used by one thread: the hooks are process-wide.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <string>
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
  /// Granted requests that named this source file (its name without the
  /// directory, e.g. "eng_misc.cpp").
  std::size_t GetRequestCountFrom(const std::string& FileName) const;
  /// Requests made without a source position (vkr_SysNewFunc).
  std::size_t GetUnplacedRequestCount() const { return m_UnplacedRequests; }
  /// Allocation requests refused so far.
  std::size_t GetFailCount() const { return m_Fails; }
  /// Releases of blocks this probe did not hand out (or released already).
  std::size_t GetStrayReleaseCount() const { return m_StrayReleases; }
  /// Where the last release after a failed construction says the block was
  /// allocated; empty and 0 before any.
  const std::string& GetLastFailedConstructionFile() const { return m_FailedConstructionFile; }
  int GetLastFailedConstructionLine() const { return m_FailedConstructionLine; }

 private:
  static void* New(std::size_t Size);
  static void* NewInfo(std::size_t Size, const char* File, int Line);
  static void Delete(void* Mem);
  static void DeleteInfo(void* Mem, const char* File, int Line);

  void* Allocate(std::size_t Size, const char* File);
  void Release(void* Mem);

  vkr_SysNewFuncType m_SavedNew;
  vkr_SysNewInfoFuncType m_SavedNewInfo;
  vkr_SysDeleteFuncType m_SavedDelete;
  vkr_SysDeleteInfoFuncType m_SavedDeleteInfo;
  vkr_SysDeleteFuncType m_SavedDeleteArray;

  std::unordered_set<void*> m_Live;
  std::map<std::string, std::size_t> m_RequestsFrom;
  std::size_t m_Skip = 0;
  std::size_t m_FailLeft = 0;
  std::size_t m_Requests = 0;
  std::size_t m_UnplacedRequests = 0;
  std::size_t m_Fails = 0;
  std::size_t m_StrayReleases = 0;
  std::string m_FailedConstructionFile;
  int m_FailedConstructionLine = 0;
};
