// The refresh of node bounds after a change: each node's bounds stay those of
// its entries' boxes, where an entry is relinked, moved, or promoted by an
// extraction.
#include <gtest/gtest.h>

#include "placing_fixture.h"

namespace {

using I = vkr_CEngMiscSpaceProbe;

class BoundRefresh : public vkr_CTestPlacingFixture {};

// A relinked entry's stored bounds describe its old place; its new parent
// must still be refreshed.
TEST_F(BoundRefresh, RelinkedEntryRefreshesItsNewParent) {
  Place(1, kY);
  m_Space->ExtractAll();
  Place(0, kX);
  Place(1, kY);
  EXPECT_EQ(Query({5.3f, -0.1f, -0.1f}, {5.34f, 0.1f, 0.1f}), std::vector<int>{1});
}

TEST_F(BoundRefresh, RelinkAfterMovesAndAnIdenticalReappointRefreshes) {
  Entry(1)->Appoint({1.75f, 0.5f, 0}, kId, Vec(0.5f));
  Entry(0)->Appoint({1.25f, 0.25f, 0}, kId, Vec(0.25f));
  Entry(1)->Appoint({1.25f, 0, 0}, kId, Vec(1.0f));
  Entry(0)->Appoint({0.75f, 0.25f, 0}, kId, Vec(1.0f));
  Entry(1)->Appoint({1.25f, 0, 0}, kId, Vec(1.0f));
  EXPECT_EQ(Query({2.25f, -1, -1}, {2.25f, 1, 1}), std::vector<int>{1});
}

// Entries promoted by an extraction took over whole subtrees; the refresh
// may not stop below the one that took the removed entry's place.
TEST_F(BoundRefresh, RefreshAfterPromotionsReachesThePromotedEntry) {
  const Vec Boxes[] = {kX, kY, kX, kX, kY, kX};
  for (int i = 0; i < 6; ++i) Place(i, Boxes[i]);
  Entry(0)->Extract();
  Entry(6)->Appoint({4.9f, 0, 0}, kId, Vec(0.0f));
  EXPECT_EQ(Query({5.3f, -0.1f, -0.1f}, {5.34f, 0.1f, 0.1f}), (std::vector<int>{1, 4}));
}

TEST_F(BoundRefresh, SinglePromotionLeavesTightBounds) {
  Place(0, kY);
  Place(1, kX);
  Place(2, kX);
  Entry(0)->Extract();
  EXPECT_EQ(I::RootNode(Space())->m_BoundMax.x, 5.25f);
}

}  // namespace
