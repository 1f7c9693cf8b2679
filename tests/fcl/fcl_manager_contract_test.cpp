// The FCL collision manager keeps FCL's callback contract: a callback's true
// stops the query at once, each pair comes once, the distance callback's
// minimum prunes exactly what lies beyond it; and its registration calls:
// unregistering and registering again, an empty manager.
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/sphere.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "fcl_test_support.h"
#include "velkor/fcl/manager.h"

namespace vkr_fcl_test {
namespace {

TEST(FclManager, StopsAtOnceWhenTheCallbackSaysSo) {
  vkr_CTestScene Scene(300, 1.0, {0, 0, 0}, 3);
  vkr_CTestPair Managers(Scene.List());
  vkr_CTestRecord All;
  Managers.m_Ours.collide(&All, RecordPair);
  ASSERT_GT(All.m_Pairs.size(), 5u);
  for (std::size_t Stop : {std::size_t{1}, std::size_t{2}, All.m_Pairs.size() - 1}) {
    vkr_CTestRecord Self;
    Self.m_StopAfter = Stop;
    Managers.m_Ours.collide(&Self, RecordPair);
    EXPECT_EQ(Self.m_Pairs.size(), Stop);
    vkr_CTestRecord Dist;
    Dist.m_StopAfter = Stop;
    Managers.m_Ours.distance(&Dist, RecordKeepingDistance);
    EXPECT_EQ(Dist.m_Pairs.size(), Stop);
  }
  vkr_CFclManagerd Other;
  Other.registerObjects(Scene.List());
  vkr_CTestRecord Between;
  Between.m_StopAfter = 1;
  Managers.m_Ours.collide(&Other, &Between, RecordPair);
  EXPECT_EQ(Between.m_Pairs.size(), 1u);
  auto Big = std::make_unique<Obj>(std::make_shared<fcl::Boxd>(1e3, 1e3, 1e3));
  Big->computeAABB();
  vkr_CTestRecord One;
  One.m_StopAfter = 3;
  Managers.m_Ours.collide(Big.get(), &One, RecordPair);
  EXPECT_EQ(One.m_Pairs.size(), 3u);
}

/// Records the pairs and sets the minimum distance to a fixed value at every
/// call: after the first pair, exactly those nearer than it must come.
struct vkr_CTestFixedDistance {
  vkr_CTestRecord m_Record;
  double m_Dist;
};

bool RecordFixedDistance(Obj* A, Obj* B, void* Data, double& Dist) {
  auto& Fixed = *static_cast<vkr_CTestFixedDistance*>(Data);
  Dist = Fixed.m_Dist;
  return RecordPair(A, B, &Fixed.m_Record);
}

// A minimum that the callback sets above the touching objects' distance of
// zero: those nearer than it come after the touching ones, each object once,
// none missed, also for a query far from every object and for one registered.
TEST(FclManager, DistanceHandsEveryNearerObjectOnce) {
  vkr_CTestScene Scene(300, 1.0, {0, 0, 0}, 11);
  vkr_CFclManagerd Manager;
  Manager.registerObjects(Scene.List());
  Manager.setup();
  std::vector<std::unique_ptr<Obj>> Probes;
  for (int I = 0; I < 6; ++I) Probes.push_back(Scene.MakeProbe());
  Probes.push_back(std::make_unique<Obj>(std::make_shared<fcl::Sphered>(0.5),
                                         fcl::Transform3d(fcl::Translation3d(1e3, 0, 0))));
  Probes.back()->computeAABB();
  std::vector<Obj*> Queries{Scene.m_Objects[0].get()};
  for (const auto& Probe : Probes) Queries.push_back(Probe.get());
  for (Obj* Query : Queries) {
    for (const double Dist : {0.0, 0.5, 3.0, 2e3}) {
      vkr_CTestFixedDistance Fixed{{}, Dist};
      Manager.distance(Query, &Fixed, RecordFixedDistance);
      const PairList& Got = Fixed.m_Record.m_Pairs;
      ASSERT_FALSE(Got.empty());
      std::set<const Obj*> Seen;
      for (const Pair& P : Got) {
        EXPECT_EQ(P.first, Query);
        EXPECT_NE(P.second, Query);
        EXPECT_TRUE(Seen.insert(P.second).second) << "an object twice";
      }
      for (const auto& Object : Scene.m_Objects) {
        if (Object.get() == Query || Object.get() == Got.front().second) continue;
        EXPECT_EQ(Seen.count(Object.get()) == 1,
                  Object->getAABB().distance(Query->getAABB()) < Dist)
            << "distance " << Dist;
      }
    }
  }
}

// Half the objects unregistered, then registered again: the pairs follow.
TEST(FclManager, UnregisterAndRegisterAgain) {
  vkr_CTestScene Scene(300, 1.0, {0, 0, 0}, 5);
  vkr_CTestPair Managers(Scene.List());
  for (std::size_t I = 0; I < Scene.m_Objects.size(); I += 2) {
    Managers.m_Ours.unregisterObject(Scene.m_Objects[I].get());
    Managers.m_Naive.unregisterObject(Scene.m_Objects[I].get());
  }
  Managers.m_Ours.unregisterObject(Scene.m_Objects[0].get());  // not registered: nothing
  EXPECT_EQ(Managers.m_Ours.size(), Managers.m_Naive.size());
  Managers.CheckAll(Scene, true);
  for (std::size_t I = 0; I < Scene.m_Objects.size(); I += 2) {
    Managers.m_Ours.registerObject(Scene.m_Objects[I].get());
    Managers.m_Naive.registerObject(Scene.m_Objects[I].get());
  }
  Managers.m_Ours.registerObject(Scene.m_Objects[0].get());  // registered: nothing
  EXPECT_EQ(Managers.m_Ours.size(), Scene.m_Objects.size());
  Managers.CheckAll(Scene, true);
  std::vector<Obj*> Listed;
  Managers.m_Ours.getObjects(Listed);
  std::vector<Obj*> All = Scene.List();
  std::sort(Listed.begin(), Listed.end());
  std::sort(All.begin(), All.end());
  EXPECT_EQ(Listed, All);
  Managers.m_Ours.clear();
  EXPECT_TRUE(Managers.m_Ours.empty());
}

// An empty manager calls nothing, alone, queried or against another.
TEST(FclManager, EmptyCallsNothing) {
  vkr_CTestScene Scene(50, 1.0, {0, 0, 0}, 9);
  vkr_CFclManagerd Empty, Full;
  Full.registerObjects(Scene.List());
  auto Probe = Scene.MakeProbe();
  vkr_CTestRecord Record;
  Empty.collide(&Record, RecordPair);
  Empty.distance(&Record, RecordAabbDistance);
  Empty.collide(Probe.get(), &Record, RecordPair);
  Empty.distance(Probe.get(), &Record, RecordAabbDistance);
  Empty.collide(&Full, &Record, RecordPair);
  Empty.distance(&Full, &Record, RecordAabbDistance);
  Full.collide(&Empty, &Record, RecordPair);
  Full.distance(&Empty, &Record, RecordAabbDistance);
  EXPECT_TRUE(Record.m_Pairs.empty());
  EXPECT_TRUE(Empty.empty());
  EXPECT_EQ(Empty.size(), 0u);
}

}  // namespace
}  // namespace vkr_fcl_test
