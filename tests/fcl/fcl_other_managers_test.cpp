// The FCL collision manager against other managers, FCL's and its own: the
// naive manager's pairs and minimum distance between the two sets, and the
// manager itself as the other one.
#include <fcl/broadphase/broadphase_SaP.h>
#include <fcl/broadphase/broadphase_bruteforce.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree_array.h>
#include <fcl/broadphase/broadphase_interval_tree.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fcl_test_support.h"
#include "velkor/fcl/manager.h"

namespace vkr_fcl_test {
namespace {

std::unique_ptr<fcl::BroadPhaseCollisionManagerd> MakeManager(const std::string& Kind) {
  if (Kind == "ours") return std::make_unique<vkr_CFclManagerd>();
  if (Kind == "naive") return std::make_unique<fcl::NaiveCollisionManagerd>();
  if (Kind == "dynamic_tree") return std::make_unique<fcl::DynamicAABBTreeCollisionManagerd>();
  if (Kind == "dynamic_tree_array")
    return std::make_unique<fcl::DynamicAABBTreeCollisionManager_Arrayd>();
  if (Kind == "sap") return std::make_unique<fcl::SaPCollisionManagerd>();
  return std::make_unique<fcl::IntervalTreeCollisionManagerd>();
}

class FclOtherManagers : public testing::TestWithParam<const char*> {};

// Ours against another manager: the naive manager's pairs between the two
// sets, this manager's object first, both sizes either way round; and the
// distance between them.
TEST_P(FclOtherManagers, MatchNaiveBetween) {
  vkr_CTestScene Scene(400, 1.0, {0, 0, 0}, 13);
  std::vector<Obj*> Many, Few;
  for (std::size_t I = 0; I < Scene.m_Objects.size(); ++I)
    (I % 4 ? Many : Few).push_back(Scene.m_Objects[I].get());
  Few.push_back(Many[0]);  // one object in both: never paired with itself
  for (const bool OursFew : {false, true}) {
    vkr_CFclManagerd Ours;
    auto Other = MakeManager(GetParam());
    fcl::NaiveCollisionManagerd NaiveOurs, NaiveOther;
    Ours.registerObjects(OursFew ? Few : Many);
    NaiveOurs.registerObjects(OursFew ? Few : Many);
    Other->registerObjects(OursFew ? Many : Few);
    NaiveOther.registerObjects(OursFew ? Many : Few);
    Other->setup();
    vkr_CTestRecord Got, Want;
    Ours.collide(Other.get(), &Got, RecordPair);
    NaiveOurs.collide(&NaiveOther, &Want, RecordPair);
    EXPECT_EQ(Sorted(Got.m_Pairs), Expected(Want.m_Pairs));
    const vkr_CTestContacts OursContacts = CollideDefault(Ours, nullptr, Other.get(), 1000000);
    const vkr_CTestContacts NaiveContacts =
        CollideDefault(NaiveOurs, nullptr, &NaiveOther, 1000000);
    std::vector<std::pair<const void*, const void*>> WantContacts = NaiveContacts.m_Pairs;
    WantContacts.erase(std::remove_if(WantContacts.begin(), WantContacts.end(),
                                      [](const auto& C) { return C.first == C.second; }),
                       WantContacts.end());
    EXPECT_EQ(OursContacts.m_Pairs, WantContacts);
    vkr_CTestRecord GotDist;
    Ours.distance(Other.get(), &GotDist, RecordAabbDistance);
    for (const Pair& P : GotDist.m_Pairs) ASSERT_NE(P.first, P.second);
    EXPECT_EQ(MinDistance(GotDist.m_Pairs), BruteMinDistance(Many, Few));
  }
}

INSTANTIATE_TEST_SUITE_P(, FclOtherManagers,
                         testing::Values("ours", "naive", "dynamic_tree", "dynamic_tree_array",
                                         "sap", "interval_tree"));

// Passing the manager itself is self collision.
TEST(FclManager, ItselfAsOtherIsSelfCollision) {
  vkr_CTestScene Scene(200, 1.0, {0, 0, 0}, 17);
  vkr_CFclManagerd Ours;
  Ours.registerObjects(Scene.List());
  vkr_CTestRecord Self, AsOther;
  Ours.collide(&Self, RecordPair);
  Ours.collide(&Ours, &AsOther, RecordPair);
  EXPECT_EQ(Self.m_Pairs, AsOther.m_Pairs);
}

}  // namespace
}  // namespace vkr_fcl_test
