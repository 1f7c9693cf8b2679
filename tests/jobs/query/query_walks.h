// What the query tests share: the float types, the unturned frame, and the
// walks every box job must agree across.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "velkor/eng_misc/space.h"

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

inline const Quat kIdentity(0.0f, 0.0f, 0.0f, 1.0f);

// The walks that must agree: Enum, the pruning walk and Run (the reach walk).
template <class TJob>
std::vector<vkr_CEngSpaceEntry*> FindEveryWay(const vkr_CEngSpace& Space, const TJob& Query) {
  TJob ByEnum = Query, ByPruned = Query, ByRun = Query;
  Space.Enum(&ByEnum);
  Space.EnumPruned(&ByPruned);
  ByRun.Run(Space);
  EXPECT_EQ(ByEnum.GetFound(), ByPruned.GetFound());
  EXPECT_EQ(ByEnum.GetFound(), ByRun.GetFound());
  return ByEnum.GetFound();
}
