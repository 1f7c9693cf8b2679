// velkor/util/eye.h - weak ("eye") references.
//
// A vkr_CUtilEyeBase can be watched by any number of vkr_CUtilEyeRef. The
// watched object keeps an intrusive list of its watchers; when it
// disconnects (EyeDisconnect, at the latest in its destructor) every watcher
// is detached and told through EyeRefNotifDisconnect. A watcher that goes
// first takes itself off the list. Watching adds no reference. Neither class
// is thread safe: a watcher and its object are used by one thread at a time.
#pragma once

#include "velkor/util/export.h"

class vkr_CUtilEyeRef;

class VKR_UTIL_API vkr_CUtilEyeBase {
 public:
  vkr_CUtilEyeBase() = default;
  vkr_CUtilEyeBase(const vkr_CUtilEyeBase&) = delete;
  vkr_CUtilEyeBase& operator=(const vkr_CUtilEyeBase&) = delete;
  virtual ~vkr_CUtilEyeBase();

 protected:
  /// Detaches every watcher now; the destructor does it at the latest.
  void EyeDisconnect();

 private:
  friend class vkr_CUtilEyeRef;
  /// Told before the watchers are detached; does nothing by default.
  virtual void EyeNotifDisconnect();

  vkr_CUtilEyeRef* m_EyeFirst = nullptr;
};

class VKR_UTIL_API vkr_CUtilEyeRef {
 public:
  vkr_CUtilEyeRef() = default;
  vkr_CUtilEyeRef(const vkr_CUtilEyeRef&) = delete;
  vkr_CUtilEyeRef& operator=(const vkr_CUtilEyeRef&) = delete;
  virtual ~vkr_CUtilEyeRef();

  /// Told after the watched object has detached this reference.
  virtual void EyeRefNotifDisconnect();

  /// Stops watching the previous object and watches Obj (null: nothing).
  void EyeAttachTo(vkr_CUtilEyeBase* Obj);
  vkr_CUtilEyeBase* EyeGet() const { return m_EyeObj; }

 private:
  friend class vkr_CUtilEyeBase;
  void Unlink();

  vkr_CUtilEyeBase* m_EyeObj = nullptr;
  vkr_CUtilEyeRef* m_EyePrev = nullptr;
  vkr_CUtilEyeRef* m_EyeNext = nullptr;
};

/// A weak reference that also keeps the watched object's own type.
template <class T>
class vkr_CUtilEyeRefTyped : public vkr_CUtilEyeRef {
 public:
  vkr_CUtilEyeRefTyped& operator=(T* Obj) {
    EyeAttachTo(Obj);  // T has vkr_CUtilEyeBase as a (virtual) base; null stays null
    m_Typed = Obj;
    return *this;
  }
  T* Get() const { return m_Typed; }
  void EyeRefNotifDisconnect() override { m_Typed = nullptr; }

 private:
  T* m_Typed = nullptr;
};

/// Base of user objects that entries and other engine objects can watch.
class VKR_UTIL_API vkr_CUtilRecogEyeBase : public virtual vkr_CUtilEyeBase {
 public:
  ~vkr_CUtilRecogEyeBase() override;
};
