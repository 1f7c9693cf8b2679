// The Bullet broad phase against brute force: pair sets after every step of
// recorded and random box sequences, ray and box tests, a small world, and
// what it does with bad input and shortage.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "alloc_probe.h"
#include "velkor/bullet/broadphase.h"

namespace {

using PairSet = std::set<std::pair<int, int>>;

// A closed box given by its two corners. Nothing here keeps the corners ordered or finite: the
// tests store NaN and swapped corners on purpose, so code that compares boxes has to ask IsValid
// first.
struct Box {
  btVector3 m_Min, m_Max;
};

// Looks for an axis that separates the boxes; without one they overlap. The comparisons are
// strict, so touching counts: on one axis [0, 1] and [1, 2] overlap, since 1 > 1 is false. A NaN
// bound separates nothing either, which is why callers sort out invalid boxes beforehand.
bool Overlap(const Box& A, const Box& B) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (A.m_Min[Axis] > B.m_Max[Axis] || B.m_Min[Axis] > A.m_Max[Axis]) return false;
  }
  return true;
}

// Equal bounds count as contained, so a body that has not moved since its fat box was set keeps
// that fat box.
bool Contains(const Box& Outer, const Box& Inner) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (Inner.m_Min[Axis] < Outer.m_Min[Axis] || Inner.m_Max[Axis] > Outer.m_Max[Axis])
      return false;
  }
  return true;
}

bool IsValid(const Box& B) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    // Finiteness has to be tested apart from the order, because a comparison with NaN is false and
    // the test below would let it through. Infinite bounds are refused as well; a box of zero size
    // is valid.
    if (!std::isfinite(B.m_Min[Axis]) || !std::isfinite(B.m_Max[Axis])) return false;
    if (B.m_Min[Axis] > B.m_Max[Axis]) return false;
  }
  return true;
}

// One body as the reference sees it: its box, its fat box (its first box
// after creation or after an invalid one; later the box widened by the
// margin whenever the box leaves it) and its filter bits.
struct RefBody {
  Box m_Box;
  Box m_Fat;
  // False until the first valid box, after an invalid one and after Remove. It keeps the body out
  // of the pairs and makes the next valid box the new fat box without a margin.
  bool m_Placed = false;
  // The same defaults as in Driven::Create, so tests that leave out the filter on both sides still
  // compare like with like.
  int m_Group = 1, m_Mask = -1;
};

// The broad phase's pair rule, computed by brute force over all bodies.
class Reference {
 public:
  Reference(float Margin, bool Exact) : m_Margin(Margin), m_Exact(Exact) {}

  // The fat box depends on the boxes given before, so this must get the same sequence of boxes as
  // the broad phase. With margin 0.05 on one axis: [0, 1] is placed with fat box [0, 1]; [0.02,
  // 1.02] leaves it, so the fat box becomes [-0.03, 1.07]; [0.04, 1.04] lies inside that and
  // changes nothing.
  void Move(int Body, const Box& B) {
    if (static_cast<std::size_t>(Body) >= m_Bodies.size()) m_Bodies.resize(Body + 1);
    RefBody& R = m_Bodies[Body];
    R.m_Box = B;
    if (!IsValid(B)) {
      R.m_Placed = false;
      return;
    }
    if (!R.m_Placed) {
      R.m_Fat = B;  // placed anew: no margin
    } else if (!Contains(R.m_Fat, B)) {
      const btVector3 Widen(m_Margin, m_Margin, m_Margin);
      R.m_Fat = {B.m_Min - Widen, B.m_Max + Widen};
    }
    R.m_Placed = true;
  }
  // Grows the list just as Move does, so the two may come in either order for a new body. The body
  // stays out of the pairs until Move places it.
  void SetFilter(int Body, int Group, int Mask) {
    if (static_cast<std::size_t>(Body) >= m_Bodies.size()) m_Bodies.resize(Body + 1);
    m_Bodies[Body].m_Group = Group;
    m_Bodies[Body].m_Mask = Mask;
  }
  // Keeps the slot, so the other body numbers stay valid, and keeps the filter bits too: a body
  // created again under this number needs a new SetFilter unless the old bits are wanted. The body
  // must already be in the list.
  void Remove(int Body) { m_Bodies[Body].m_Placed = false; }

