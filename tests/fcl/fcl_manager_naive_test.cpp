// The FCL collision manager against FCL's NaiveCollisionManager on random
// scenes of boxes, spheres, cylinders and meshes at several scales, far from
// the origin too, through moves and updates; and the float manager.
#include <fcl/broadphase/broadphase_bruteforce.h>
#include <fcl/geometry/shape/box.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "fcl_test_support.h"
#include "velkor/fcl/manager.h"

namespace vkr_fcl_test {
namespace {

struct vkr_CTestScale {
  const char* m_Name;
  double m_Scale;
  fcl::Vector3d m_Offset;
  std::size_t m_Count;
};

// CTest lists a parameter as GoogleTest prints it: by name, so that the
// listed names are the same in every build.
void PrintTo(const vkr_CTestScale& Scale, std::ostream* Out) { *Out << Scale.m_Name; }

class FclScenes : public testing::TestWithParam<vkr_CTestScale> {};

// Collision and distance equal to the naive manager's on a random scene, and
// again after a tenth of the objects moved (update(objs)), after all moved
// (update()) and after one moved (update(obj)).
TEST_P(FclScenes, MatchNaiveThroughMoves) {
  const vkr_CTestScale& P = GetParam();
  vkr_CTestScene Scene(P.m_Count, P.m_Scale, P.m_Offset, 7);
  vkr_CTestPair Managers(Scene.List());
  const bool Narrow = P.m_Count <= 400;
  Managers.CheckAll(Scene, Narrow);
  const std::vector<Obj*> Moved = Scene.Move(10);
  Managers.m_Ours.update(Moved);
  Managers.CheckAll(Scene, Narrow);
  Scene.Move(1);
  Managers.m_Ours.update();
  Managers.CheckAll(Scene, false);
  Scene.m_Objects[3]->setTransform(Scene.m_Objects[5]->getTransform());
  Scene.m_Objects[3]->computeAABB();
  Managers.m_Ours.update(Scene.m_Objects[3].get());
  Managers.CheckSelfPairs();
  EXPECT_EQ(Managers.m_Ours.CountUnplaced(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, FclScenes,
                         testing::Values(vkr_CTestScale{"unit", 1.0, {0, 0, 0}, 300},
                                         vkr_CTestScale{"tiny", 1e-3, {0, 0, 0}, 300},
                                         vkr_CTestScale{"huge", 1e4, {0, 0, 0}, 300},
                                         vkr_CTestScale{"far", 1.0, {1e5, -2e5, 3e4}, 300},
                                         vkr_CTestScale{"tiny_far", 1e-3, {-3e3, 1e3, 2e3}, 300}),
                         [](const testing::TestParamInfo<vkr_CTestScale>& Info) {
                           return Info.param.m_Name;
                         });

class SlowFclScenes : public FclScenes {};
TEST_P(SlowFclScenes, MatchNaiveThroughMoves) {
  const vkr_CTestScale& P = GetParam();
  vkr_CTestScene Scene(P.m_Count, P.m_Scale, P.m_Offset, 11);
  vkr_CTestPair Managers(Scene.List());
  Managers.CheckAll(Scene, false);
  Managers.m_Ours.update(Scene.Move(10));
  Managers.CheckAll(Scene, false);
}
INSTANTIATE_TEST_SUITE_P(, SlowFclScenes,
                         testing::Values(vkr_CTestScale{"unit", 1.0, {0, 0, 0}, 4000},
                                         vkr_CTestScale{"tiny", 1e-3, {0, 0, 0}, 4000},
                                         vkr_CTestScale{"huge", 1e4, {0, 0, 0}, 4000},
                                         vkr_CTestScale{"far", 1.0, {1e6, 1e6, -1e6}, 4000}),
                         [](const testing::TestParamInfo<vkr_CTestScale>& Info) {
                           return Info.param.m_Name;
                         });

// ---- float ----

bool RecordPairF(fcl::CollisionObjectf* A, fcl::CollisionObjectf* B, void* Data) {
  static_cast<std::vector<std::pair<const void*, const void*>>*>(Data)->emplace_back(A, B);
  return false;
}

// The float manager hands over the naive float manager's pairs.
TEST(FclManager, FloatMatchesNaive) {
  std::mt19937 Rng(31);
  std::uniform_real_distribution<float> Coord(-20.0f, 20.0f), Size(0.5f, 3.0f);
  std::vector<std::unique_ptr<fcl::CollisionObjectf>> Objects;
  vkr_CFclManagerf Ours;
  fcl::NaiveCollisionManagerf Naive;
  for (int I = 0; I < 300; ++I) {
    fcl::Transform3f Pose = fcl::Transform3f::Identity();
    Pose.translation() = fcl::Vector3f(Coord(Rng), Coord(Rng), Coord(Rng));
    Objects.push_back(std::make_unique<fcl::CollisionObjectf>(
        std::make_shared<fcl::Boxf>(Size(Rng), Size(Rng), Size(Rng)), Pose));
    Objects.back()->computeAABB();
    Ours.registerObject(Objects.back().get());
    Naive.registerObject(Objects.back().get());
  }
  std::vector<std::pair<const void*, const void*>> Got, Want;
  Ours.collide(&Got, RecordPairF);
  Naive.collide(&Want, RecordPairF);
  std::sort(Got.begin(), Got.end());
  std::sort(Want.begin(), Want.end());
  EXPECT_EQ(Got, Want);
}

}  // namespace
}  // namespace vkr_fcl_test
