// The FCL collision manager's objects kept aside from its space, which still
// get FCL's answers: boxes that are not finite float boxes (infinite, beyond
// the float range, NaN, never computed), and objects whose entry could not be
// made for want of memory; and a query of one object allocates nothing.
#include <fcl/broadphase/broadphase_bruteforce.h>
#include <fcl/geometry/shape/halfspace.h>
#include <fcl/geometry/shape/sphere.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "alloc_probe.h"
#include "fcl_test_support.h"
#include "velkor/fcl/manager.h"

namespace vkr_fcl_test {
namespace {

// ---- boxes that are not finite float boxes ----

/// An object whose AABB holds the empty box, minimum above maximum.
class vkr_CTestUnsetBox : public Obj {
 public:
  vkr_CTestUnsetBox() : Obj(std::make_shared<fcl::Sphered>(1.0)) { aabb = fcl::AABBd(); }
};

// A halfspace's infinite box, a box beyond the float range, a NaN box and the
// empty box of an object whose AABB was never computed get the naive
// manager's pairs, kept aside from the space.
TEST(FclManager, NonFiniteBoxesGetFclsAnswers) {
  vkr_CTestScene Scene(200, 1.0, {0, 0, 0}, 19);
  std::vector<std::unique_ptr<Obj>> Odd;
  Odd.push_back(std::make_unique<Obj>(
      std::make_shared<fcl::Halfspaced>(fcl::Vector3d(0.3, 0.4, 0.5).normalized(), 0.0)));
  fcl::Transform3d Beyond = fcl::Transform3d::Identity();
  Beyond.translation().x() = 1e39;
  Odd.push_back(std::make_unique<Obj>(std::make_shared<fcl::Sphered>(1.0), Beyond));
  fcl::Transform3d Bad = fcl::Transform3d::Identity();
  Bad.translation().x() = std::nan("");
  Odd.push_back(std::make_unique<Obj>(std::make_shared<fcl::Sphered>(1.0), Bad));
  for (auto& O : Odd) O->computeAABB();
  Odd.push_back(std::make_unique<vkr_CTestUnsetBox>());
  std::vector<Obj*> Objects = Scene.List();
  for (auto& O : Odd) Objects.push_back(O.get());
  vkr_CTestPair Managers(Objects);
  EXPECT_EQ(Managers.m_Ours.CountUnplaced(), Odd.size());
  Managers.CheckSelfPairs();
  for (auto& O : Odd) {
    Managers.CheckQueryPairs(O.get());
    Managers.CheckAabbDistance(O.get());
  }
  Managers.CheckAabbDistance(nullptr);
  auto Probe = Scene.MakeProbe();
  Managers.CheckQueryPairs(Probe.get());
  // Moved into the float range, the far sphere enters the space.
  Odd[1]->setTransform(fcl::Transform3d::Identity());
  Odd[1]->computeAABB();
  Managers.m_Ours.update(Odd[1].get());
  EXPECT_EQ(Managers.m_Ours.CountUnplaced(), Odd.size() - 1);
  Managers.CheckSelfPairs();
}

// ---- memory ----

// The space's entries and the slots come from the engine's hooks; when they
// run dry, objects are kept aside and still found.
TEST(FclManager, ObjectsStayFoundWhenMemoryRunsOut) {
  vkr_CTestScene Scene(100, 1.0, {0, 0, 0}, 23);
  std::vector<Obj*> Objects = Scene.List();
  vkr_CTestAllocProbe Probe;
  {
    vkr_CFclManagerd Ours;
    Ours.registerObjects({Objects.begin(), Objects.begin() + 50});
    std::size_t Refused = 0;
    for (auto It = Objects.begin() + 50; It != Objects.end(); ++It) {
      // Every other object gets its slot and no entry; the rest get nothing.
      Probe.FailFrom((It - Objects.begin()) % 2, vkr_CTestAllocProbe::kForever);
      try {
        Ours.registerObject(*It);
      } catch (const std::bad_alloc&) {
        ++Refused;  // the slot itself could not be made
      }
    }
    Probe.Heal();
    EXPECT_EQ(Ours.size() + Refused, Objects.size());
    EXPECT_GT(Refused, 0u);
    EXPECT_GT(Ours.CountUnplaced(), 0u);
    fcl::NaiveCollisionManagerd Naive;
    std::vector<Obj*> Listed;
    Ours.getObjects(Listed);
    Naive.registerObjects(Listed);
    vkr_CTestRecord Got, Want;
    Ours.collide(&Got, RecordPair);
    Naive.collide(&Want, RecordPair);
    EXPECT_EQ(Sorted(Got.m_Pairs), Expected(Want.m_Pairs));
    // With memory back, an update places them in the space.
    Ours.update();
    EXPECT_EQ(Ours.CountUnplaced(), 0u);
    vkr_CTestRecord Again;
    Ours.collide(&Again, RecordPair);
    EXPECT_EQ(Sorted(Again.m_Pairs), Expected(Want.m_Pairs));
  }
  EXPECT_EQ(Probe.GetOutstanding(), 0u);
}

// Once the manager holds its objects, a query of one object allocates nothing.
TEST(FclManager, OneObjectQueryAllocatesNothing) {
  vkr_CTestScene Scene(2000, 1.0, {0, 0, 0}, 29);
  vkr_CFclManagerd Ours;
  Ours.registerObjects(Scene.List());
  auto Query = Scene.MakeProbe();
  auto Count = [](Obj*, Obj*, void* Data) {
    ++*static_cast<int*>(Data);
    return false;
  };
  auto Near = [](Obj* A, Obj* B, void*, double& Dist) {
    Dist = std::min(Dist, A->getAABB().distance(B->getAABB()));
    return false;
  };
  int Calls = 0;
  Ours.collide(Query.get(), &Calls, Count);
  vkr_CTestAllocProbe Probe;
  const std::size_t Before = Probe.GetRequestCount();
  for (int I = 0; I < 10; ++I) {
    Ours.collide(Query.get(), &Calls, Count);
    Ours.distance(Query.get(), &Calls, Near);
  }
  EXPECT_EQ(Probe.GetRequestCount(), Before);
}

}  // namespace
}  // namespace vkr_fcl_test