  PairSet FindPairs() const {
    PairSet Pairs;
    for (std::size_t I = 0; I < m_Bodies.size(); ++I) {
      for (std::size_t J = I + 1; J < m_Bodies.size(); ++J) {
        const RefBody &A = m_Bodies[I], &B = m_Bodies[J];
        if (!A.m_Placed || !B.m_Placed) continue;
        // Both directions must agree. In the random test body 10 has group 2 and mask ~2, body 1
        // has group 2 and mask -1: body 1 accepts body 10, but 2 & ~2 is 0, so they make no pair.
        if (!(A.m_Group & B.m_Mask) || !(B.m_Group & A.m_Mask)) continue;
        // In exact mode the margin has no influence on the expected pairs. Otherwise two bodies
        // stay paired while their fat boxes meet, even when the boxes themselves have moved apart.
        if (m_Exact ? Overlap(A.m_Box, B.m_Box) : Overlap(A.m_Fat, B.m_Fat))
          Pairs.emplace(static_cast<int>(I), static_cast<int>(J));
      }
    }
    return Pairs;
  }

 private:
  float m_Margin;
  bool m_Exact;
  std::vector<RefBody> m_Bodies;
};

// The broad phase with its proxies by body number, as the pairs name them.
class Driven {
 public:
  explicit Driven(const vkr_CBulletBroadphaseConfig& Config) : m_Broadphase(Config) {}
  ~Driven() {
    // Runs before the members are destroyed, so the broad phase still exists here. Entries of
    // destroyed bodies are null and are passed on as such, relying on destroyProxy to ignore null.
    for (btBroadphaseProxy* Proxy : m_Proxies) m_Broadphase.destroyProxy(Proxy, nullptr);
  }

  // The body number must be new or destroyed before: the slot is overwritten, and the pointer to a
  // proxy still in it would be lost.
  void Create(int Body, const Box& B, int Group = 1, int Mask = -1) {
    if (static_cast<std::size_t>(Body) >= m_Proxies.size()) m_Proxies.resize(Body + 1, nullptr);
    m_Proxies[Body] = m_Broadphase.createProxy(B.m_Min, B.m_Max, BOX_SHAPE_PROXYTYPE, BodyTag(Body),
                                               Group, Mask, nullptr);
  }
  void Move(int Body, const Box& B) {
    m_Broadphase.setAabb(m_Proxies[Body], B.m_Min, B.m_Max, nullptr);
  }
  void Destroy(int Body) {
    m_Broadphase.destroyProxy(m_Proxies[Body], nullptr);
    // Cleared so that the destructor does not hand the same proxy to destroyProxy a second time.
    m_Proxies[Body] = nullptr;
  }
  /// The cache's pairs after calculateOverlappingPairs, in the cache's order.
  std::vector<std::pair<int, int>> Step() {
    m_Broadphase.calculateOverlappingPairs(nullptr);
    std::vector<std::pair<int, int>> Pairs;
    const btBroadphasePairArray& Array =
        m_Broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int I = 0; I < Array.size(); ++I) {
      const int A = BodyOf(Array[I].m_pProxy0), B = BodyOf(Array[I].m_pProxy1);
      // Which proxy comes first within a pair is evened out here, but the order of the pairs in
      // the list is left alone, since one test compares exactly that order.
      Pairs.emplace_back(std::min(A, B), std::max(A, B));
    }
    return Pairs;
  }
  vkr_CBulletBroadphase& Get() { return m_Broadphase; }
  btBroadphaseProxy* GetProxy(int Body) const { return m_Proxies[Body]; }

  static void* BodyTag(int Body) {
    // One is added so that body 0 gets a tag other than null; BodyOf takes it off again. Body 0 is
    // stored as 1 and read back as 1 - 1 = 0.
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(Body + 1));
  }
  static int BodyOf(const btBroadphaseProxy* Proxy) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(Proxy->m_clientObject)) - 1;
  }

 private:
  vkr_CBulletBroadphase m_Broadphase;
  std::vector<btBroadphaseProxy*> m_Proxies;
};

// For comparisons with Reference::FindPairs, where the cache's order does not matter; a set also
// folds repeated pairs into one.
PairSet AsSet(const std::vector<std::pair<int, int>>& Pairs) {
  return PairSet(Pairs.begin(), Pairs.end());
}

