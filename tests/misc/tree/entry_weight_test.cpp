// The weights of an entry tree, which steer each link to the lighter side.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "placing_fixture.h"

namespace {

using I = vkr_CEngMiscSpaceProbe;

class EntryWeights : public vkr_CTestPlacingFixture {};

TEST_F(EntryWeights, WeightSaturatesInsteadOfOverflowing) {
  Place(0, kX);
  Place(1, kX);
  vkr_CEngMiscSpaceEntry* Root = I::AsEntry(Entry(0));
  I::SetEntryCnt(Root, std::numeric_limits<std::int32_t>::max() - 1);
  for (int i = 2; i < 5; ++i) Place(i, kX);  // each link passes the root entry
  EXPECT_EQ(I::EntryCnt(Root), std::numeric_limits<std::int32_t>::max());
}

}  // namespace
