// bench/physics_scenes.h - the three physics scenes of the broad-phase
// benchmark, each a btDiscreteDynamicsWorld stepped at 60 Hz.
//
// - tower: cubes stacked in a tower of columns, a little apart, that fall a
//   short way onto the ground and settle;
// - rain: boxes and spheres in a loose lattice high above a walled
//   container, that fall into it and pile up;
// - sparse: sleeping crates scattered over a 2 km ground, with balls rolling
//   between them.
// Scale 1 is the full size; the smoke runs use a smaller scale, which keeps
// the scenes' kind (a tower, a pile, a sparse field) with fewer bodies. Every
// scene is the same floats for the same scale: the positions come from the
// benchmark's own random numbers.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

/// A world over a caller's broad phase, with the bodies of one scene.
class vkr_CBenchPhysicsWorld {
 public:
  /// Builds Scene ("tower", "rain" or "sparse") at Scale into a world over
  /// Broadphase, which must outlive the world.
  vkr_CBenchPhysicsWorld(const std::string& Scene, double Scale, btBroadphaseInterface& Broadphase);
  ~vkr_CBenchPhysicsWorld();
  vkr_CBenchPhysicsWorld(const vkr_CBenchPhysicsWorld&) = delete;
  vkr_CBenchPhysicsWorld& operator=(const vkr_CBenchPhysicsWorld&) = delete;

  /// One step of 1/60 s, without substeps.
  void Step() { m_World->stepSimulation(1.0f / 60.0f, 0); }
  btDiscreteDynamicsWorld& GetWorld() { return *m_World; }
  btCollisionDispatcher& GetDispatcher() { return *m_Dispatcher; }
  /// The bodies that can move.
  int GetDynamicCnt() const { return m_DynamicCnt; }
  /// Highest top of any body's bounds, and the largest speed of any body.
  void CalcHeightAndSpeed(float& Top, float& Speed) const;

  /// Bounds around everything the scene can reach, for the sweep-and-prune broad phases.
  static void GetSceneBounds(btVector3& Min, btVector3& Max, const std::string& Scene);
  /// The number of bodies Scene has at Scale.
  static int CountBodies(const std::string& Scene, double Scale);

 private:
  void AddBody(btCollisionShape* Shape, float Mass, const btVector3& Pos);
  btCollisionShape* AddShape(btCollisionShape* Shape);
  void BuildTower(double Scale);
  void BuildRain(double Scale);
  void BuildSparse(double Scale);

  std::unique_ptr<btDefaultCollisionConfiguration> m_Config;
  std::unique_ptr<btCollisionDispatcher> m_Dispatcher;
  std::unique_ptr<btSequentialImpulseConstraintSolver> m_Solver;
  std::unique_ptr<btDiscreteDynamicsWorld> m_World;
  std::vector<std::unique_ptr<btCollisionShape>> m_Shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> m_States;
  std::vector<std::unique_ptr<btRigidBody>> m_Bodies;
  int m_DynamicCnt = 0;
};
