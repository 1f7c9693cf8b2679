// The FCL benchmark's scene and callbacks: the objects every manager gets, the
// probes and moves of the workloads, and what every manager must agree on (a
// pair count with an order-free hash, the least distance seen).
#pragma once

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/sphere.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace vkr_bench_fcl {

using Obj = fcl::CollisionObjectd;

// ---- the scene ----

/// N boxes and spheres at constant density: centres uniform in a cube of
/// side 150 * cbrt(N / 100000), sizes 0.5 to 2 (nine in ten) or 2 to 6,
/// random orientations; each object's user data is its index. Probes are
/// robot-link-sized boxes (1 to 3) at random poses in the same cube.
class vkr_CBenchFclScene {
 public:
  explicit vkr_CBenchFclScene(std::size_t Count)
      : m_Rng(static_cast<unsigned>(Count)),
        m_Side(150.0 * std::cbrt(static_cast<double>(Count) / 100000.0)) {
    for (std::size_t I = 0; I < Count; ++I) {
      const bool Large = m_Rng() % 10 == 0;
      std::uniform_real_distribution<double> Size(Large ? 2.0 : 0.5, Large ? 6.0 : 2.0);
      std::shared_ptr<fcl::CollisionGeometryd> Shape;
      if (m_Rng() % 2)
        Shape = std::make_shared<fcl::Boxd>(Size(m_Rng), Size(m_Rng), Size(m_Rng));
      else
        Shape = std::make_shared<fcl::Sphered>(0.5 * Size(m_Rng));
      m_Objects.push_back(std::make_unique<Obj>(Shape, RandomPose()));
      m_Objects.back()->setUserData(reinterpret_cast<void*>(I));
      m_Objects.back()->computeAABB();
      m_Velocity.emplace_back(Unit(), Unit(), Unit());
    }
  }

  std::vector<Obj*> List() const {
    std::vector<Obj*> Out;
    for (const auto& O : m_Objects) Out.push_back(O.get());
    return Out;
  }

  std::vector<std::unique_ptr<Obj>> MakeProbes(std::size_t Count) {
    std::vector<std::unique_ptr<Obj>> Probes;
    std::uniform_real_distribution<double> Size(1.0, 3.0);
    for (std::size_t I = 0; I < Count; ++I) {
      auto Shape = std::make_shared<fcl::Boxd>(Size(m_Rng), Size(m_Rng), Size(m_Rng));
      Probes.push_back(std::make_unique<Obj>(Shape, RandomPose()));
      Probes.back()->setUserData(reinterpret_cast<void*>(m_Objects.size() + I));
      Probes.back()->computeAABB();
    }
    return Probes;
  }

  /// Moves a random tenth of the objects by their velocity (length up to
  /// about 1.7); returns them.
  std::vector<Obj*> MoveTenth() {
    std::vector<Obj*> Moved;
    for (std::size_t I = 0; I < m_Objects.size(); ++I) {
      if (m_Rng() % 10) continue;
      fcl::Transform3d Pose = m_Objects[I]->getTransform();
      Pose.translation() += m_Velocity[I];
      m_Objects[I]->setTransform(Pose);
      m_Objects[I]->computeAABB();
      Moved.push_back(m_Objects[I].get());
    }
    return Moved;
  }

 private:
  double Unit() { return std::uniform_real_distribution<double>(-1.0, 1.0)(m_Rng); }

  fcl::Transform3d RandomPose() {
    std::uniform_real_distribution<double> Coord(0.0, m_Side);
    fcl::Quaterniond Rot(Unit(), Unit(), Unit(), Unit());
    if (Rot.norm() < 1e-3) Rot = fcl::Quaterniond::Identity();
    fcl::Transform3d Pose = fcl::Transform3d::Identity();
    Pose.linear() = Rot.normalized().toRotationMatrix();
    Pose.translation() = fcl::Vector3d(Coord(m_Rng), Coord(m_Rng), Coord(m_Rng));
    return Pose;
  }

  std::mt19937_64 m_Rng;
  double m_Side;
  std::vector<std::unique_ptr<Obj>> m_Objects;
  std::vector<fcl::Vector3d> m_Velocity;
};

// ---- callbacks: what every manager must agree on ----

inline std::uint64_t Index(const Obj* O) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(O->getUserData()));
}

inline std::uint64_t Mix(std::uint64_t X) {
  X ^= X >> 33;
  X *= 0xff51afd7ed558ccdull;
  X ^= X >> 33;
  X *= 0xc4ceb9fe1a85ec53ull;
  return X ^ (X >> 33);
}

/// The pairs found: how many, and a hash that does not depend on their order.
struct vkr_CBenchPairs {
  std::uint64_t m_Count = 0;
  std::uint64_t m_Hash = 0;
  bool operator!=(const vkr_CBenchPairs& B) const {
    return m_Count != B.m_Count || m_Hash != B.m_Hash;
  }
};

inline bool CountPair(Obj* A, Obj* B, void* Data) {
  auto& Pairs = *static_cast<vkr_CBenchPairs*>(Data);
  const std::uint64_t I = Index(A), J = Index(B);
  ++Pairs.m_Count;
  Pairs.m_Hash += Mix(std::min(I, J) * 0x9e3779b97f4a7c15ull + std::max(I, J));
  return false;
}

/// The least distance a distance query's callback saw.
struct vkr_CBenchNear {
  double m_Min;
};

inline bool NearPair(Obj* A, Obj* B, void* Data, double& Dist) {
  Dist = std::min(Dist, A->getAABB().distance(B->getAABB()));
  auto& Near = *static_cast<vkr_CBenchNear*>(Data);
  Near.m_Min = std::min(Near.m_Min, Dist);
  return false;
}

}  // namespace vkr_bench_fcl
