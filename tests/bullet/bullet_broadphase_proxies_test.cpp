// The Bullet broad phase's proxies: the cache filled in the same order by
// the same calls, the cache's filter callback, destroyed proxies and their
// successors, null proxies and empty bounds, and proxies without an entry
// for want of memory.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "alloc_probe.h"
#include "bullet_test_reference.h"
#include "velkor/bullet/broadphase.h"
#include "velkor/sys/alloc.h"

namespace vkr_bullet_test {
namespace {

// Two runs with the same calls fill the cache in the same order, though the
// second one's proxies and entries lie elsewhere in memory.
TEST(BulletBroadphase, SameCallsGiveThePairsInTheSameOrderAtOtherAddresses) {
  const auto Run = [](bool Scatter) {
    std::vector<void*> Padding;
    std::mt19937 Rng(11);
    std::vector<std::vector<std::pair<int, int>>> Steps;
    {
      Driven Ours(vkr_CBulletBroadphaseConfig{});
      std::vector<Box> Boxes;
      for (int I = 0; I < 80; ++I) {
        if (Scatter) Padding.push_back(vkr_SysNewFunc(16 + 32 * (I % 5)));
        Boxes.push_back(RandomBox(Rng, 5, 1));
        Ours.Create(I, Boxes.back());
      }
      std::uniform_real_distribution<float> Nudge(-0.2f, 0.2f);
      for (int Step = 0; Step < 20; ++Step) {
        for (int I = 0; I < 80; ++I) {
          const btVector3 Shift(Nudge(Rng), Nudge(Rng), Nudge(Rng));
          Boxes[I].m_Min += Shift;
          Boxes[I].m_Max += Shift;
          Ours.Move(I, Boxes[I]);
        }
        Steps.push_back(Ours.Step());
      }
    }
    for (void* Block : Padding) vkr_SysDeleteFunc(Block);
    return Steps;
  };
  EXPECT_EQ(Run(false), Run(true));
}

// An overlap filter callback on the cache decides, after the groups and masks.
TEST(BulletBroadphase, CacheFilterCallbackDecidesNewPairs) {
  struct OddOnly : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* A, btBroadphaseProxy* B) const override {
      return (Driven::BodyOf(A) + Driven::BodyOf(B)) % 2 == 1;
    }
  } Filter;
  Driven Ours(vkr_CBulletBroadphaseConfig{});
  Ours.Get().getOverlappingPairCache()->setOverlapFilterCallback(&Filter);
  const Box Shared{btVector3(0, 0, 0), btVector3(1, 1, 1)};
  for (int I = 0; I < 4; ++I) Ours.Create(I, Shared);
  EXPECT_EQ(AsSet(Ours.Step()), (PairSet{{0, 1}, {0, 3}, {1, 2}, {2, 3}}));
  Ours.Get().getOverlappingPairCache()->setOverlapFilterCallback(nullptr);
}

// A destroyed proxy leaves the cache at once; a new proxy that takes its
// tracker handle keeps its own pairs when the old ones are reported ended.
TEST(BulletBroadphase, DestroyedProxyLeavesAtOnceAndItsSuccessorKeepsItsPairs) {
  Driven Ours(vkr_CBulletBroadphaseConfig{});
  const Box Shared{btVector3(0, 0, 0), btVector3(1, 1, 1)};
  Ours.Create(0, Shared);
  Ours.Create(1, Shared);
  ASSERT_EQ(AsSet(Ours.Step()), (PairSet{{0, 1}}));
  Ours.Destroy(1);
  EXPECT_EQ(Ours.Get().getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  Ours.Create(2, Shared);
  EXPECT_EQ(AsSet(Ours.Step()), (PairSet{{0, 2}}));
  EXPECT_EQ(AsSet(Ours.Step()), (PairSet{{0, 2}}));
}

TEST(BulletBroadphase, NullProxyIsIgnoredAndEmptyBoundsAreTheZeroBox) {
  vkr_CBulletBroadphase Broadphase;
  btVector3 Min(1, 1, 1), Max(2, 2, 2);
  Broadphase.setAabb(nullptr, Min, Max, nullptr);
  Broadphase.destroyProxy(nullptr, nullptr);
  Broadphase.getAabb(nullptr, Min, Max);
  EXPECT_TRUE(Min.isZero() && Max.isZero());
  Broadphase.getBroadphaseAabb(Min, Max);
  EXPECT_TRUE(Min.isZero() && Max.isZero());

  btBroadphaseProxy* A =
      Broadphase.createProxy(btVector3(-3, 0, 0), btVector3(-2, 1, 1), 0, nullptr, 1, -1, nullptr);
  btBroadphaseProxy* B =
      Broadphase.createProxy(btVector3(4, -5, 0), btVector3(6, 1, 2), 0, nullptr, 1, -1, nullptr);
  Broadphase.getBroadphaseAabb(Min, Max);
  EXPECT_LE(Min.x(), -3);
  EXPECT_LE(Min.y(), -5);
  EXPECT_GE(Max.x(), 6);
  EXPECT_GE(Max.z(), 2);
  Broadphase.destroyProxy(A, nullptr);
  Broadphase.destroyProxy(B, nullptr);
}

// Without memory for its entry a proxy comes back detached, pairs with
// nothing, and joins at its next setAabb once memory is there again.
TEST(BulletBroadphase, ProxyWithoutAnEntryIsDetachedUntilItCanJoin) {
  vkr_CBulletBroadphase Broadphase;
  const btVector3 Min(0, 0, 0), Max(1, 1, 1);
  btBroadphaseProxy* A = Broadphase.createProxy(Min, Max, 0, nullptr, 1, -1, nullptr);
  btBroadphaseProxy* B;
  {
    vkr_CTestAllocProbe Probe;
    Probe.FailFrom(1, vkr_CTestAllocProbe::kForever);  // the proxy, then nothing
    B = Broadphase.createProxy(Min, Max, 0, nullptr, 1, -1, nullptr);
    ASSERT_NE(B, nullptr);
    Probe.FailFrom(0, vkr_CTestAllocProbe::kForever);
    EXPECT_EQ(Broadphase.createProxy(Min, Max, 0, nullptr, 1, -1, nullptr), nullptr);
    Probe.Heal();
  }
  Broadphase.calculateOverlappingPairs(nullptr);
  EXPECT_EQ(Broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  Broadphase.setAabb(B, Min, Max, nullptr);
  Broadphase.calculateOverlappingPairs(nullptr);
  EXPECT_EQ(Broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 1);
  EXPECT_EQ(Broadphase.GetProxyCnt(), 2u);
  Broadphase.destroyProxy(A, nullptr);
  Broadphase.destroyProxy(B, nullptr);
}

}  // namespace
}  // namespace vkr_bullet_test
