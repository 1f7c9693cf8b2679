// Reference counting, weak references and the run-time type base.
#include "velkor/util/eye.h"
#include "velkor/util/ptr_base.h"
#include "velkor/util/rtti.h"

vkr_CUtilPtrBase::~vkr_CUtilPtrBase() = default;

void vkr_CUtilPtrBase::RefCntGotDownToZero() { delete this; }

void vkr_CUtilPtrBase::RefAddOf(vkr_CUtilPtrBase* Obj) {
  if (Obj) Obj->m_RefCnt.fetch_add(1, std::memory_order_relaxed);
}

void vkr_CUtilPtrBase::RefReleaseOf(vkr_CUtilPtrBase* Obj) {
  // acq_rel: the thread that destroys the object sees every write made
  // through the other references before they were dropped.
  if (Obj && Obj->m_RefCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Obj->RefCntGotDownToZero();
  }
}

void vkr_CUtilPtrBase::RefAddReleaseOf(vkr_CUtilPtrBase* Add, vkr_CUtilPtrBase* Release) {
  RefAddOf(Add);
  RefReleaseOf(Release);
}

vkr_CUtilEyeBase::~vkr_CUtilEyeBase() { EyeDisconnect(); }

void vkr_CUtilEyeBase::EyeNotifDisconnect() {}

void vkr_CUtilEyeBase::EyeDisconnect() {
  if (!m_EyeFirst) return;
  EyeNotifDisconnect();
  while (vkr_CUtilEyeRef* Ref = m_EyeFirst) {
    Ref->Unlink();
    Ref->EyeRefNotifDisconnect();
  }
}

vkr_CUtilEyeRef::~vkr_CUtilEyeRef() { Unlink(); }

void vkr_CUtilEyeRef::EyeRefNotifDisconnect() {}

void vkr_CUtilEyeRef::EyeAttachTo(vkr_CUtilEyeBase* Obj) {
  if (Obj == m_EyeObj) return;
  Unlink();
  if (!Obj) return;
  m_EyeObj = Obj;
  m_EyeNext = Obj->m_EyeFirst;
  if (m_EyeNext) m_EyeNext->m_EyePrev = this;
  Obj->m_EyeFirst = this;
}

void vkr_CUtilEyeRef::Unlink() {
  if (!m_EyeObj) return;
  if (m_EyePrev) {
    m_EyePrev->m_EyeNext = m_EyeNext;
  } else {
    m_EyeObj->m_EyeFirst = m_EyeNext;
  }
  if (m_EyeNext) m_EyeNext->m_EyePrev = m_EyePrev;
  m_EyeObj = nullptr;
  m_EyePrev = nullptr;
  m_EyeNext = nullptr;
}

vkr_CUtilRecogEyeBase::~vkr_CUtilRecogEyeBase() = default;

vkr_CUtilRttiBase::~vkr_CUtilRttiBase() = default;
