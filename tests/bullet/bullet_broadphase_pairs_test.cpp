// The Bullet broad phase's pairs against the rule computed by brute force,
// after every step: of boxes recorded from a small world and of random box
// sequences, in each pair mode; and in a world stepped over it.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bullet_test_reference.h"
#include "velkor/bullet/broadphase.h"

namespace vkr_bullet_test {
namespace {

// ---- recorded sequences from a small world ----

// Boxes of a few dozen tumbling bodies, at creation and after each of Steps
// steps of a btDiscreteDynamicsWorld over btDbvtBroadphase.
std::vector<std::vector<Box>> RecordWorld(int Steps) {
  btDefaultCollisionConfiguration Config;
  btCollisionDispatcher Dispatcher(&Config);
  btDbvtBroadphase Broadphase;
  btSequentialImpulseConstraintSolver Solver;
  btDiscreteDynamicsWorld World(&Dispatcher, &Broadphase, &Solver, &Config);
  World.setGravity(btVector3(0, -9.81f, 0));
  btBoxShape Ground(btVector3(10, 0.5f, 10));
  btBoxShape Cube(btVector3(0.4f, 0.4f, 0.4f));
  btSphereShape Ball(0.4f);
  std::vector<std::unique_ptr<btDefaultMotionState>> States;
  std::vector<std::unique_ptr<btRigidBody>> Bodies;
  std::mt19937 Rng(5);
  std::uniform_real_distribution<float> Jitter(-0.3f, 0.3f);
  for (int I = 0; I < 41; ++I) {
    btCollisionShape& Shape = I == 0  ? static_cast<btCollisionShape&>(Ground)
                              : I % 3 ? static_cast<btCollisionShape&>(Cube)
                                      : static_cast<btCollisionShape&>(Ball);
    const float Mass = I == 0 ? 0.0f : 1.0f;
    btVector3 Inertia(0, 0, 0);
    if (Mass > 0) Shape.calculateLocalInertia(Mass, Inertia);
    const btVector3 Pos = I == 0 ? btVector3(0, -0.5f, 0)
                                 : btVector3((I % 4) * 0.9f + Jitter(Rng), 0.5f + (I / 4) * 0.9f,
                                             ((I / 2) % 2) * 0.9f + Jitter(Rng));
    const btQuaternion Rot(btVector3(0.3f, 1, 0.2f).normalized(), Jitter(Rng) * 3);
    States.emplace_back(new btDefaultMotionState(btTransform(Rot, Pos)));
    Bodies.emplace_back(new btRigidBody(Mass, States.back().get(), &Shape, Inertia));
    World.addRigidBody(Bodies.back().get());
  }
  std::vector<std::vector<Box>> Record;
  const auto Snapshot = [&] {
    Record.emplace_back();
    for (const auto& Body : Bodies) {
      Box B;
      Broadphase.getAabb(Body->getBroadphaseHandle(), B.m_Min, B.m_Max);
      // btDbvtBroadphase answers with the box it was given last.
      Record.back().push_back(B);
    }
  };
  Snapshot();
  for (int Step = 0; Step < Steps; ++Step) {
    World.stepSimulation(1.0f / 60.0f, 0);
    Snapshot();
  }
  for (auto It = Bodies.rbegin(); It != Bodies.rend(); ++It) World.removeRigidBody(It->get());
  return Record;
}

struct ModeCase {
  const char* m_Name;
  float m_Margin;
  bool m_Exact;
};

// CTest names a case by what this prints: its name, the same in every build
// (GoogleTest would print the bytes, the name's address among them).
void PrintTo(const ModeCase& Mode, std::ostream* Out) { *Out << Mode.m_Name; }

const ModeCase kModes[] = {{"margin", 0.05f, false},
                           {"exact", 0.05f, true},
                           {"exact_no_margin", 0.0f, true},
                           {"fat_no_margin", 0.0f, false}};

class BulletBroadphaseModes : public ::testing::TestWithParam<ModeCase> {
 protected:
  vkr_CBulletBroadphaseConfig MakeConfig() const {
    vkr_CBulletBroadphaseConfig Config;
    Config.m_Margin = GetParam().m_Margin;
    Config.m_ExactPairs = GetParam().m_Exact;
    return Config;
  }
};

TEST_P(BulletBroadphaseModes, RecordedWorldPairsMatchTheRuleEveryStep) {
  static const std::vector<std::vector<Box>> Record = RecordWorld(100);
  Driven Ours(MakeConfig());
  Reference Ref(GetParam().m_Margin, GetParam().m_Exact);
  for (std::size_t I = 0; I < Record[0].size(); ++I) {
    Ours.Create(static_cast<int>(I), Record[0][I]);
    Ref.Move(static_cast<int>(I), Record[0][I]);
  }
  for (std::size_t Step = 1; Step < Record.size(); ++Step) {
    for (std::size_t I = 0; I < Record[Step].size(); ++I) {
      Ours.Move(static_cast<int>(I), Record[Step][I]);
      Ref.Move(static_cast<int>(I), Record[Step][I]);
    }
    ASSERT_EQ(AsSet(Ours.Step()), Ref.FindPairs()) << "step " << Step;
  }
}

// Random boxes that move a little, jump far, turn invalid, are destroyed and
// created again and change filter bits; the pairs must follow after each step.
TEST_P(BulletBroadphaseModes, RandomSequencePairsMatchBruteForceEveryStep) {
  for (unsigned Seed = 1; Seed <= 3; ++Seed) {
    std::mt19937 Rng(Seed);
    Driven Ours(MakeConfig());
    Reference Ref(GetParam().m_Margin, GetParam().m_Exact);
    constexpr int kBodies = 60;
    std::vector<bool> Alive(kBodies, true);
    std::vector<Box> Boxes(kBodies);
    for (int I = 0; I < kBodies; ++I) {
      Boxes[I] = RandomBox(Rng, 6, 1.2f);
      const int Group = 1 << (I % 3), Mask = I % 5 ? -1 : ~2;
      Ours.Create(I, Boxes[I], Group, Mask);
      Ref.SetFilter(I, Group, Mask);
      Ref.Move(I, Boxes[I]);
    }
    std::uniform_int_distribution<int> Pick(0, 99);
    std::uniform_real_distribution<float> Nudge(-0.04f, 0.04f);
    for (int Step = 1; Step <= 40; ++Step) {
      for (int I = 0; I < kBodies; ++I) {
        const int Roll = Pick(Rng);
        if (!Alive[I]) {
          if (Roll < 30) {
            Alive[I] = true;
            Boxes[I] = RandomBox(Rng, 6, 1.2f);
            Ours.Create(I, Boxes[I], 1, -1);
            Ref.SetFilter(I, 1, -1);
            Ref.Move(I, Boxes[I]);
          }
          continue;
        }
        Box& B = Boxes[I];
        if (Roll < 3) {
          Ours.Destroy(I);
          Ref.Remove(I);
          Alive[I] = false;
          continue;
        }
        if (Roll < 6) {
          B = RandomBox(Rng, 6, 1.2f);  // a teleport
        } else if (Roll < 8) {
          B.m_Min.setX(NAN);  // invalid until the next valid box
        } else if (Roll < 10) {
          std::swap(B.m_Min, B.m_Max);  // minimum above maximum
        } else if (IsValid(B)) {
          const btVector3 Shift(Nudge(Rng), Nudge(Rng), Nudge(Rng));
          B.m_Min += Shift;
          B.m_Max += Shift;
        } else {
          B = RandomBox(Rng, 6, 1.2f);
        }
        Ours.Move(I, B);
        Ref.Move(I, B);
      }
      ASSERT_EQ(AsSet(Ours.Step()), Ref.FindPairs()) << "seed " << Seed << " step " << Step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, BulletBroadphaseModes, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& Info) {
                           return std::string(Info.param.m_Name);
                         });

// ---- a small world ----

// A world over the broad phase: cubes dropped in a stack come to rest on the
// ground, the cache holds the rule's pairs of the world's proxies every step,
// and removing the bodies empties it.
TEST(BulletBroadphaseWorld, StackSettlesAndThePairsFollowTheRule) {
  btDefaultCollisionConfiguration Config;
  btCollisionDispatcher Dispatcher(&Config);
  vkr_CBulletBroadphase Broadphase;
  btSequentialImpulseConstraintSolver Solver;
  btDiscreteDynamicsWorld World(&Dispatcher, &Broadphase, &Solver, &Config);
  World.setGravity(btVector3(0, -9.81f, 0));
  btBoxShape Ground(btVector3(20, 0.5f, 20));
  btBoxShape Cube(btVector3(0.5f, 0.5f, 0.5f));
  std::vector<std::unique_ptr<btDefaultMotionState>> States;
  std::vector<std::unique_ptr<btRigidBody>> Bodies;
  for (int I = 0; I <= 36; ++I) {
    const float Mass = I ? 1.0f : 0.0f;
    btVector3 Inertia(0, 0, 0);
    if (Mass > 0) Cube.calculateLocalInertia(Mass, Inertia);
    const btVector3 Pos = I ? btVector3(((I - 1) % 3) * 1.05f, 0.6f + ((I - 1) / 9) * 1.1f,
                                        (((I - 1) / 3) % 3) * 1.05f)
                            : btVector3(0, -0.5f, 0);
    States.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), Pos)));
    Bodies.emplace_back(new btRigidBody(Mass, States.back().get(), I ? &Cube : &Ground, Inertia));
    World.addRigidBody(Bodies.back().get());
  }
  Reference Ref(0.05f, false);
  for (std::size_t I = 0; I < Bodies.size(); ++I) {
    Box B;
    Broadphase.getAabb(Bodies[I]->getBroadphaseHandle(), B.m_Min, B.m_Max);
    Ref.Move(static_cast<int>(I), B);
    Ref.SetFilter(static_cast<int>(I), Bodies[I]->getBroadphaseHandle()->m_collisionFilterGroup,
                  Bodies[I]->getBroadphaseHandle()->m_collisionFilterMask);
  }
  for (int Step = 0; Step < 100; ++Step) {
    World.stepSimulation(1.0f / 60.0f, 0);
    for (std::size_t I = 0; I < Bodies.size(); ++I) {
      Box B;
      Broadphase.getAabb(Bodies[I]->getBroadphaseHandle(), B.m_Min, B.m_Max);
      Ref.Move(static_cast<int>(I), B);
    }
    PairSet Have;
    const btBroadphasePairArray& Array =
        Broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int I = 0; I < Array.size(); ++I) {
      const auto* A = static_cast<const btCollisionObject*>(Array[I].m_pProxy0->m_clientObject);
      const auto* B = static_cast<const btCollisionObject*>(Array[I].m_pProxy1->m_clientObject);
      Have.emplace(std::min(A->getWorldArrayIndex(), B->getWorldArrayIndex()),
                   std::max(A->getWorldArrayIndex(), B->getWorldArrayIndex()));
    }
    ASSERT_EQ(Have, Ref.FindPairs()) << "step " << Step;
  }
  float Top = 0, Speed = 0;
  for (const auto& Body : Bodies) {
    Top = std::max(Top, Body->getWorldTransform().getOrigin().y());
    Speed = std::max(Speed, Body->getLinearVelocity().length());
  }
  EXPECT_NEAR(Top, 3.5f, 0.1f);  // four layers resting on each other
  EXPECT_LT(Speed, 0.2f);
  for (auto It = Bodies.rbegin(); It != Bodies.rend(); ++It) World.removeRigidBody(It->get());
  EXPECT_EQ(Broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  EXPECT_EQ(Broadphase.GetProxyCnt(), 0u);
}

}  // namespace
}  // namespace vkr_bullet_test
