// velkor/util/eye.h - weak ("eye") references.
//
// A vkr_CUtilEyeBase can be watched by any number of weak references
// (vkr_CUtilEyeRefTyped), each no more than the watched object's address.
// The object keeps the addresses of its watchers: the one watcher itself, or
// a hash set of them from its second watcher on. When it disconnects
// (EyeDisconnect, at the latest in its destructor) it turns every watcher
// null; a watcher that goes first takes itself out. Watching adds no
// reference. An object's watcher set comes from the C heap; when that memory
// is not there, the reference that would need it watches nothing. Neither
// class is thread safe: watchers and their object are used by one thread at a
// time.
#pragma once

#include <cstdint>

#include "velkor/util/export.h"

class vkr_CUtilEyeRef;

class VKR_UTIL_API vkr_CUtilEyeBase {
 public:
  vkr_CUtilEyeBase() = default;
  vkr_CUtilEyeBase(const vkr_CUtilEyeBase&) = delete;
  vkr_CUtilEyeBase& operator=(const vkr_CUtilEyeBase&) = delete;
  virtual ~vkr_CUtilEyeBase();

 protected:
  /// Turns every watcher null now; the destructor does it at the latest.
  void EyeDisconnect();

 private:
  friend class vkr_CUtilEyeRef;
  /// Told before the watchers turn null; does nothing by default.
  virtual void EyeNotifDisconnect();

  /// False when the watcher set cannot grow; Ref is then not watching.
  bool EyeAdd(vkr_CUtilEyeRef* Ref);
  void EyeRemove(vkr_CUtilEyeRef* Ref);

  /// 0: no watcher; else the one watcher's address, or the watcher set's
  /// address with its lowest bit set.
  std::uintptr_t m_Eyes = 0;
};

/// The untyped part of a weak reference: the watched object's address as the
/// referring type sees it, null when it watches nothing.
class VKR_UTIL_API vkr_CUtilEyeRef {
 public:
  vkr_CUtilEyeRef(const vkr_CUtilEyeRef&) = delete;
  vkr_CUtilEyeRef& operator=(const vkr_CUtilEyeRef&) = delete;

 protected:
  vkr_CUtilEyeRef() = default;
  ~vkr_CUtilEyeRef() = default;

  /// Stops watching Old (null: nothing) and watches New as Target, the same
  /// object seen through the referring type (null: nothing).
  void EyeAttach(vkr_CUtilEyeBase* Old, vkr_CUtilEyeBase* New, void* Target);

  void* m_EyeTarget = nullptr;

 private:
  friend class vkr_CUtilEyeBase;
};

/// A weak reference to a T, which has vkr_CUtilEyeBase as a (virtual) base.
template <class T>
class vkr_CUtilEyeRefTyped : public vkr_CUtilEyeRef {
 public:
  vkr_CUtilEyeRefTyped() = default;
  ~vkr_CUtilEyeRefTyped() { EyeAttach(EyeGet(), nullptr, nullptr); }

  /// Stops watching the previous object and watches Obj (null: nothing).
  vkr_CUtilEyeRefTyped& operator=(T* Obj) {
    EyeAttach(EyeGet(), Obj, Obj);
    return *this;
  }
  T* Get() const { return static_cast<T*>(m_EyeTarget); }
  vkr_CUtilEyeBase* EyeGet() const { return Get(); }
};

/// Base of user objects that entries and other engine objects can watch.
class VKR_UTIL_API vkr_CUtilRecogEyeBase : public virtual vkr_CUtilEyeBase {
 public:
  ~vkr_CUtilRecogEyeBase() override;
};
