// The broad-phase benchmark's checks (broadphase_checks.h).
#include "broadphase_checks.h"

#include <BulletCollision/BroadphaseCollision/btAxisSweep3.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "pair_rules.h"
#include "physics_scenes.h"
#include "timed_broadphase.h"
#include "velkor/bullet/broadphase.h"
#include "velkor/sys/alloc.h"

namespace {

// Steps a small scene with btDbvtBroadphase and keeps every body's box at
// creation and after each step, and the pair counts btDbvtBroadphase held.
vkr_CBenchRecordedScene RecordScene(const std::string& Scene, std::vector<int>& DbvtPairCnts) {
  vkr_CBenchRecordedScene Record;
  btDbvtBroadphase Dbvt;
  // The world steps through this wrapper rather than through Dbvt directly, which is what makes
  // every body's current box readable after each step.
  vkr_CBenchTimedBroadphase Timed(Dbvt);
  vkr_CBenchPhysicsWorld World(Scene, CheckScale(Scene), Timed);
  const btCollisionObjectArray& Objects = World.GetWorld().getCollisionObjectArray();
  for (int I = 0; I < Objects.size(); ++I) {
    const btCollisionObject* Object = Objects[I];
    Record.m_Groups.push_back(Object->getBroadphaseHandle()->m_collisionFilterGroup);
    Record.m_Masks.push_back(Object->getBroadphaseHandle()->m_collisionFilterMask);
  }
  // Entry 0 holds the boxes at creation, so the boxes after step S are at index S and the lists
  // end up with kCheckSteps + 1 entries. Replay and CheckScene rely on this numbering.
  Record.m_Mins.push_back(Timed.GetMins());
  Record.m_Maxs.push_back(Timed.GetMaxs());
  for (int Step = 0; Step < kCheckSteps; ++Step) {
    World.Step();
    Record.m_Mins.push_back(Timed.GetMins());
    Record.m_Maxs.push_back(Timed.GetMaxs());
    DbvtPairCnts.push_back(Dbvt.getOverlappingPairCache()->getNumOverlappingPairs());
  }
  return Record;
}

// Replays a record through a broad phase, handing the pairs it holds after
// every step (as body indices, in the cache's order) to Check. With Scatter,
// an allocation of varying size comes before each proxy, so that proxies and
// entries lie elsewhere than in a plain replay.
template <class Check>
void Replay(btBroadphaseInterface& Broadphase, const vkr_CBenchRecordedScene& Record, bool Scatter,
            const Check& CheckStep) {
  std::vector<btBroadphaseProxy*> Proxies;
  std::vector<void*> Padding;
  // Pairs are handed on as body indices because proxy addresses differ from one replay to the
  // next; indices make the lists of two replays comparable.
  std::map<const btBroadphaseProxy*, int> Index;
  for (std::size_t I = 0; I < Record.m_Groups.size(); ++I) {
    // The sizes run 16, 64, 112 and so on up to 304 bytes and then start again at 16. The blocks
    // are kept until the end of the replay, so that the allocator can't reuse their space for
    // later proxies or entries.
    if (Scatter) Padding.push_back(vkr_SysNewFunc(16 + 48 * (I % 7)));
    Proxies.push_back(Broadphase.createProxy(Record.m_Mins[0][I], Record.m_Maxs[0][I],
                                             BOX_SHAPE_PROXYTYPE, nullptr, Record.m_Groups[I],
                                             Record.m_Masks[I], nullptr));
    Index[Proxies.back()] = static_cast<int>(I);
  }
  vkr_CBenchPairList Pairs;
  // Starts at 1, since entry 0 was used to create the proxies. CheckStep therefore gets step
  // numbers from 1 on.
  for (std::size_t Step = 1; Step < Record.m_Mins.size(); ++Step) {
    for (std::size_t I = 0; I < Proxies.size(); ++I)
      Broadphase.setAabb(Proxies[I], Record.m_Mins[Step][I], Record.m_Maxs[Step][I], nullptr);
    Broadphase.calculateOverlappingPairs(nullptr);
    Pairs.clear();
    const btBroadphasePairArray& Array =
        Broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int I = 0; I < Array.size(); ++I)
      Pairs.emplace_back(Index[Array[I].m_pProxy0], Index[Array[I].m_pProxy1]);
    // Pairs is cleared and refilled at the next step, so a callback that wants to keep the list
    // must copy it.
    CheckStep(static_cast<int>(Step), Pairs);
  }
  for (btBroadphaseProxy* Proxy : Proxies) Broadphase.destroyProxy(Proxy, nullptr);
  for (void* Block : Padding) vkr_SysDeleteFunc(Block);
}

