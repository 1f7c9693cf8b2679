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