// The centre lies within Reach of the origin on each axis and the half sizes are not negative, so
// the corners come out ordered and the box is valid. It may stick out of that range by up to
// MaxHalf. The mapping from seed to numbers can differ between standard libraries, so compare with
// the reference, not with fixed values.
Box RandomBox(std::mt19937& Rng, float Reach, float MaxHalf) {
  std::uniform_real_distribution<float> Pos(-Reach, Reach), Half(0.0f, MaxHalf);
  const btVector3 Cen(Pos(Rng), Pos(Rng), Pos(Rng));
  const btVector3 Ext(Half(Rng), Half(Rng), Half(Rng));
  return {Cen - Ext, Cen + Ext};
}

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
  // Body 0 is the ground; of the other 40, those divisible by 3 are balls (13) and the rest cubes
  // (27). The casts give both branches of the conditional one common type.
  for (int I = 0; I < 41; ++I) {
    btCollisionShape& Shape = I == 0  ? static_cast<btCollisionShape&>(Ground)
                              : I % 3 ? static_cast<btCollisionShape&>(Cube)
                                      : static_cast<btCollisionShape&>(Ball);
    // Bullet treats mass 0 as a static body, so the ground stays put and needs no inertia.
    const float Mass = I == 0 ? 0.0f : 1.0f;
    btVector3 Inertia(0, 0, 0);
    if (Mass > 0) Shape.calculateLocalInertia(Mass, Inertia);
    // Four columns, two rows in depth and rising layers at a pitch of 0.9. Body 7, before jitter,
    // stands at x = 3 * 0.9 = 2.7, y = 0.5 + 0.9 = 1.4 and z = 0.9. The cubes are 0.8 wide, so
    // jitter of up to 0.3 can make neighbours overlap from the start, which stirs the pile.
    const btVector3 Pos = I == 0 ? btVector3(0, -0.5f, 0)
                                 : btVector3((I % 4) * 0.9f + Jitter(Rng), 0.5f + (I / 4) * 0.9f,
                                             ((I / 2) % 2) * 0.9f + Jitter(Rng));
    const btQuaternion Rot(btVector3(0.3f, 1, 0.2f).normalized(), Jitter(Rng) * 3);
    States.emplace_back(new btDefaultMotionState(btTransform(Rot, Pos)));
    Bodies.emplace_back(new btRigidBody(Mass, States.back().get(), &Shape, Inertia));
    World.addRigidBody(Bodies.back().get());
  }
  // Ends up with Steps + 1 entries, the first taken before any step. Within an entry the index is
  // the body number, because Snapshot walks Bodies in the order they were added.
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
    // With zero substeps Bullet advances by exactly the time given, so one call is one simulation
    // step and one snapshot.
    World.stepSimulation(1.0f / 60.0f, 0);
    Snapshot();
  }
  // Bodies is declared after World and so is destroyed first; without this the world would still
  // point to deleted bodies when its own destructor runs.
  for (auto It = Bodies.rbegin(); It != Bodies.rend(); ++It) World.removeRigidBody(It->get());
  return Record;
}

struct ModeCase {
  // Becomes part of the test's name, so it must be unique in kModes and hold just letters, digits
  // and underscores.
  const char* m_Name;
  float m_Margin;
  bool m_Exact;
};

// CTest names a case by what this prints: its name, the same in every build
// (GoogleTest would print the bytes, the name's address among them).
void PrintTo(const ModeCase& Mode, std::ostream* Out) { *Out << Mode.m_Name; }

// The four combinations of margin or none with exact or fat pairs.
const ModeCase kModes[] = {{"margin", 0.05f, false},
                           {"exact", 0.05f, true},
                           {"exact_no_margin", 0.0f, true},
                           {"fat_no_margin", 0.0f, false}};

