// A btDiscreteDynamicsWorld with the space's broad phase in place of
// btDbvtBroadphase: a small stack of boxes falls onto the ground and comes to
// rest. Prints the pairs and the height of the top box every second.
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "velkor/bullet/broadphase.h"

int main() {
  btDefaultCollisionConfiguration Config;
  btCollisionDispatcher Dispatcher(&Config);
  btSequentialImpulseConstraintSolver Solver;
  // The one line that differs from a world over btDbvtBroadphase.
  vkr_CBulletBroadphase Broadphase;
  btDiscreteDynamicsWorld World(&Dispatcher, &Broadphase, &Solver, &Config);
  World.setGravity(btVector3(0, -9.81f, 0));

  btBoxShape Ground(btVector3(20, 0.5f, 20));
  btBoxShape Cube(btVector3(0.5f, 0.5f, 0.5f));
  std::vector<std::unique_ptr<btDefaultMotionState>> States;
  std::vector<std::unique_ptr<btRigidBody>> Bodies;
  const auto Add = [&](btCollisionShape& Shape, float Mass, const btVector3& Pos) {
    btVector3 Inertia(0, 0, 0);
    if (Mass > 0) Shape.calculateLocalInertia(Mass, Inertia);
    States.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), Pos)));
    Bodies.emplace_back(new btRigidBody(Mass, States.back().get(), &Shape, Inertia));
    World.addRigidBody(Bodies.back().get());
  };
  Add(Ground, 0, btVector3(0, -0.5f, 0));
  for (int Level = 0; Level < 8; ++Level) Add(Cube, 1, btVector3(0, 0.6f + 1.1f * Level, 0));

  for (int Step = 1; Step <= 180; ++Step) {
    World.stepSimulation(1.0f / 60.0f, 0);
    if (Step % 60) continue;
    btTransform Top;
    Bodies.back()->getMotionState()->getWorldTransform(Top);
    std::printf("%d s: %d pairs, top box at %.2f m\n", Step / 60,
                Broadphase.getOverlappingPairCache()->getNumOverlappingPairs(),
                Top.getOrigin().y());
  }
  for (auto It = Bodies.rbegin(); It != Bodies.rend(); ++It) World.removeRigidBody(It->get());
  return 0;
}