// Puts the smaller index first in each pair and then sorts, so that only the set of pairs matters:
// (7,2), (1,9) becomes (1,9), (2,7). Duplicates are kept, so a pair held twice still shows up as a
// difference from a list that has it once.
vkr_CBenchPairList Sorted(const vkr_CBenchPairList& Pairs) {
  vkr_CBenchPairList Out;
  for (const auto& Pair : Pairs)
    Out.emplace_back(std::min(Pair.first, Pair.second), std::max(Pair.first, Pair.second));
  std::sort(Out.begin(), Out.end());
  return Out;
}

}  // namespace

// A broad phase by its name in the tables, for a scene of ProxyCnt bodies.
std::unique_ptr<btBroadphaseInterface> MakeBroadphase(const std::string& Name,
                                                      const std::string& Scene, int ProxyCnt) {
  if (Name == "dbvt") return std::make_unique<btDbvtBroadphase>();
  // Neither the scene nor ProxyCnt is used for these two, which is why the checks can pass a count
  // of 0.
  if (Name == "margin" || Name == "exact") {
    vkr_CBulletBroadphaseConfig Config;
    Config.m_Margin = kDbvtMargin;
    Config.m_ExactPairs = Name == "exact";
    return std::make_unique<vkr_CBulletBroadphase>(Config);
  }
  // The sweeps store their coordinates quantized to fixed world bounds, so they need the scene's
  // bounds up front, unlike the other broad phases.
  btVector3 Min, Max;
  vkr_CBenchPhysicsWorld::GetSceneBounds(Min, Max, Scene);
  // The 16-bit sweep holds at most 32,767 proxies; larger scenes take the 32-bit one.
  if (ProxyCnt < 32000)
    return std::make_unique<btAxisSweep3>(Min, Max, static_cast<unsigned short>(ProxyCnt + 1),
                                          nullptr, true);
  // The null pointer lets the sweep create its own pair cache. The last argument turns off its
  // additional tree for ray tests, which would otherwise be updated with every box and add to the
  // measured time.
  return std::make_unique<bt32BitAxisSweep3>(Min, Max, ProxyCnt + 1, nullptr, true);
}

