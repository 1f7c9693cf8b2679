/*
 * Builds one of three rigid-body scenes into a Bullet world that runs over the caller's broad
 * phase. The constructor wires up the world, sets gravity and hands over to the builder whose
 * scene name matches. The builders pass shapes through AddShape, which takes ownership, and bodies
 * through AddBody, which ties shape, motion state and body together and registers the body. The
 * size helpers serve both the builders and CountBodies, so the predicted count follows the bodies
 * really added.
 */
#include "physics_scenes.h"

#include <algorithm>
#include <cmath>

#include "rng.h"

namespace {

constexpr int kTowerSide = 8;
constexpr int kTowerLayers = 47;
constexpr int kRainBodies = 15000;
constexpr int kSparseCrates = 49700;
constexpr int kSparseBalls = 300;
constexpr float kSparseHalf = 1000.0f;
// The container of the rain: floor and walls around a square of this half width.
constexpr float kRainHalf = 15.0f;

// The floor of two layers keeps a tower at tiny scales: 0.01 gives 0.47, which rounds to 0 and is
// raised to 2.
int TowerLayers(double Scale) {
  return std::max(2, static_cast<int>(std::lround(kTowerLayers * Scale)));
}
int RainBodies(double Scale) {
  return std::max(8, static_cast<int>(std::lround(kRainBodies * Scale)));
}
int SparseCrates(double Scale) {
  return std::max(8, static_cast<int>(std::lround(kSparseCrates * Scale)));
}
int SparseBalls(double Scale) {
  return std::max(3, static_cast<int>(std::lround(kSparseBalls * Scale)));
}
// The ground shrinks with the crates, so that a smaller scene is as sparse.
float SparseHalf(double Scale) {
  // Area goes with the square of the side, hence the root: scale 0.25 halves the ground to 500.
  // Above scale 1 the ground stays at 1000, so further crates make the scene denser.
  return kSparseHalf * static_cast<float>(std::sqrt(std::min(Scale, 1.0)));
}

}  // namespace

vkr_CBenchPhysicsWorld::vkr_CBenchPhysicsWorld(const std::string& Scene, double Scale,
                                               btBroadphaseInterface& Broadphase)
    : m_Config(new btDefaultCollisionConfiguration()),
      m_Dispatcher(new btCollisionDispatcher(m_Config.get())),
      m_Solver(new btSequentialImpulseConstraintSolver()),
      m_World(new btDiscreteDynamicsWorld(m_Dispatcher.get(), &Broadphase, m_Solver.get(),
                                          m_Config.get())) {
  m_World->setGravity(btVector3(0, -9.81f, 0));
  if (Scene == "tower") BuildTower(Scale);
  if (Scene == "rain") BuildRain(Scale);
  if (Scene == "sparse") BuildSparse(Scale);
}

vkr_CBenchPhysicsWorld::~vkr_CBenchPhysicsWorld() {
  // The members are destroyed in reverse order of declaration, bodies before the world, so the
  // world must let go of each body first. Removal also reaches the caller's broad phase, which
  // therefore still has to be alive here.
  for (auto It = m_Bodies.rbegin(); It != m_Bodies.rend(); ++It)
    m_World->removeRigidBody(It->get());
}

btCollisionShape* vkr_CBenchPhysicsWorld::AddShape(btCollisionShape* Shape) {
  m_Shapes.emplace_back(Shape);
  return Shape;
}

void vkr_CBenchPhysicsWorld::AddBody(btCollisionShape* Shape, float Mass, const btVector3& Pos) {
  btVector3 Inertia(0, 0, 0);
  // Mass 0 makes a static body in Bullet; it keeps zero inertia and is left out of m_DynamicCnt.
  if (Mass > 0) Shape->calculateLocalInertia(Mass, Inertia);
  m_States.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), Pos)));
  // The body keeps plain pointers to its motion state and shape. Both are heap objects held by
  // unique_ptr, so growth of the vectors does not move them.
  btRigidBody::btRigidBodyConstructionInfo Info(Mass, m_States.back().get(), Shape, Inertia);
  m_Bodies.emplace_back(new btRigidBody(Info));
  m_World->addRigidBody(m_Bodies.back().get());
  if (Mass > 0) ++m_DynamicCnt;
}

void vkr_CBenchPhysicsWorld::BuildTower(double Scale) {
  AddBody(AddShape(new btBoxShape(btVector3(50, 0.5f, 50))), 0, btVector3(0, -0.5f, 0));
  btCollisionShape* Cube = AddShape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
  const int Layers = TowerLayers(Scale);
  // The ground's top is at y = 0. The lowest cubes have their centres at 0.6 and half extent 0.5,
  // so they fall 0.1, and each layer adds 1.1, again leaving a gap of 0.1. Columns stand 0.02
  // apart.
  for (int Layer = 0; Layer < Layers; ++Layer)
    for (int Row = 0; Row < kTowerSide; ++Row)
      for (int Col = 0; Col < kTowerSide; ++Col)
        AddBody(Cube, 1,
                btVector3((Col - kTowerSide / 2) * 1.02f, 0.6f + Layer * 1.1f,
                          (Row - kTowerSide / 2) * 1.02f));
}

