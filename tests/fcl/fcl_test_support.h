// fcl_test_support.h - what the FCL manager's tests share: random scenes of
// boxes, spheres, cylinders and meshes, callbacks that record what a manager
// hands over, FCL's default callbacks, and vkr_CTestPair, which holds the same
// objects in a manager of ours and in FCL's naive manager and compares them.
#pragma once

#include <fcl/broadphase/broadphase_bruteforce.h>
#include <fcl/broadphase/default_broadphase_callbacks.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "velkor/fcl/manager.h"

namespace vkr_fcl_test {

using Obj = fcl::CollisionObjectd;
using Pair = std::pair<const Obj*, const Obj*>;
using PairList = std::vector<Pair>;

// ---- scenes ----

inline std::shared_ptr<fcl::CollisionGeometryd> MakeMesh(std::mt19937& Rng, double Size) {
  std::uniform_real_distribution<double> Jitter(-0.3 * Size, 0.3 * Size);
  auto Mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
  std::vector<fcl::Vector3d> Points;
  for (int I = 0; I < 4; ++I) Points.emplace_back(Jitter(Rng), Jitter(Rng), Jitter(Rng));
  Points[1].x() += Size;
  Points[2].y() += Size;
  Points[3].z() += Size;
  const std::vector<fcl::Triangle> Faces{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  Mesh->beginModel();
  Mesh->addSubModel(Points, Faces);
  Mesh->endModel();
  return Mesh;
}

inline std::shared_ptr<fcl::CollisionGeometryd> MakeShape(std::mt19937& Rng, double Size) {
  std::uniform_real_distribution<double> Part(0.2 * Size, Size);
  switch (Rng() % 4) {
    case 0:
      return std::make_shared<fcl::Boxd>(Part(Rng), Part(Rng), Part(Rng));
    case 1:
      return std::make_shared<fcl::Sphered>(Part(Rng));
    case 2:
      return std::make_shared<fcl::Cylinderd>(Part(Rng), Part(Rng));
    default:
      return MakeMesh(Rng, Size);
  }
}

inline fcl::Transform3d RandomPose(std::mt19937& Rng, double Extent, const fcl::Vector3d& Offset) {
  std::uniform_real_distribution<double> Coord(-Extent, Extent), Unit(-1.0, 1.0);
  fcl::Quaterniond Rot(Unit(Rng), Unit(Rng), Unit(Rng), Unit(Rng));
  if (Rot.norm() < 1e-3) Rot = fcl::Quaterniond::Identity();
  fcl::Transform3d Pose = fcl::Transform3d::Identity();
  Pose.linear() = Rot.normalized().toRotationMatrix();
  Pose.translation() = Offset + fcl::Vector3d(Coord(Rng), Coord(Rng), Coord(Rng));
  return Pose;
}

/// Count objects of size about Scale spread over a cube so that many touch,
/// centred on Offset.
struct vkr_CTestScene {
  vkr_CTestScene(std::size_t Count, double Scale, const fcl::Vector3d& Offset, unsigned Seed)
      : m_Rng(Seed), m_Scale(Scale), m_Offset(Offset) {
    m_Extent = Scale * 2.0 * std::cbrt(static_cast<double>(Count));
    for (std::size_t I = 0; I < Count; ++I) {
      m_Objects.push_back(
          std::make_unique<Obj>(MakeShape(m_Rng, Scale), RandomPose(m_Rng, m_Extent, m_Offset)));
      m_Objects.back()->computeAABB();
    }
  }

  std::vector<Obj*> List() const {
    std::vector<Obj*> Out;
    for (const auto& O : m_Objects) Out.push_back(O.get());
    return Out;
  }

  /// Moves every Step-th object to a new pose; returns the moved ones.
  std::vector<Obj*> Move(std::size_t Step) {
    std::vector<Obj*> Moved;
    for (std::size_t I = m_Rng() % Step; I < m_Objects.size(); I += Step) {
      m_Objects[I]->setTransform(RandomPose(m_Rng, m_Extent, m_Offset));
      m_Objects[I]->computeAABB();
      Moved.push_back(m_Objects[I].get());
    }
    return Moved;
  }

  /// A new object of the scene's kind somewhere in it, not registered.
  std::unique_ptr<Obj> MakeProbe() {
    auto Probe =
        std::make_unique<Obj>(MakeShape(m_Rng, 2 * m_Scale), RandomPose(m_Rng, m_Extent, m_Offset));
    Probe->computeAABB();
    return Probe;
  }

  std::mt19937 m_Rng;
  double m_Scale, m_Extent;
  fcl::Vector3d m_Offset;
  std::vector<std::unique_ptr<Obj>> m_Objects;
};

// ---- callbacks ----

/// Every pair the manager hands over, in order.
struct vkr_CTestRecord {
  PairList m_Pairs;
  std::size_t m_StopAfter = std::numeric_limits<std::size_t>::max();
};

inline bool RecordPair(Obj* A, Obj* B, void* Data) {
  auto& Record = *static_cast<vkr_CTestRecord*>(Data);
  Record.m_Pairs.emplace_back(A, B);
  return Record.m_Pairs.size() >= Record.m_StopAfter;
}

/// Distance by the AABBs alone: cheap and exact, so every manager must reach
/// the same minimum bit for bit.
inline bool RecordAabbDistance(Obj* A, Obj* B, void* Data, double& Dist) {
  auto& Record = *static_cast<vkr_CTestRecord*>(Data);
  Record.m_Pairs.emplace_back(A, B);
  Dist = std::min(Dist, A->getAABB().distance(B->getAABB()));
  return Record.m_Pairs.size() >= Record.m_StopAfter;
}

inline double MinDistance(const PairList& Pairs) {
  double Min = std::numeric_limits<double>::max();
  for (const Pair& P : Pairs) Min = std::min(Min, P.first->getAABB().distance(P.second->getAABB()));
  return Min;
}

/// The least AABB distance between an object of A and another of B.
inline double BruteMinDistance(const std::vector<Obj*>& A, const std::vector<Obj*>& B) {
  double Min = std::numeric_limits<double>::max();
  for (const Obj* First : A) {
    for (const Obj* Second : B) {
      if (First != Second) Min = std::min(Min, First->getAABB().distance(Second->getAABB()));
    }
  }
  return Min;
}

/// Records the pairs and leaves the minimum distance as it is, so that every
/// pair comes.
inline bool RecordKeepingDistance(Obj* A, Obj* B, void* Data, double&) {
  return RecordPair(A, B, Data);
}

inline PairList Sorted(PairList Pairs) {
  std::sort(Pairs.begin(), Pairs.end());
  return Pairs;
}

inline bool Overlap(const Pair& P) { return P.first->getAABB().overlap(P.second->getAABB()); }

/// What the naive manager hands over that no manager of ours may: pairs of an
/// object with itself, and, in collide(obj), objects whose AABB is clear.
inline PairList Expected(PairList Naive) {
  Naive.erase(std::remove_if(Naive.begin(), Naive.end(),
                             [](const Pair& P) { return P.first == P.second || !Overlap(P); }),
              Naive.end());
  return Sorted(Naive);
}

/// Colliding pairs with contacts, through FCL's default callback.
struct vkr_CTestContacts {
  std::size_t m_Count = 0;
  bool m_Collides = false;
  std::vector<std::pair<const void*, const void*>> m_Pairs;
};

inline vkr_CTestContacts CollideDefault(fcl::BroadPhaseCollisionManagerd& Manager, Obj* Query,
                                        fcl::BroadPhaseCollisionManagerd* Other,
                                        std::size_t MaxContacts) {
  fcl::DefaultCollisionData<double> Data;
  Data.request.num_max_contacts = MaxContacts;
  if (Query)
    Manager.collide(Query, &Data, fcl::DefaultCollisionFunction);
  else if (Other)
    Manager.collide(Other, &Data, fcl::DefaultCollisionFunction);
  else
    Manager.collide(&Data, fcl::DefaultCollisionFunction);
  vkr_CTestContacts Out;
  Out.m_Count = Data.result.numContacts();
  Out.m_Collides = Data.result.isCollision();
  for (std::size_t I = 0; I < Out.m_Count; ++I) {
    const fcl::Contactd& C = Data.result.getContact(I);
    Out.m_Pairs.emplace_back(std::min<const void*>(C.o1, C.o2), std::max<const void*>(C.o1, C.o2));
  }
  std::sort(Out.m_Pairs.begin(), Out.m_Pairs.end());
  return Out;
}

inline double DistanceDefault(fcl::BroadPhaseCollisionManagerd& Manager, Obj* Query,
                              fcl::BroadPhaseCollisionManagerd* Other) {
  fcl::DefaultDistanceData<double> Data;
  if (Query)
    Manager.distance(Query, &Data, fcl::DefaultDistanceFunction);
  else if (Other)
    Manager.distance(Other, &Data, fcl::DefaultDistanceFunction);
  else
    Manager.distance(&Data, fcl::DefaultDistanceFunction);
  return Data.result.min_distance;
}

// ---- the comparison of one manager of ours with the naive manager ----

class vkr_CTestPair {
 public:
  explicit vkr_CTestPair(const std::vector<Obj*>& Objects) {
    m_Ours.registerObjects(Objects);
    m_Naive.registerObjects(Objects);
    m_Ours.setup();
    m_Naive.setup();
  }

  /// The same pairs, in each call's argument order, once each.
  void CheckSelfPairs() const {
    vkr_CTestRecord Ours, Naive;
    m_Ours.collide(&Ours, RecordPair);
    m_Naive.collide(&Naive, RecordPair);
    const PairList Got = Sorted(Ours.m_Pairs);
    EXPECT_EQ(std::adjacent_find(Got.begin(), Got.end()), Got.end()) << "a pair twice";
    EXPECT_EQ(Got, Expected(Naive.m_Pairs));
  }

  void CheckQueryPairs(Obj* Query) const {
    vkr_CTestRecord Ours, Naive;
    m_Ours.collide(Query, &Ours, RecordPair);
    m_Naive.collide(Query, &Naive, RecordPair);
    EXPECT_EQ(Sorted(Ours.m_Pairs), Expected(Naive.m_Pairs));
  }

  /// The minimum AABB distance, against brute force over every pair (the
  /// naive manager pairs a registered query with itself, at distance 0).
  void CheckAabbDistance(Obj* Query) const {
    vkr_CTestRecord Ours;
    std::vector<Obj*> Objects;
    m_Ours.getObjects(Objects);
    if (Query) {
      m_Ours.distance(Query, &Ours, RecordAabbDistance);
      EXPECT_EQ(MinDistance(Ours.m_Pairs), BruteMinDistance({Query}, Objects));
    } else {
      m_Ours.distance(&Ours, RecordAabbDistance);
      EXPECT_EQ(MinDistance(Ours.m_Pairs), BruteMinDistance(Objects, Objects));
    }
    for (const Pair& P : Ours.m_Pairs) EXPECT_NE(P.first, P.second);
  }

  /// Through FCL's default callbacks, with the narrow phase.
  void CheckDefault(Obj* Query) {
    const vkr_CTestContacts Ours = CollideDefault(m_Ours, Query, nullptr, 1000000);
    const vkr_CTestContacts Naive = CollideDefault(m_Naive, Query, nullptr, 1000000);
    EXPECT_EQ(Ours.m_Count, Naive.m_Count);
    EXPECT_EQ(Ours.m_Pairs, Naive.m_Pairs);
    // Stopping at the first contact: a collision exactly when there is one.
    EXPECT_EQ(CollideDefault(m_Ours, Query, nullptr, 1).m_Collides, Naive.m_Collides);
    const double OursDist = DistanceDefault(m_Ours, Query, nullptr);
    const double NaiveDist = DistanceDefault(m_Naive, Query, nullptr);
    if (NaiveDist > 0)
      EXPECT_EQ(OursDist, NaiveDist);
    else
      EXPECT_LE(OursDist, 0.0);  // each stops at its first pair in contact
  }

  void CheckAll(vkr_CTestScene& Scene, bool Narrow) {
    CheckSelfPairs();
    CheckAabbDistance(nullptr);
    for (int I = 0; I < 4; ++I) {
      auto Probe = Scene.MakeProbe();
      CheckQueryPairs(Probe.get());
      CheckAabbDistance(Probe.get());
      if (Narrow) CheckDefault(Probe.get());
    }
    // A registered object as the query: never paired with itself.
    CheckQueryPairs(Scene.m_Objects[0].get());
    CheckAabbDistance(Scene.m_Objects[0].get());
    if (Narrow) CheckDefault(nullptr);
  }

  vkr_CFclManagerd m_Ours;
  fcl::NaiveCollisionManagerd m_Naive;
};

}  // namespace vkr_fcl_test
