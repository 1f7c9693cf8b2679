/*
 * Matches run-time types by descriptor address, not name, along a parent chain.
 */
#include "velkor/comp/comp_obj.h"

const vkr_CUtilRttiDesc vkr_CCompObj::s_RttiDesc = {"vkr_CCompObj", nullptr};

vkr_CCompObj::~vkr_CCompObj() = default;

const char* vkr_CCompObj::RttiTypeName() const { return s_RttiDesc.m_Name; }

void* vkr_CCompObj::RttiCast(const vkr_CUtilRttiDesc* Desc) {
  for (const vkr_CUtilRttiDesc* Cur = &s_RttiDesc; Cur; Cur = Cur->m_Parent) {
    // The untyped result points at the vkr_CCompObj part, so it must be cast back to exactly that
    // type.
    if (Cur == Desc) return this;
  }
  return nullptr;
}
