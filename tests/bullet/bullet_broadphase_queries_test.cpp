// The Bullet broad phase's ray and box tests against brute force, and their
// answers right after boxes moved or turned invalid.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "bullet_test_reference.h"
#include "velkor/bullet/broadphase.h"

namespace vkr_bullet_test {
namespace {

struct RayCollector : btBroadphaseRayCallback {
  std::vector<int> m_Found;
  bool process(const btBroadphaseProxy* Proxy) override {
    m_Found.push_back(Driven::BodyOf(Proxy));
    return true;
  }
};

struct AabbCollector : btBroadphaseAabbCallback {
  std::vector<int> m_Found;
  bool process(const btBroadphaseProxy* Proxy) override {
    m_Found.push_back(Driven::BodyOf(Proxy));
    return true;
  }
};

// Whether the segment from From along the unit Dir meets B within Limit, B
// grown (Grow > 0) or shrunk (Grow < 0) by Grow on every side.
bool RayHits(const btVector3& From, const btVector3& Dir, double Limit, const Box& B, double Grow) {
  double Lo = 0, Hi = Limit;
  for (int Axis = 0; Axis < 3; ++Axis) {
    const double Min = B.m_Min[Axis] - Grow, Max = B.m_Max[Axis] + Grow;
    if (Min > Max) return false;
    if (Dir[Axis] == 0) {
      if (From[Axis] < Min || From[Axis] > Max) return false;
      continue;
    }
    double T1 = (Min - From[Axis]) / Dir[Axis], T2 = (Max - From[Axis]) / Dir[Axis];
    if (T1 > T2) std::swap(T1, T2);
    Lo = std::max(Lo, T1);
    Hi = std::min(Hi, T2);
    if (Lo > Hi) return false;
  }
  return true;
}

// Every proxy the ray certainly hits (box shrunk by a hair) is reported, and
// every one reported is hit by the box grown by a hair; none twice.
void CheckRay(const std::vector<int>& Found, const std::vector<Box>& Boxes, const btVector3& From,
              const btVector3& Dir, double Limit, const btVector3& Lo, const btVector3& Hi) {
  const std::set<int> Unique(Found.begin(), Found.end());
  EXPECT_EQ(Unique.size(), Found.size());
  for (std::size_t I = 0; I < Boxes.size(); ++I) {
    const Box Widened{Boxes[I].m_Min - Hi, Boxes[I].m_Max - Lo};
    const bool Reported = Unique.count(static_cast<int>(I)) > 0;
    if (RayHits(From, Dir, Limit, Widened, -1e-4)) {
      EXPECT_TRUE(Reported) << "missed " << I;
    }
    if (Reported) {
      EXPECT_TRUE(RayHits(From, Dir, Limit, Widened, 1e-4)) << "extra " << I;
    }
  }
}

class BulletBroadphaseQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int I = 0; I < 300; ++I) {
      m_Boxes.push_back(RandomBox(m_Rng, 20, 1.5f));
      m_Ours.Create(I, m_Boxes.back());
    }
  }

  std::mt19937 m_Rng{7};
  std::vector<Box> m_Boxes;
  Driven m_Ours{vkr_CBulletBroadphaseConfig{}};
};

TEST_F(BulletBroadphaseQueries, RayTestReportsTheProxiesTheSegmentMeets) {
  std::uniform_real_distribution<float> Pos(-25, 25), Cast(0, 1);
  for (int Ray = 0; Ray < 200; ++Ray) {
    const btVector3 From(Pos(m_Rng), Pos(m_Rng), Pos(m_Rng));
    btVector3 To(Pos(m_Rng), Pos(m_Rng), Pos(m_Rng));
    if (Ray % 10 == 1) To = From;                                // a point
    if (Ray % 10 == 2) To.setValue(From.x(), From.y(), To.z());  // along an axis
    // Every third ray is a cast shape's sweep, every fourth stops early.
    const btVector3 Half(Cast(m_Rng), Cast(m_Rng), Cast(m_Rng));
    const btVector3 Lo = Ray % 3 ? btVector3(0, 0, 0) : -Half;
    const btVector3 Hi = Ray % 3 ? btVector3(0, 0, 0) : Half;
    const btVector3 Delta = To - From;
    const double Length = Delta.length();
    const btVector3 Dir = Length > 0 ? Delta / static_cast<btScalar>(Length) : btVector3(0, 0, 0);
    RayCollector Callback;
    Callback.m_lambda_max = static_cast<btScalar>(Ray % 4 ? Length : Length / 2);
    m_Ours.Get().rayTest(From, To, Callback, Lo, Hi);
    CheckRay(Callback.m_Found, m_Boxes, From, Dir, Callback.m_lambda_max, Lo, Hi);
  }
}

TEST_F(BulletBroadphaseQueries, AabbTestReportsTheOverlappingProxies) {
  for (int Query = 0; Query < 200; ++Query) {
    Box Q = RandomBox(m_Rng, 22, 4);
    if (Query == 0) Q = m_Boxes[5];               // touching counts: its own box
    if (Query == 1) std::swap(Q.m_Min, Q.m_Max);  // inverted: nothing
    AabbCollector Callback;
    m_Ours.Get().aabbTest(Q.m_Min, Q.m_Max, Callback);
    std::vector<int> Expected;
    for (std::size_t I = 0; I < m_Boxes.size(); ++I) {
      if (IsValid(Q) && Overlap(m_Boxes[I], Q)) Expected.push_back(static_cast<int>(I));
    }
    std::sort(Callback.m_Found.begin(), Callback.m_Found.end());
    EXPECT_EQ(Callback.m_Found, Expected) << "query " << Query;
  }
}

TEST_F(BulletBroadphaseQueries, QueriesSeeMovedAndInvalidBoxesAtOnce) {
  const Box Far{btVector3(100, 100, 100), btVector3(101, 101, 101)};
  m_Ours.Move(0, Far);
  Box Invalid = m_Boxes[1];
  Invalid.m_Max.setY(NAN);
  m_Ours.Move(1, Invalid);
  AabbCollector Callback;
  m_Ours.Get().aabbTest(btVector3(-1000, -1000, -1000), btVector3(1000, 1000, 1000), Callback);
  std::sort(Callback.m_Found.begin(), Callback.m_Found.end());
  ASSERT_EQ(Callback.m_Found.size(), m_Boxes.size() - 1);
  EXPECT_EQ(Callback.m_Found[0], 0);
  EXPECT_EQ(Callback.m_Found[1], 2);
}

}  // namespace
}  // namespace vkr_bullet_test
