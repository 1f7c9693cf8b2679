// velkor/eng_misc.h - everything a program needs to use the spatial index.
//
// Get a space from vkr_EngMiscSpaceCreate, create entries with CreateEntry,
// place and move them with Appoint, take them out with Extract, and run a
// vkr_CEngSpaceJob over the space with Enum.
#pragma once

#include "velkor/comp/comp_obj.h"
#include "velkor/eng_interf/space.h"
#include "velkor/eng_misc/export.h"
#include "velkor/math/mat3.h"
#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"
#include "velkor/sys/alloc.h"
#include "velkor/sys/assert.h"
#include "velkor/util/eye.h"
#include "velkor/util/ptr.h"
#include "velkor/util/ptr_base.h"
#include "velkor/util/rtti.h"

/// A new, empty space; empty when the allocation hook yields no memory.
VKR_ENG_MISC_API vkr_CUtilPtr<vkr_CEngSpace> vkr_EngMiscSpaceCreate();

/// The same factory under a name a loader can look up as it stands (C
/// linkage: dlsym(Module, "vkr_EngMiscSpaceCreateRaw")). It returns a new,
/// empty space whose reference count is zero, as every new counted object's,
/// or null when the allocation hook yields no memory. The first counted
/// pointer that takes it makes the count one and owns it, and releasing the
/// last reference destroys it, so hand it to a vkr_CUtilPtr at once; a space
/// never taken is never released.
extern "C" VKR_ENG_MISC_API vkr_CEngSpace* vkr_EngMiscSpaceCreateRaw();

/// The type of vkr_EngMiscSpaceCreateRaw, for the pointer a loader finds.
using vkr_EngMiscSpaceCreateRawFunc = vkr_CEngSpace* (*)();
