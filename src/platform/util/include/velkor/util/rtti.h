// velkor/util/rtti.h - the engine's run-time type base.
//
// A type is identified by one static vkr_CUtilRttiDesc, which names the type
// and its parent type; RttiCast walks from the object's own type upwards.
#pragma once

#include "velkor/util/export.h"

struct vkr_CUtilRttiDesc {
  const char* m_Name;
  const vkr_CUtilRttiDesc* m_Parent;
};

class VKR_UTIL_API vkr_CUtilRttiBase {
 public:
  vkr_CUtilRttiBase() = default;
  virtual ~vkr_CUtilRttiBase();

  /// The name of the object's type.
  virtual const char* RttiTypeName() const = 0;
  /// The object as the type described by Desc, or null when it is not one.
  virtual void* RttiCast(const vkr_CUtilRttiDesc* Desc) = 0;
};