vkr_CBenchCheckResult CheckScene(const std::string& Scene) {
  vkr_CBenchCheckResult Result;
  std::vector<int> DbvtPairCnts;
  const vkr_CBenchRecordedScene Record = RecordScene(Scene, DbvtPairCnts);

  // Two models of the enlarged boxes, which differ only in the last flag: Fat gives the pairs
  // expected of the space's broad phase, DbvtRule those of Bullet's. Both carry their boxes from
  // step to step, so they must be moved at every step and in order.
  vkr_CBenchFatBoxes Fat(Record.m_Mins[0], Record.m_Maxs[0], kDbvtMargin, false);
  vkr_CBenchFatBoxes DbvtRule(Record.m_Mins[0], Record.m_Maxs[0], kDbvtMargin, true);
  std::vector<vkr_CBenchPairList> MarginPairs;
  {
    auto Ours = MakeBroadphase("margin", Scene, 0);
    vkr_CBenchPairList Expected, DbvtExpected;
    Replay(*Ours, Record, false, [&](int Step, const vkr_CBenchPairList& Pairs) {
      Fat.Move(Record.m_Mins[Step], Record.m_Maxs[Step]);
      vkr_BenchFindPairs(Expected, Fat.GetMins(), Fat.GetMaxs(), Record.m_Groups, Record.m_Masks);
      // The order of the cache is ignored here; only a missing, extra or repeated pair fails the
      // step.
      if (Sorted(Pairs) != Expected) ++Result.m_FailedSteps;
      DbvtRule.Move(Record.m_Mins[Step], Record.m_Maxs[Step]);
      vkr_BenchFindPairs(DbvtExpected, DbvtRule.GetMins(), DbvtRule.GetMaxs(), Record.m_Groups,
                         Record.m_Masks);
      if (DbvtExpected != Expected) ++Result.m_TeleportSteps;
      // Kept unsorted, in the cache's own order, for the replay at other addresses at the end of
      // this function.
      MarginPairs.push_back(Pairs);
      Result.m_PairSum += static_cast<long long>(Pairs.size());
    });
  }
  {
    // btDbvtBroadphase removes pairs lazily, a share of its cache per step,
    // so its cache holds the rule's pairs and some that have ended.
    vkr_CBenchFatBoxes DbvtFat(Record.m_Mins[0], Record.m_Maxs[0], kDbvtMargin, true);
    btDbvtBroadphase Dbvt;
    vkr_CBenchPairList Expected;
    Replay(Dbvt, Record, false, [&](int Step, const vkr_CBenchPairList& Pairs) {
      DbvtFat.Move(Record.m_Mins[Step], Record.m_Maxs[Step]);
      vkr_BenchFindPairs(Expected, DbvtFat.GetMins(), DbvtFat.GetMaxs(), Record.m_Groups,
                         Record.m_Masks);
      const vkr_CBenchPairList Have = Sorted(Pairs);
      // A one-way test, for which both lists must be sorted. A cache of (0,1), (1,2), (2,3) passes
      // against a rule of (0,1), (2,3), but fails once (2,3) is missing from it.
      if (!std::includes(Have.begin(), Have.end(), Expected.begin(), Expected.end()))
        ++Result.m_DbvtMissing;
      Result.m_DbvtPairSum += static_cast<long long>(Pairs.size());
    });
  }
  {
    auto Ours = MakeBroadphase("exact", Scene, 0);
    vkr_CBenchPairList Expected;
    Replay(*Ours, Record, false, [&](int Step, const vkr_CBenchPairList& Pairs) {
      // Exact pairs depend on the current boxes alone, so the recorded boxes are used directly and
      // no model has to be carried along.
      vkr_BenchFindPairs(Expected, Record.m_Mins[Step], Record.m_Maxs[Step], Record.m_Groups,
                         Record.m_Masks);
      if (Sorted(Pairs) != Expected) ++Result.m_FailedSteps;
    });
  }
  {
    auto Ours = MakeBroadphase("margin", Scene, 0);
    Replay(*Ours, Record, true, [&](int Step, const vkr_CBenchPairList& Pairs) {
      // Compares the lists as they are, so a different order of the pairs, or of the two bodies
      // within one, fails the step. The - 1 is there because steps count from 1 and MarginPairs
      // from 0.
      if (Pairs != MarginPairs[Step - 1]) ++Result.m_OrderFailedSteps;
    });
  }
  return Result;
}

bool CheckWorld(const std::string& Scene) {
  auto Ours = MakeBroadphase("margin", Scene, 0);
  btDbvtBroadphase Dbvt;
  // The two worlds move on their own after the start, each on the contacts from its own pairs.
  // Their results are therefore compared by ratios and tolerances, not for equality.
  vkr_CBenchPhysicsWorld OurWorld(Scene, CheckScale(Scene), *Ours);
  vkr_CBenchPhysicsWorld DbvtWorld(Scene, CheckScale(Scene), Dbvt);
  double RatioMin = 1e9, RatioMax = 0;
  for (int Step = 0; Step < kCheckSteps; ++Step) {
    OurWorld.Step();
    DbvtWorld.Step();
    // Adding 1 to both counts avoids a division by zero while no pairs exist: 0 against 0 gives
    // 1.0, and 99 against 199 gives 0.5.
    const double Ratio = (1.0 + Ours->getOverlappingPairCache()->getNumOverlappingPairs()) /
                         (1.0 + Dbvt.getOverlappingPairCache()->getNumOverlappingPairs());
    RatioMin = std::min(RatioMin, Ratio);
    RatioMax = std::max(RatioMax, Ratio);
  }
  float Top, Speed, DbvtTop, DbvtSpeed;
  OurWorld.CalcHeightAndSpeed(Top, Speed);
  DbvtWorld.CalcHeightAndSpeed(DbvtTop, DbvtSpeed);
  std::printf(
      "  world %-6s pairs per step vs btDbvtBroadphase %.2f..%.2fx; top %.2f (%.2f), "
      "fastest body %.2f m/s (%.2f)\n",
      Scene.c_str(), RatioMin, RatioMax, Top, DbvtTop, Speed, DbvtSpeed);
  // For the other scenes the figures are only printed, and nothing in them can fail the check.
  if (Scene != "tower") return true;
  // Both conditions are needed: a collapsed tower may lie still, and a standing one may still be
  // moving. If the top in Bullet's world is at 10 m, this one must be above 9 m.
  const bool Settled = Speed < 0.5f && Top > 0.9f * DbvtTop;
  if (!Settled) std::printf("  FAIL: the tower did not settle\n");
  return Settled;
}
