// velkor/comp/comp_obj.h - base of the engine's component objects.
//
// vkr_CCompObj answers the run-time type questions of vkr_CUtilRttiBase for
// its own type; classes that derive from it and do not override the two
// operations answer them as a vkr_CCompObj.
#pragma once

#include "velkor/util/rtti.h"

#if defined(_WIN32)
#if defined(VKR_COMP_BUILD)
#define VKR_COMP_API __declspec(dllexport)
#else
#define VKR_COMP_API __declspec(dllimport)
#endif
#else
#define VKR_COMP_API __attribute__((visibility("default")))
#endif

class VKR_COMP_API vkr_CCompObj : public virtual vkr_CUtilRttiBase {
 public:
  static const vkr_CUtilRttiDesc s_RttiDesc;

  ~vkr_CCompObj() override;
  const char* RttiTypeName() const override;
  void* RttiCast(const vkr_CUtilRttiDesc* Desc) override;
};
