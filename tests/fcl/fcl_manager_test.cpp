// The FCL collision manager against FCL's NaiveCollisionManager on random
// scenes of boxes, spheres, cylinders and meshes at several scales, far from
// the origin too, with moves, stops, registration changes and other managers.
#include <fcl/broadphase/broadphase_SaP.h>
#include <fcl/broadphase/broadphase_bruteforce.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/broadphase/broadphase_dynamic_AABB_tree_array.h>
#include <fcl/broadphase/broadphase_interval_tree.h>
#include <fcl/broadphase/default_broadphase_callbacks.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/halfspace.h>
#include <fcl/geometry/shape/sphere.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alloc_probe.h"
#include "velkor/fcl/manager.h"

namespace {

using Obj = fcl::CollisionObjectd;
using Pair = std::pair<const Obj*, const Obj*>;
using PairList = std::vector<Pair>;

// ---- scenes ----

std::shared_ptr<fcl::CollisionGeometryd> MakeMesh(std::mt19937& Rng, double Size) {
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

std::shared_ptr<fcl::CollisionGeometryd> MakeShape(std::mt19937& Rng, double Size) {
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

fcl::Transform3d RandomPose(std::mt19937& Rng, double Extent, const fcl::Vector3d& Offset) {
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

bool RecordPair(Obj* A, Obj* B, void* Data) {
  auto& Record = *static_cast<vkr_CTestRecord*>(Data);
  Record.m_Pairs.emplace_back(A, B);
  return Record.m_Pairs.size() >= Record.m_StopAfter;
}

/// Distance by the AABBs alone: cheap and exact, so every manager must reach
/// the same minimum bit for bit.
bool RecordAabbDistance(Obj* A, Obj* B, void* Data, double& Dist) {
  auto& Record = *static_cast<vkr_CTestRecord*>(Data);
  Record.m_Pairs.emplace_back(A, B);
  Dist = std::min(Dist, A->getAABB().distance(B->getAABB()));
  return Record.m_Pairs.size() >= Record.m_StopAfter;
}

double MinDistance(const PairList& Pairs) {
  double Min = std::numeric_limits<double>::max();
  for (const Pair& P : Pairs) Min = std::min(Min, P.first->getAABB().distance(P.second->getAABB()));
  return Min;
}

/// The least AABB distance between an object of A and another of B.
double BruteMinDistance(const std::vector<Obj*>& A, const std::vector<Obj*>& B) {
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
bool RecordKeepingDistance(Obj* A, Obj* B, void* Data, double&) { return RecordPair(A, B, Data); }

PairList Sorted(PairList Pairs) {
  std::sort(Pairs.begin(), Pairs.end());
  return Pairs;
}

bool Overlap(const Pair& P) { return P.first->getAABB().overlap(P.second->getAABB()); }

/// What the naive manager hands over that no manager of ours may: pairs of an
/// object with itself, and, in collide(obj), objects whose AABB is clear.
PairList Expected(PairList Naive) {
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

vkr_CTestContacts CollideDefault(fcl::BroadPhaseCollisionManagerd& Manager, Obj* Query,
                                 fcl::BroadPhaseCollisionManagerd* Other, std::size_t MaxContacts) {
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

double DistanceDefault(fcl::BroadPhaseCollisionManagerd& Manager, Obj* Query,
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

// ---- the callback contract ----

TEST(FclManager, StopsAtOnceWhenTheCallbackSaysSo) {
  vkr_CTestScene Scene(300, 1.0, {0, 0, 0}, 3);
  vkr_CTestPair Managers(Scene.List());
  vkr_CTestRecord All;
  Managers.m_Ours.collide(&All, RecordPair);
  ASSERT_GT(All.m_Pairs.size(), 5u);
  for (std::size_t Stop : {std::size_t{1}, std::size_t{2}, All.m_Pairs.size() - 1}) {
    vkr_CTestRecord Self;
    Self.m_StopAfter = Stop;
    Managers.m_Ours.collide(&Self, RecordPair);
    EXPECT_EQ(Self.m_Pairs.size(), Stop);
    vkr_CTestRecord Dist;
    Dist.m_StopAfter = Stop;
    Managers.m_Ours.distance(&Dist, RecordKeepingDistance);
    EXPECT_EQ(Dist.m_Pairs.size(), Stop);
  }
  vkr_CFclManagerd Other;
  Other.registerObjects(Scene.List());
  vkr_CTestRecord Between;
  Between.m_StopAfter = 1;
  Managers.m_Ours.collide(&Other, &Between, RecordPair);
  EXPECT_EQ(Between.m_Pairs.size(), 1u);
  auto Big = std::make_unique<Obj>(std::make_shared<fcl::Boxd>(1e3, 1e3, 1e3));
  Big->computeAABB();
  vkr_CTestRecord One;
  One.m_StopAfter = 3;
  Managers.m_Ours.collide(Big.get(), &One, RecordPair);
  EXPECT_EQ(One.m_Pairs.size(), 3u);
}

/// Records the pairs and sets the minimum distance to a fixed value at every
/// call: after the first pair, exactly those nearer than it must come.
struct vkr_CTestFixedDistance {
  vkr_CTestRecord m_Record;
  double m_Dist;
};

bool RecordFixedDistance(Obj* A, Obj* B, void* Data, double& Dist) {
  auto& Fixed = *static_cast<vkr_CTestFixedDistance*>(Data);
  Dist = Fixed.m_Dist;
  return RecordPair(A, B, &Fixed.m_Record);
}

// A minimum that the callback sets above the touching objects' distance of
// zero: those nearer than it come after the touching ones, each object once,
// none missed, also for a query far from every object and for one registered.
TEST(FclManager, DistanceHandsEveryNearerObjectOnce) {
  vkr_CTestScene Scene(300, 1.0, {0, 0, 0}, 11);
  vkr_CFclManagerd Manager;
  Manager.registerObjects(Scene.List());
  Manager.setup();
  std::vector<std::unique_ptr<Obj>> Probes;
  for (int I = 0; I < 6; ++I) Probes.push_back(Scene.MakeProbe());
  Probes.push_back(std::make_unique<Obj>(std::make_shared<fcl::Sphered>(0.5),
                                         fcl::Transform3d(fcl::Translation3d(1e3, 0, 0))));
  Probes.back()->computeAABB();
  std::vector<Obj*> Queries{Scene.m_Objects[0].get()};
  for (const auto& Probe : Probes) Queries.push_back(Probe.get());
  for (Obj* Query : Queries) {
    for (const double Dist : {0.0, 0.5, 3.0, 2e3}) {
      vkr_CTestFixedDistance Fixed{{}, Dist};
      Manager.distance(Query, &Fixed, RecordFixedDistance);
      const PairList& Got = Fixed.m_Record.m_Pairs;
      ASSERT_FALSE(Got.empty());
      std::set<const Obj*> Seen;
      for (const Pair& P : Got) {
        EXPECT_EQ(P.first, Query);
        EXPECT_NE(P.second, Query);
        EXPECT_TRUE(Seen.insert(P.second).second) << "an object twice";
      }
      for (const auto& Object : Scene.m_Objects) {
        if (Object.get() == Query || Object.get() == Got.front().second) continue;
        EXPECT_EQ(Seen.count(Object.get()) == 1,
                  Object->getAABB().distance(Query->getAABB()) < Dist)
            << "distance " << Dist;
      }
    }
  }
}

// Half the objects unregistered, then registered again: the pairs follow.
TEST(FclManager, UnregisterAndRegisterAgain) {
  vkr_CTestScene Scene(300, 1.0, {0, 0, 0}, 5);
  vkr_CTestPair Managers(Scene.List());
  for (std::size_t I = 0; I < Scene.m_Objects.size(); I += 2) {
    Managers.m_Ours.unregisterObject(Scene.m_Objects[I].get());
    Managers.m_Naive.unregisterObject(Scene.m_Objects[I].get());
  }
  Managers.m_Ours.unregisterObject(Scene.m_Objects[0].get());  // not registered: nothing
  EXPECT_EQ(Managers.m_Ours.size(), Managers.m_Naive.size());
  Managers.CheckAll(Scene, true);
  for (std::size_t I = 0; I < Scene.m_Objects.size(); I += 2) {
    Managers.m_Ours.registerObject(Scene.m_Objects[I].get());
    Managers.m_Naive.registerObject(Scene.m_Objects[I].get());
  }
  Managers.m_Ours.registerObject(Scene.m_Objects[0].get());  // registered: nothing
  EXPECT_EQ(Managers.m_Ours.size(), Scene.m_Objects.size());
  Managers.CheckAll(Scene, true);
  std::vector<Obj*> Listed;
  Managers.m_Ours.getObjects(Listed);
  std::vector<Obj*> All = Scene.List();
  std::sort(Listed.begin(), Listed.end());
  std::sort(All.begin(), All.end());
  EXPECT_EQ(Listed, All);
  Managers.m_Ours.clear();
  EXPECT_TRUE(Managers.m_Ours.empty());
}

// An empty manager calls nothing, alone, queried or against another.
TEST(FclManager, EmptyCallsNothing) {
  vkr_CTestScene Scene(50, 1.0, {0, 0, 0}, 9);
  vkr_CFclManagerd Empty, Full;
  Full.registerObjects(Scene.List());
  auto Probe = Scene.MakeProbe();
  vkr_CTestRecord Record;
  Empty.collide(&Record, RecordPair);
  Empty.distance(&Record, RecordAabbDistance);
  Empty.collide(Probe.get(), &Record, RecordPair);
  Empty.distance(Probe.get(), &Record, RecordAabbDistance);
  Empty.collide(&Full, &Record, RecordPair);
  Empty.distance(&Full, &Record, RecordAabbDistance);
  Full.collide(&Empty, &Record, RecordPair);
  Full.distance(&Empty, &Record, RecordAabbDistance);
  EXPECT_TRUE(Record.m_Pairs.empty());
  EXPECT_TRUE(Empty.empty());
  EXPECT_EQ(Empty.size(), 0u);
}

// ---- other managers ----

std::unique_ptr<fcl::BroadPhaseCollisionManagerd> MakeManager(const std::string& Kind) {
  if (Kind == "ours") return std::make_unique<vkr_CFclManagerd>();
  if (Kind == "naive") return std::make_unique<fcl::NaiveCollisionManagerd>();
  if (Kind == "dynamic_tree") return std::make_unique<fcl::DynamicAABBTreeCollisionManagerd>();
  if (Kind == "dynamic_tree_array")
    return std::make_unique<fcl::DynamicAABBTreeCollisionManager_Arrayd>();
  if (Kind == "sap") return std::make_unique<fcl::SaPCollisionManagerd>();
  return std::make_unique<fcl::IntervalTreeCollisionManagerd>();
}

class FclOtherManagers : public testing::TestWithParam<const char*> {};

// Ours against another manager: the naive manager's pairs between the two
// sets, this manager's object first, both sizes either way round; and the
// distance between them.
TEST_P(FclOtherManagers, MatchNaiveBetween) {
  vkr_CTestScene Scene(400, 1.0, {0, 0, 0}, 13);
  std::vector<Obj*> Many, Few;
  for (std::size_t I = 0; I < Scene.m_Objects.size(); ++I)
    (I % 4 ? Many : Few).push_back(Scene.m_Objects[I].get());
  Few.push_back(Many[0]);  // one object in both: never paired with itself
  for (const bool OursFew : {false, true}) {
    vkr_CFclManagerd Ours;
    auto Other = MakeManager(GetParam());
    fcl::NaiveCollisionManagerd NaiveOurs, NaiveOther;
    Ours.registerObjects(OursFew ? Few : Many);
    NaiveOurs.registerObjects(OursFew ? Few : Many);
    Other->registerObjects(OursFew ? Many : Few);
    NaiveOther.registerObjects(OursFew ? Many : Few);
    Other->setup();
    vkr_CTestRecord Got, Want;
    Ours.collide(Other.get(), &Got, RecordPair);
    NaiveOurs.collide(&NaiveOther, &Want, RecordPair);
    EXPECT_EQ(Sorted(Got.m_Pairs), Expected(Want.m_Pairs));
    const vkr_CTestContacts OursContacts = CollideDefault(Ours, nullptr, Other.get(), 1000000);
    const vkr_CTestContacts NaiveContacts =
        CollideDefault(NaiveOurs, nullptr, &NaiveOther, 1000000);
    std::vector<std::pair<const void*, const void*>> WantContacts = NaiveContacts.m_Pairs;
    WantContacts.erase(std::remove_if(WantContacts.begin(), WantContacts.end(),
                                      [](const auto& C) { return C.first == C.second; }),
                       WantContacts.end());
    EXPECT_EQ(OursContacts.m_Pairs, WantContacts);
    vkr_CTestRecord GotDist;
    Ours.distance(Other.get(), &GotDist, RecordAabbDistance);
    for (const Pair& P : GotDist.m_Pairs) ASSERT_NE(P.first, P.second);
    EXPECT_EQ(MinDistance(GotDist.m_Pairs), BruteMinDistance(Many, Few));
  }
}

INSTANTIATE_TEST_SUITE_P(, FclOtherManagers,
                         testing::Values("ours", "naive", "dynamic_tree", "dynamic_tree_array",
                                         "sap", "interval_tree"));

// Passing the manager itself is self collision.
TEST(FclManager, ItselfAsOtherIsSelfCollision) {
  vkr_CTestScene Scene(200, 1.0, {0, 0, 0}, 17);
  vkr_CFclManagerd Ours;
  Ours.registerObjects(Scene.List());
  vkr_CTestRecord Self, AsOther;
  Ours.collide(&Self, RecordPair);
  Ours.collide(&Ours, &AsOther, RecordPair);
  EXPECT_EQ(Self.m_Pairs, AsOther.m_Pairs);
}

// ---- boxes that are not finite float boxes ----

/// An object whose AABB holds the empty box, minimum above maximum.
class vkr_CTestUnsetBox : public Obj {
 public:
  vkr_CTestUnsetBox() : Obj(std::make_shared<fcl::Sphered>(1.0)) { aabb = fcl::AABBd(); }
};

// A halfspace's infinite box, a box beyond the float range, a NaN box and the
// empty box of an object whose AABB was never computed get the naive
// manager's pairs, kept aside from the space.
TEST(FclManager, NonFiniteBoxesGetFclsAnswers) {
  vkr_CTestScene Scene(200, 1.0, {0, 0, 0}, 19);
  std::vector<std::unique_ptr<Obj>> Odd;
  Odd.push_back(std::make_unique<Obj>(
      std::make_shared<fcl::Halfspaced>(fcl::Vector3d(0.3, 0.4, 0.5).normalized(), 0.0)));
  fcl::Transform3d Beyond = fcl::Transform3d::Identity();
  Beyond.translation().x() = 1e39;
  Odd.push_back(std::make_unique<Obj>(std::make_shared<fcl::Sphered>(1.0), Beyond));
  fcl::Transform3d Bad = fcl::Transform3d::Identity();
  Bad.translation().x() = std::nan("");
  Odd.push_back(std::make_unique<Obj>(std::make_shared<fcl::Sphered>(1.0), Bad));
  for (auto& O : Odd) O->computeAABB();
  Odd.push_back(std::make_unique<vkr_CTestUnsetBox>());
  std::vector<Obj*> Objects = Scene.List();
  for (auto& O : Odd) Objects.push_back(O.get());
  vkr_CTestPair Managers(Objects);
  EXPECT_EQ(Managers.m_Ours.CountUnplaced(), Odd.size());
  Managers.CheckSelfPairs();
  for (auto& O : Odd) {
    Managers.CheckQueryPairs(O.get());
    Managers.CheckAabbDistance(O.get());
  }
  Managers.CheckAabbDistance(nullptr);
  auto Probe = Scene.MakeProbe();
  Managers.CheckQueryPairs(Probe.get());
  // Moved into the float range, the far sphere enters the space.
  Odd[1]->setTransform(fcl::Transform3d::Identity());
  Odd[1]->computeAABB();
  Managers.m_Ours.update(Odd[1].get());
  EXPECT_EQ(Managers.m_Ours.CountUnplaced(), Odd.size() - 1);
  Managers.CheckSelfPairs();
}

// ---- memory ----

// The space's entries and the slots come from the engine's hooks; when they
// run dry, objects are kept aside and still found.
TEST(FclManager, ObjectsStayFoundWhenMemoryRunsOut) {
  vkr_CTestScene Scene(100, 1.0, {0, 0, 0}, 23);
  std::vector<Obj*> Objects = Scene.List();
  vkr_CTestAllocProbe Probe;
  {
    vkr_CFclManagerd Ours;
    Ours.registerObjects({Objects.begin(), Objects.begin() + 50});
    std::size_t Refused = 0;
    for (auto It = Objects.begin() + 50; It != Objects.end(); ++It) {
      // Every other object gets its slot and no entry; the rest get nothing.
      Probe.FailFrom((It - Objects.begin()) % 2, vkr_CTestAllocProbe::kForever);
      try {
        Ours.registerObject(*It);
      } catch (const std::bad_alloc&) {
        ++Refused;  // the slot itself could not be made
      }
    }
    Probe.Heal();
    EXPECT_EQ(Ours.size() + Refused, Objects.size());
    EXPECT_GT(Refused, 0u);
    EXPECT_GT(Ours.CountUnplaced(), 0u);
    fcl::NaiveCollisionManagerd Naive;
    std::vector<Obj*> Listed;
    Ours.getObjects(Listed);
    Naive.registerObjects(Listed);
    vkr_CTestRecord Got, Want;
    Ours.collide(&Got, RecordPair);
    Naive.collide(&Want, RecordPair);
    EXPECT_EQ(Sorted(Got.m_Pairs), Expected(Want.m_Pairs));
    // With memory back, an update places them in the space.
    Ours.update();
    EXPECT_EQ(Ours.CountUnplaced(), 0u);
    vkr_CTestRecord Again;
    Ours.collide(&Again, RecordPair);
    EXPECT_EQ(Sorted(Again.m_Pairs), Expected(Want.m_Pairs));
  }
  EXPECT_EQ(Probe.GetOutstanding(), 0u);
}

// Once the manager holds its objects, a query of one object allocates nothing.
TEST(FclManager, OneObjectQueryAllocatesNothing) {
  vkr_CTestScene Scene(2000, 1.0, {0, 0, 0}, 29);
  vkr_CFclManagerd Ours;
  Ours.registerObjects(Scene.List());
  auto Query = Scene.MakeProbe();
  auto Count = [](Obj*, Obj*, void* Data) {
    ++*static_cast<int*>(Data);
    return false;
  };
  auto Near = [](Obj* A, Obj* B, void*, double& Dist) {
    Dist = std::min(Dist, A->getAABB().distance(B->getAABB()));
    return false;
  };
  int Calls = 0;
  Ours.collide(Query.get(), &Calls, Count);
  vkr_CTestAllocProbe Probe;
  const std::size_t Before = Probe.GetRequestCount();
  for (int I = 0; I < 10; ++I) {
    Ours.collide(Query.get(), &Calls, Count);
    Ours.distance(Query.get(), &Calls, Near);
  }
  EXPECT_EQ(Probe.GetRequestCount(), Before);
}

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