// Runs its tests once for each entry of kModes. The configuration made here and the Reference
// built in the test must come from the same parameter, or the two sides follow different rules.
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
  // Static, so the simulation runs once per process and the modes share the record.
  static const std::vector<std::vector<Box>> Record = RecordWorld(100);
  Driven Ours(MakeConfig());
  Reference Ref(GetParam().m_Margin, GetParam().m_Exact);
  for (std::size_t I = 0; I < Record[0].size(); ++I) {
    Ours.Create(static_cast<int>(I), Record[0][I]);
    // The reference has no separate creation: the first valid Move of an unplaced body takes the
    // box without a margin, as a new proxy does.
    Ref.Move(static_cast<int>(I), Record[0][I]);
  }
  for (std::size_t Step = 1; Step < Record.size(); ++Step) {
    for (std::size_t I = 0; I < Record[Step].size(); ++I) {
      Ours.Move(static_cast<int>(I), Record[Step][I]);
      Ref.Move(static_cast<int>(I), Record[Step][I]);
    }
    // Stops at the first difference. Fat boxes carry over from step to step, so later differences
    // would mostly be echoes of this one.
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
      // Groups 1, 2 and 4 in turn, and every fifth body refuses group 2, so the filter has pairs
      // to reject from the first step.
      const int Group = 1 << (I % 3), Mask = I % 5 ? -1 : ~2;
      Ours.Create(I, Boxes[I], Group, Mask);
      Ref.SetFilter(I, Group, Mask);
      Ref.Move(I, Boxes[I]);
    }
    std::uniform_int_distribution<int> Pick(0, 99);
    std::uniform_real_distribution<float> Nudge(-0.04f, 0.04f);
    for (int Step = 1; Step <= 40; ++Step) {
      for (int I = 0; I < kBodies; ++I) {
        // One roll settles what happens to the body in this step. A missing body returns with 30
        // in 100; a living one is destroyed with 3, teleported with 3, given NaN with 2, has its
        // corners swapped with 2, and otherwise is nudged or repaired.
        const int Roll = Pick(Rng);
        if (!Alive[I]) {
          if (Roll < 30) {
            Alive[I] = true;
            Boxes[I] = RandomBox(Rng, 6, 1.2f);
            Ours.Create(I, Boxes[I], 1, -1);
            // The new life starts with group 1 and a full mask, often different from the first
            // ones. The reference still holds the old bits after Remove and has to be told.
            Ref.SetFilter(I, 1, -1);
            Ref.Move(I, Boxes[I]);
          }
          continue;
        }
        // A reference, so an invalid box stays in Boxes and is what later steps start from.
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
          // At most 0.04 per axis, less than the 0.05 margin: a freshly widened fat box absorbs at
          // least one nudge, and several in one direction leave it. Both branches of the fat box
          // rule are used this way.
          const btVector3 Shift(Nudge(Rng), Nudge(Rng), Nudge(Rng));
          B.m_Min += Shift;
          B.m_Max += Shift;
        } else {
          // The stored box is still invalid from an earlier step; shifting it would not mend it,
          // so a new one puts the body back.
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

// ---- order, filters, lifetimes ----

// Two runs with the same calls fill the cache in the same order, though the
// second one's proxies and entries lie elsewhere in memory.
TEST(BulletBroadphase, SameCallsGiveThePairsInTheSameOrderAtOtherAddresses) {
  const auto Run = [](bool Scatter) {
    // Declared outside the block below so that the blocks stay allocated for as long as the
    // proxies live.
    std::vector<void*> Padding;
    std::mt19937 Rng(11);
    std::vector<std::vector<std::pair<int, int>>> Steps;
    {
      Driven Ours(vkr_CBulletBroadphaseConfig{});
      std::vector<Box> Boxes;
      for (int I = 0; I < 80; ++I) {
        // Sizes of 16, 48, 80, 112 and 144 bytes in turn. No random number is drawn for them, so
        // both runs get identical boxes.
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
  // Compares the lists of all 20 steps as they are, without AsSet, since the order is the point.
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
  // Four equal boxes would give six pairs. {0, 2} and {1, 3} have the even sums 2 and 4 and are
  // turned down by the callback.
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
  // Checked before the next Step, so the removal must be the work of destroyProxy itself.
  EXPECT_EQ(Ours.Get().getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  Ours.Create(2, Shared);
  EXPECT_EQ(AsSet(Ours.Step()), (PairSet{{0, 2}}));
  // A second step without changes shows that no late report about body 1 takes the new pair away.
  EXPECT_EQ(AsSet(Ours.Step()), (PairSet{{0, 2}}));
}

TEST(BulletBroadphase, NullProxyIsIgnoredAndEmptyBoundsAreTheZeroBox) {
  vkr_CBulletBroadphase Broadphase;
  // Other than zero, so that getAabb has to write the result for the check to pass.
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
  // Inequalities, because the bounds may be larger than the union of the boxes; they must just not
  // be smaller.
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
    // Now the proxy's own allocation fails as well, and creation answers with null instead of a
    // detached proxy.
    Probe.FailFrom(0, vkr_CTestAllocProbe::kForever);
    EXPECT_EQ(Broadphase.createProxy(Min, Max, 0, nullptr, 1, -1, nullptr), nullptr);
    Probe.Heal();
  }
  Broadphase.calculateOverlappingPairs(nullptr);
  // A and B have the same box and open filters, so the missing pair can only come from B being
  // detached.
  EXPECT_EQ(Broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  // The box is unchanged: the call itself is what lets B join, not a movement.
  Broadphase.setAabb(B, Min, Max, nullptr);
  Broadphase.calculateOverlappingPairs(nullptr);
  EXPECT_EQ(Broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 1);
  // B is counted, while the creation that returned null left nothing behind.
  EXPECT_EQ(Broadphase.GetProxyCnt(), 2u);
  Broadphase.destroyProxy(A, nullptr);
  Broadphase.destroyProxy(B, nullptr);
}

// ---- ray and box tests ----

struct RayCollector : btBroadphaseRayCallback {
  std::vector<int> m_Found;
  bool process(const btBroadphaseProxy* Proxy) override {
    // Keeps repeats, so that CheckRay can tell when a proxy is reported twice.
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
  // Lo and Hi bound the stretch of the ray, as distances from From, that lies inside the slabs
  // looked at so far. Each axis narrows it, and the ray misses once it is empty.
  double Lo = 0, Hi = Limit;
  for (int Axis = 0; Axis < 3; ++Axis) {
    const double Min = B.m_Min[Axis] - Grow, Max = B.m_Max[Axis] + Grow;
    // Shrinking can turn a very thin box inside out. It then counts as missed, so CheckRay does
    // not demand that it be reported.
    if (Min > Max) return false;
    // Parallel to this slab: dividing would give infinity or NaN, so the start point decides. With
    // a zero Dir this holds on all three axes and the test becomes one of a point in a box.
    if (Dir[Axis] == 0) {
      if (From[Axis] < Min || From[Axis] > Max) return false;
      continue;
    }
    double T1 = (Min - From[Axis]) / Dir[Axis], T2 = (Max - From[Axis]) / Dir[Axis];
    // A negative direction meets the far side first. From 5 with direction -1 against [2, 3] gives
    // T1 = 3 and T2 = 2, swapped to the stretch from 2 to 3.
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
    // Sweeping a shape that reaches from Lo to Hi around the ray is the same as casting a bare ray
    // at a box grown by that shape, mirrored. With Lo = -0.5 and Hi = 0.5 the box [2, 3] becomes
    // [1.5, 3.5].
    const Box Widened{Boxes[I].m_Min - Hi, Boxes[I].m_Max - Lo};
    const bool Reported = Unique.count(static_cast<int>(I)) > 0;
    // Between the shrunk and the grown box either answer is accepted, because the rounding of a
    // ray that grazes a side may differ between the two computations.
    if (RayHits(From, Dir, Limit, Widened, -1e-4)) {
      EXPECT_TRUE(Reported) << "missed " << I;
    }
    if (Reported) {
      EXPECT_TRUE(RayHits(From, Dir, Limit, Widened, 1e-4)) << "extra " << I;
    }
  }
}

// Holds 300 proxies whose body numbers are their indices in m_Boxes. GoogleTest builds a new
// fixture for each test, so each one starts from the same seed and the same boxes.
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
  // Reaches beyond the boxes, whose centres lie within 20, so some rays start or end outside the
  // crowd.
  std::uniform_real_distribution<float> Pos(-25, 25), Cast(0, 1);
  for (int Ray = 0; Ray < 200; ++Ray) {
    const btVector3 From(Pos(m_Rng), Pos(m_Rng), Pos(m_Rng));
    btVector3 To(Pos(m_Rng), Pos(m_Rng), Pos(m_Rng));
    if (Ray % 10 == 1) To = From;                                // a point
    if (Ray % 10 == 2) To.setValue(From.x(), From.y(), To.z());  // along an axis
    // Every third ray is a cast shape's sweep, every fourth stops early.
    const btVector3 Half(Cast(m_Rng), Cast(m_Rng), Cast(m_Rng));
    // The cases combine: ray 12 runs along an axis, is swept and stops halfway, since 12 % 10 is 2
    // and both 12 % 3 and 12 % 4 are 0.
    const btVector3 Lo = Ray % 3 ? btVector3(0, 0, 0) : -Half;
    const btVector3 Hi = Ray % 3 ? btVector3(0, 0, 0) : Half;
    const btVector3 Delta = To - From;
    const double Length = Delta.length();
    // A point ray has length zero; the zero direction avoids the division and sends RayHits down
    // its parallel branch.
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
      // Overlap alone would not do for the inverted query: on one axis, corners 3 and 2 against
      // [1, 4] pass both of its comparisons.
      if (IsValid(Q) && Overlap(m_Boxes[I], Q)) Expected.push_back(static_cast<int>(I));
    }
    // The order of the reports is left open, while Expected is ascending. Comparing the lists also
    // catches a proxy reported twice.
    std::sort(Callback.m_Found.begin(), Callback.m_Found.end());
    EXPECT_EQ(Callback.m_Found, Expected) << "query " << Query;
  }
}

TEST_F(BulletBroadphaseQueries, QueriesSeeMovedAndInvalidBoxesAtOnce) {
  const Box Far{btVector3(100, 100, 100), btVector3(101, 101, 101)};
  m_Ours.Move(0, Far);
  Box Invalid = m_Boxes[1];
  Invalid.m_Max.setY(NAN);
  // No Step follows the two moves, so the query has to reflect them without a pair update in
  // between.
  m_Ours.Move(1, Invalid);
  AabbCollector Callback;
  m_Ours.Get().aabbTest(btVector3(-1000, -1000, -1000), btVector3(1000, 1000, 1000), Callback);
  std::sort(Callback.m_Found.begin(), Callback.m_Found.end());
  // Just body 1 may be missing, which leaves 299; after sorting, body 0, found at its far place,
  // is followed directly by body 2.
  ASSERT_EQ(Callback.m_Found.size(), m_Boxes.size() - 1);
  EXPECT_EQ(Callback.m_Found[0], 0);
  EXPECT_EQ(Callback.m_Found[1], 2);
}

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
    // Four layers of three by three cubes, 0.05 apart sideways and 0.1 apart in height. Cube 14
    // stands at x = 1.05, y = 0.6 + 1.1 = 1.7 and z = 1.05.
    const btVector3 Pos = I ? btVector3(((I - 1) % 3) * 1.05f, 0.6f + ((I - 1) / 9) * 1.1f,
                                        (((I - 1) / 3) % 3) * 1.05f)
                            : btVector3(0, -0.5f, 0);
    States.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), Pos)));
    Bodies.emplace_back(new btRigidBody(Mass, States.back().get(), I ? &Cube : &Ground, Inertia));
    World.addRigidBody(Bodies.back().get());
  }
  // Has to match the margin and pair mode of the default configuration, with which the broad phase
  // above is built.
  Reference Ref(0.05f, false);
  for (std::size_t I = 0; I < Bodies.size(); ++I) {
    Box B;
    // The creation boxes must be read before the first step, because they become the fat boxes
    // without a margin.
    Broadphase.getAabb(Bodies[I]->getBroadphaseHandle(), B.m_Min, B.m_Max);
    Ref.Move(static_cast<int>(I), B);
    // The world chooses the groups and masks when a body is added, so they are read back from the
    // proxy.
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
      // Here the client object is the collision object, not a tag from Driven. Its world index
      // equals its place in Bodies, since bodies are added in order and none is removed during the
      // steps.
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
  // Unit cubes on a ground whose top is at 0 have centres at 0.5, 1.5, 2.5 and 3.5. The top layer
  // started at 0.6 + 3 * 1.1 = 3.9, so it must have come down without the stack collapsing.
  EXPECT_NEAR(Top, 3.5f, 0.1f);  // four layers resting on each other
  EXPECT_LT(Speed, 0.2f);
  // Needed before Bodies is destroyed, which happens ahead of World, and it lets the checks below
  // see the cache and the proxies gone.
  for (auto It = Bodies.rbegin(); It != Bodies.rend(); ++It) World.removeRigidBody(It->get());
  EXPECT_EQ(Broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  EXPECT_EQ(Broadphase.GetProxyCnt(), 0u);
}

}  // namespace
