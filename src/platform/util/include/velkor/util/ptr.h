// velkor/util/ptr.h - the counted pointer.
//
// vkr_CUtilPtr<T> holds one reference to a T (a class whose first base is
// vkr_CUtilPtrBase) or nothing. All counting goes through the static
// operations of vkr_CUtilPtrBase, which accept null.
#pragma once

#include "velkor/util/ptr_base.h"

template <class T>
class vkr_CUtilPtr {
 public:
  vkr_CUtilPtr() = default;
  vkr_CUtilPtr(T* Obj) : m_Obj(Obj) {
    vkr_CUtilPtrBase::RefAddOf(Obj);
  }  // NOLINT: implicit by design
  vkr_CUtilPtr(const vkr_CUtilPtr& Other) : vkr_CUtilPtr(Other.m_Obj) {}
  template <class U>
  vkr_CUtilPtr(const vkr_CUtilPtr<U>& Other) : vkr_CUtilPtr(Other.Get()) {}  // NOLINT
  vkr_CUtilPtr(vkr_CUtilPtr&& Other) noexcept : m_Obj(Other.m_Obj) { Other.m_Obj = nullptr; }
  ~vkr_CUtilPtr() { vkr_CUtilPtrBase::RefReleaseOf(m_Obj); }

  /// Holds Obj instead; assigning the held pointer leaves the count unchanged.
  vkr_CUtilPtr& operator=(T* Obj) {
    T* Old = m_Obj;
    m_Obj = Obj;
    vkr_CUtilPtrBase::RefAddReleaseOf(Obj, Old);
    return *this;
  }
  vkr_CUtilPtr& operator=(const vkr_CUtilPtr& Other) { return *this = Other.m_Obj; }
  template <class U>
  vkr_CUtilPtr& operator=(const vkr_CUtilPtr<U>& Other) {
    return *this = Other.Get();
  }
  vkr_CUtilPtr& operator=(vkr_CUtilPtr&& Other) noexcept {
    if (this != &Other) {
      T* Old = m_Obj;
      m_Obj = Other.m_Obj;
      Other.m_Obj = nullptr;
      vkr_CUtilPtrBase::RefReleaseOf(Old);
    }
    return *this;
  }

  T* Get() const { return m_Obj; }
  T* operator->() const { return m_Obj; }
  T& operator*() const { return *m_Obj; }
  operator T*() const { return m_Obj; }  // NOLINT: implicit by design

  bool operator==(T* Obj) const { return m_Obj == Obj; }
  bool operator!=(T* Obj) const { return m_Obj != Obj; }

 private:
  T* m_Obj = nullptr;
};
