// velkor/util/ptr_base.h - base of reference-counted objects.
//
// A new object's count is zero; the first counted pointer makes it one. When
// a release brings the count back to zero, RefCntGotDownToZero runs, which
// destroys the object through its virtual destructor (and so through the
// object's own class operator delete). Counting is atomic, so counted
// pointers to one object may be copied and dropped on several threads.
#pragma once

#include <atomic>

#include "velkor/util/export.h"

class VKR_UTIL_API vkr_CUtilPtrBase {
 public:
  vkr_CUtilPtrBase() = default;
  vkr_CUtilPtrBase(const vkr_CUtilPtrBase&) = delete;
  vkr_CUtilPtrBase& operator=(const vkr_CUtilPtrBase&) = delete;
  virtual ~vkr_CUtilPtrBase();

  /// Called when the count reaches zero; destroys the object.
  virtual void RefCntGotDownToZero();

  /// Adds one reference; ignores null.
  static void RefAddOf(vkr_CUtilPtrBase* Obj);
  /// Removes one reference and destroys the object at zero; ignores null.
  static void RefReleaseOf(vkr_CUtilPtrBase* Obj);
  /// Adds a reference to Add, then releases one of Release; either may be null.
  static void RefAddReleaseOf(vkr_CUtilPtrBase* Add, vkr_CUtilPtrBase* Release);

  /// The current count, for diagnostics and tests.
  int RefCnt() const { return m_RefCnt.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> m_RefCnt{0};
};