void vkr_CBenchPhysicsWorld::BuildRain(double Scale) {
  btCollisionShape* Slab = AddShape(new btBoxShape(btVector3(kRainHalf + 1, 0.5f, kRainHalf + 1)));
  AddBody(Slab, 0, btVector3(0, -0.5f, 0));
  btCollisionShape* WallX = AddShape(new btBoxShape(btVector3(0.5f, 20, kRainHalf + 1)));
  btCollisionShape* WallZ = AddShape(new btBoxShape(btVector3(kRainHalf + 1, 20, 0.5f)));
  // The walls are 1 thick and centred half a unit outside kRainHalf, so their inner faces lie
  // exactly at 15; they reach from y = 0 to 40.
  AddBody(WallX, 0, btVector3(-kRainHalf - 0.5f, 20, 0));
  AddBody(WallX, 0, btVector3(kRainHalf + 0.5f, 20, 0));
  AddBody(WallZ, 0, btVector3(0, 20, -kRainHalf - 0.5f));
  AddBody(WallZ, 0, btVector3(0, 20, kRainHalf + 0.5f));
  btCollisionShape* Box = AddShape(new btBoxShape(btVector3(0.4f, 0.4f, 0.4f)));
  btCollisionShape* Ball = AddShape(new btSphereShape(0.4f));
  // A lattice of 1.25 m cells over the container, layer by layer upwards,
  // each body jittered inside its cell so that they do not land in columns.
  vkr_CBenchRng Rng(17);
  // This gives 30 / 1.25 - 1 = 23 cells a side, 529 a layer. The outermost centres are at 13.75,
  // and with jitter 0.2 and half extent 0.4 a body reaches 14.35, still inside the walls.
  // Neighbours stay at least 0.85 apart, more than their width of 0.8, so no two start in contact.
  const int Side = static_cast<int>(2 * kRainHalf / 1.25f) - 1;
  const int Cnt = RainBodies(Scale);
  for (int I = 0; I < Cnt; ++I) {
    const int Layer = I / (Side * Side), Cell = I % (Side * Side);
    const btVector3 Pos((Cell % Side - Side / 2) * 1.25f + Rng.NextRange(-0.2f, 0.2f),
                        2.0f + Layer * 1.25f + Rng.NextRange(-0.2f, 0.2f),
                        (Cell / Side - Side / 2) * 1.25f + Rng.NextRange(-0.2f, 0.2f));
    AddBody(I % 2 ? Ball : Box, 1, Pos);
  }
}

void vkr_CBenchPhysicsWorld::BuildSparse(double Scale) {
  const float Half = SparseHalf(Scale);
  AddBody(AddShape(new btBoxShape(btVector3(Half, 0.5f, Half))), 0, btVector3(0, -0.5f, 0));
  btCollisionShape* Crate = AddShape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
  btCollisionShape* Ball = AddShape(new btSphereShape(0.5f));
  vkr_CBenchRng Rng(29);
  // Keeps bodies 10 units from the edge of the ground.
  const float Reach = Half - 10;
  for (int I = 0, Cnt = SparseCrates(Scale); I < Cnt; ++I) {
    AddBody(Crate, 1, btVector3(Rng.NextRange(-Reach, Reach), 0.5f, Rng.NextRange(-Reach, Reach)));
    // Set after AddBody, on the body just added. The crates already rest on the ground, so they
    // can sleep from the first step until something wakes them.
    m_Bodies.back()->setActivationState(ISLAND_SLEEPING);
  }
  for (int I = 0, Cnt = SparseBalls(Scale); I < Cnt; ++I) {
    AddBody(Ball, 1, btVector3(Rng.NextRange(-Reach, Reach), 0.5f, Rng.NextRange(-Reach, Reach)));
    const float Angle = Rng.NextRange(0, 6.2831853f);
    m_Bodies.back()->setLinearVelocity(btVector3(6 * std::cos(Angle), 0, 6 * std::sin(Angle)));
    // Keeps a ball active even when it has slowed down, so the moving share of the scene does not
    // fade during a run.
    m_Bodies.back()->setActivationState(DISABLE_DEACTIVATION);
  }
}

void vkr_CBenchPhysicsWorld::CalcHeightAndSpeed(float& Top, float& Speed) const {
  Top = 0;
  Speed = 0;
  for (const auto& Body : m_Bodies) {
    // Static bodies are skipped, or the rain's walls would always give a top of 40.
    if (Body->getInvMass() == 0) continue;
    btVector3 Min, Max;
    Body->getAabb(Min, Max);
    Top = std::max(Top, Max.y());
    Speed = std::max(Speed, Body->getLinearVelocity().length());
  }
}

void vkr_CBenchPhysicsWorld::GetSceneBounds(btVector3& Min, btVector3& Max,
                                            const std::string& Scene) {
  // The bounds are those of the full-size scene, as no scale is passed in; smaller scenes fit
  // inside them.
  if (Scene == "sparse") {
    Min = btVector3(-kSparseHalf - 10, -10, -kSparseHalf - 10);
    Max = btVector3(kSparseHalf + 10, 50, kSparseHalf + 10);
  } else if (Scene == "rain") {
    Min = btVector3(-kRainHalf - 5, -5, -kRainHalf - 5);
    Max = btVector3(kRainHalf + 5, 120, kRainHalf + 5);
  } else {
    Min = btVector3(-55, -5, -55);
    Max = btVector3(55, 80, 55);
  }
}

int vkr_CBenchPhysicsWorld::CountBodies(const std::string& Scene, double Scale) {
  // The fixed terms are the static bodies: one ground, or for the rain a floor and four walls. At
  // scale 1 this gives 3009, 15005 and 50001 bodies, and it must be kept in step with the
  // builders.
  if (Scene == "tower") return 1 + TowerLayers(Scale) * kTowerSide * kTowerSide;
  if (Scene == "rain") return 5 + RainBodies(Scale);
  return 1 + SparseCrates(Scale) + SparseBalls(Scale);
}
