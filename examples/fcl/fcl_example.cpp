// A three-link arm of capsules swept through a range of poses over a
// cluttered table, checked with the space's FCL collision manager in place of
// fcl::DynamicAABBTreeCollisionManager: the table scene in one manager, the
// arm's links in another, one manager against the other per pose, and the
// clearance of the gripper link by a distance query.
#include <fcl/broadphase/default_broadphase_callbacks.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "velkor/fcl/manager.h"

namespace {

using Obj = fcl::CollisionObjectd;

constexpr double kTableTop = 0.75;  // metres
constexpr double kLinkLength[] = {0.40, 0.35, 0.25};
constexpr double kLinkRadius = 0.04;

fcl::Transform3d At(double X, double Y, double Z) {
  fcl::Transform3d Pose = fcl::Transform3d::Identity();
  Pose.translation() = fcl::Vector3d(X, Y, Z);
  return Pose;
}

/// The table (a top and four legs) and clutter on it: boxes, cans and balls.
std::vector<std::unique_ptr<Obj>> MakeTable(std::mt19937& Rng) {
  std::vector<std::unique_ptr<Obj>> Scene;
  Scene.push_back(std::make_unique<Obj>(std::make_shared<fcl::Boxd>(1.2, 0.8, 0.04),
                                        At(0.6, 0.0, kTableTop - 0.02)));
  for (const double X : {0.05, 1.15}) {
    for (const double Y : {-0.35, 0.35}) {
      Scene.push_back(std::make_unique<Obj>(std::make_shared<fcl::Boxd>(0.05, 0.05, kTableTop),
                                            At(X, Y, kTableTop / 2)));
    }
  }
  std::uniform_real_distribution<double> X(0.15, 1.1), Y(-0.35, 0.35), Size(0.03, 0.08);
  for (int I = 0; I < 60; ++I) {
    const double S = Size(Rng);
    std::shared_ptr<fcl::CollisionGeometryd> Shape;
    switch (I % 3) {
      case 0:
        Shape = std::make_shared<fcl::Boxd>(2 * S, 2 * S, 2 * S);
        break;
      case 1:
        Shape = std::make_shared<fcl::Cylinderd>(S, 3 * S);
        break;
      default:
        Shape = std::make_shared<fcl::Sphered>(S);
    }
    Scene.push_back(std::make_unique<Obj>(Shape, At(X(Rng), Y(Rng), kTableTop + 1.5 * S)));
  }
  for (auto& O : Scene) O->computeAABB();
  return Scene;
}

/// Places the links for a base yaw and two pitch joints: a chain mounted at
/// the table's near edge, a quarter metre above its top, each capsule along
/// its link.
void PoseArm(std::vector<std::unique_ptr<Obj>>& Links, double Yaw, double Shoulder, double Elbow) {
  const fcl::Matrix3d Base(fcl::AngleAxisd(Yaw, fcl::Vector3d::UnitZ()));
  fcl::Vector3d Joint(0.0, 0.0, 1.0);
  double Pitch = 0.0;
  const double Angles[] = {Shoulder, Elbow, Elbow / 2};
  for (std::size_t I = 0; I < Links.size(); ++I) {
    Pitch += Angles[I];
    // The capsule's axis is its local z; pitch tips it towards the table (+x).
    const fcl::Matrix3d Rot = Base * fcl::AngleAxisd(Pitch, fcl::Vector3d::UnitY()).matrix();
    const fcl::Vector3d Axis = Rot * fcl::Vector3d::UnitZ();
    fcl::Transform3d Pose = fcl::Transform3d::Identity();
    Pose.linear() = Rot;
    Pose.translation() = Joint + Axis * (kLinkLength[I] / 2);
    Links[I]->setTransform(Pose);
    Links[I]->computeAABB();
    Joint += Axis * kLinkLength[I];
  }
}

}  // namespace

int main() {
  std::mt19937 Rng(2027);
  std::vector<std::unique_ptr<Obj>> Table = MakeTable(Rng);
  std::vector<std::unique_ptr<Obj>> Arm;
  for (const double Length : kLinkLength) {
    Arm.push_back(std::make_unique<Obj>(std::make_shared<fcl::Capsuled>(kLinkRadius, Length)));
  }

  // The scene does not move: register it once, and setup() prepares it for
  // many queries.
  vkr_CFclManagerd Scene;
  for (auto& O : Table) Scene.registerObject(O.get());
  Scene.setup();
  vkr_CFclManagerd Links;
  for (auto& O : Arm) Links.registerObject(O.get());

  int Poses = 0, Colliding = 0;
  double Tightest = HUGE_VAL;
  for (double Yaw = -0.6; Yaw <= 0.6 + 1e-9; Yaw += 0.1) {
    for (double Shoulder = 0.2; Shoulder <= 1.6 + 1e-9; Shoulder += 0.1) {
      PoseArm(Arm, Yaw, Shoulder, 0.9);
      Links.update();  // the links moved: re-read their boxes
      ++Poses;
      fcl::DefaultCollisionData<double> Hit;
      Scene.collide(&Links, &Hit, fcl::DefaultCollisionFunction);
      if (Hit.result.isCollision()) {
        ++Colliding;
        continue;
      }
      // A free pose: how close does the gripper come to the clutter?
      fcl::DefaultDistanceData<double> Near;
      Scene.distance(Arm.back().get(), &Near, fcl::DefaultDistanceFunction);
      Tightest = std::fmin(Tightest, Near.result.min_distance);
    }
  }
  std::printf("%d poses of the arm over %zu objects on the table: %d collide, %d are free\n", Poses,
              Table.size(), Colliding, Poses - Colliding);
  std::printf("closest approach of the gripper in a free pose: %.3f m\n", Tightest);
  return 0;
}
