// The broad-phase benchmark: Bullet's btDiscreteDynamicsWorld over the three
// scenes of physics_scenes.h, stepped at 60 Hz with each broad phase in turn
// on one thread, and the pair sets of the space's broad phase checked against
// references on recorded boxes.
//
//   velkor_broadphase_bench [--smoke | --no-checks] [--scenes tower,rain,sparse]
//                           [--broadphases dbvt,sap,margin,exact] [--steps 600]
//                           [--scale 1] [--out FILE]
//
// Every mode first records each scene at a small scale with
// btDbvtBroadphase and replays the boxes through the space's broad phase:
// with the margin its pairs after every step must be btDbvtBroadphase's
// (pair_rules.h), with exact pairs those of overlapping boxes, and two
// replays whose proxies and entries lie at different addresses must give the
// same pairs in the same order. A world of the small scene is then stepped
// with the space's broad phase, and the tower must settle. --smoke stops
// there, --no-checks skips them (for profiling); otherwise every broad phase steps every scene at
// full scale, and the targets are written to FILE as rows of
//   target <TAB> name <TAB> measured <TAB> goal <TAB> met|not met <TAB> note
//
// Exits with 1 when a check fails.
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
#include "broadphase_checks.h"
#include "pair_rules.h"
#include "physics_scenes.h"
#include "timed_broadphase.h"
#include "velkor/bullet/broadphase.h"
#include "velkor/sys/alloc.h"

namespace {

using vkr_CBenchClock = std::chrono::steady_clock;

// The full-scale runs use m_Steps and m_Scale; the checks use kCheckSteps and CheckScale instead,
// so changing these two leaves the checks as they are.
struct vkr_CBenchOptions {
  bool m_Smoke = false;
  bool m_Checks = true;
  std::vector<std::string> m_Scenes{"tower", "rain", "sparse"};
  std::vector<std::string> m_Broadphases{"dbvt", "sap", "margin", "exact"};
  int m_Steps = 600;
  double m_Scale = 1.0;
  std::string m_Out;
};

std::vector<std::string> SplitList(const std::string& List) {
  std::vector<std::string> Items;
  std::stringstream Stream(List);
  for (std::string Item; std::getline(Stream, Item, ',');) Items.push_back(Item);
  return Items;
}

// Walks the arguments once. The two flags stand alone, while the other known options take the
// argument after them as their value; an unknown option ends the program with code 2, so that it
// differs from the 1 of a failed check.
vkr_CBenchOptions ParseOptions(int Argc, char** Argv) {
  vkr_CBenchOptions Options;
  for (int I = 1; I < Argc; ++I) {
    const std::string Arg = Argv[I];
    const char* Value = I + 1 < Argc ? Argv[I + 1] : "";
    // One assignment serves both flags: for --smoke it stores true in m_Smoke, and for --no-checks
    // the comparison on the right is false, which is what m_Checks must become.
    if (Arg == "--smoke" || Arg == "--no-checks") {
      (Arg == "--smoke" ? Options.m_Smoke : Options.m_Checks) = Arg == "--smoke";
      continue;
    }
    if (Arg == "--scenes")
      Options.m_Scenes = SplitList(Value);
    else if (Arg == "--broadphases")
      Options.m_Broadphases = SplitList(Value);
    else if (Arg == "--steps")
      Options.m_Steps = std::atoi(Value);
    else if (Arg == "--scale")
      Options.m_Scale = std::atof(Value);
    else if (Arg == "--out")
      Options.m_Out = Value;
    else {
      std::fprintf(stderr, "unknown option %s\n", Arg.c_str());
      std::exit(2);
    }
    // Steps over the value just read. The flags continue before reaching this, as nothing follows
    // them that belongs to them.
    ++I;
  }
  return Options;
}

// The limit of 32000 must stay equal to the one in MakeBroadphase, or the label would name another
// sweep than the one that ran.
std::string BroadphaseLabel(const std::string& Name, int ProxyCnt) {
  if (Name == "dbvt") return "btDbvtBroadphase";
  if (Name == "sap") return ProxyCnt < 32000 ? "btAxisSweep3" : "bt32BitAxisSweep3";
  return Name == "margin" ? "space, margin 0.05" : "space, exact pairs";
}

// ---- the full runs ----

struct vkr_CBenchRun {
  double m_BroadphaseMs = 0;  ///< mean per step
  double m_StepP50 = 0, m_StepP99 = 0, m_StepMax = 0;
  double m_ProxySeconds = 0;
  // Summed over the steps of the second half, not averaged: one allocation in one step is enough
  // to miss the target of 0.
  long long m_WarmAllocs = 0;
  long long m_WarmHookAllocs = 0;
  long long m_WarmBulletAllocs = 0;  ///< of m_WarmAllocs, through Bullet's allocator
  int m_EndPairs = 0;
  double m_BytesPerProxy = 0;
  double m_CacheBytesPerProxy = 0;  ///< of those, a pair cache's share
  int m_ProxyCnt = 0;
  std::vector<btVector3> m_EndMins, m_EndMaxs;
  std::vector<int> m_Groups, m_Masks;
};

// Takes its values by copy, so the sort leaves the caller's step order alone, and picks the lower
// rank without interpolating. With 600 values, a share of 0.99 gives 0.99 * 599 = 593.01 and so
// index 593, 0.5 gives index 299, and 1.0 the maximum at 599. Values must hold at least one entry,
// since size() - 1 is unsigned.
double Percentile(std::vector<double> Values, double Share) {
  std::sort(Values.begin(), Values.end());
  const auto Index = static_cast<std::size_t>(Share * static_cast<double>(Values.size() - 1));
  return Values[Index];
}

vkr_CBenchRun RunWorld(const std::string& Scene, const std::string& Name,
                       const vkr_CBenchOptions& Options) {
  vkr_CBenchRun Run;
  const int ProxyCnt = vkr_CBenchPhysicsWorld::CountBodies(Scene, Options.m_Scale);
  // Declared outside the block below, so that the world and the broad phase are built and released
  // while counting runs. Memory taken through the hooks or Bullet's allocator may not outlive it.
  vkr_CBenchAllocCounting Counting;
  {
    // Each of these three is built on the one before it and so must be destroyed first, which the
    // order of declaration gives.
    auto Broadphase = MakeBroadphase(Name, Scene, ProxyCnt);
    vkr_CBenchTimedBroadphase Timed(*Broadphase);
    vkr_CBenchPhysicsWorld World(Scene, Options.m_Scale, Timed);
    std::vector<double> StepMs;
    double BroadphaseNs = 0;
    for (int Step = 0; Step < Options.m_Steps; ++Step) {
      Timed.StartStep();
      // The hook count is a running total for the whole program, so a step's share is the
      // difference across World.Step(), taken below.
      const std::int64_t Hooks = vkr_BenchHookAllocCalls();
      const vkr_CBenchClock::time_point Start = vkr_CBenchClock::now();
      World.Step();
      StepMs.push_back(
          std::chrono::duration<double, std::milli>(vkr_CBenchClock::now() - Start).count());
      BroadphaseNs += Timed.GetStepNs();
      // Warm: the second half of the run, when the pile and the pairs have formed.
      if (2 * Step >= Options.m_Steps) {
        Run.m_WarmAllocs += Timed.GetStepAllocs();
        Run.m_WarmBulletAllocs += Timed.GetStepBulletAllocs();
        Run.m_WarmHookAllocs += vkr_BenchHookAllocCalls() - Hooks;
      }
    }
    // Nanoseconds to milliseconds, then the mean over all steps; unlike the allocation counts, the
    // time includes the first half.
    Run.m_BroadphaseMs = BroadphaseNs / 1e6 / Options.m_Steps;
    Run.m_StepP50 = Percentile(StepMs, 0.5);
    Run.m_StepP99 = Percentile(StepMs, 0.99);
    Run.m_StepMax = Percentile(StepMs, 1.0);
    Run.m_EndPairs = Broadphase->getOverlappingPairCache()->getNumOverlappingPairs();
    Run.m_EndMins = Timed.GetMins();
    Run.m_EndMaxs = Timed.GetMaxs();
    // The filters are copied out of the handles because the world and its proxies are gone when
    // MeasureBytesPerProxy needs them to get the same pairs again.
    const btCollisionObjectArray& Objects = World.GetWorld().getCollisionObjectArray();
    for (int I = 0; I < Objects.size(); ++I) {
      const btCollisionObject* Object = Objects[I];
      Run.m_Groups.push_back(Object->getBroadphaseHandle()->m_collisionFilterGroup);
      Run.m_Masks.push_back(Object->getBroadphaseHandle()->m_collisionFilterMask);
    }
    Run.m_ProxyCnt = static_cast<int>(Run.m_Groups.size());
    float Top, Speed;
    World.CalcHeightAndSpeed(Top, Speed);
    std::printf("  %-22s top %.1f m, fastest body %.2f m/s\n",
                BroadphaseLabel(Name, ProxyCnt).c_str(), Top, Speed);
  }
  return Run;
}

// Bytes a fresh broad phase holds with the bodies at the boxes where a run
// ended and their pairs found, per proxy; CacheBytes: of those, what a
// btHashedOverlappingPairCache with as many pairs holds, the same for every
// broad phase that fills one.
double MeasureBytesPerProxy(double& CacheBytes, const std::string& Scene, const std::string& Name,
                            const vkr_CBenchRun& Run) {
  vkr_CBenchAllocCounting Counting;
  double Bytes = 0;
  // Sizing the vector and then clearing it leaves its capacity in place. The push_backs below then
  // allocate nothing, which matters because the global operator new is always counted and a
  // growing list would be charged to the broad phase.
  std::vector<btBroadphaseProxy*> Proxies(static_cast<std::size_t>(Run.m_ProxyCnt));
  Proxies.clear();
  {
    // Read before the broad phase is made, so that the object itself is part of the figure along
    // with its proxies and pairs.
    const std::int64_t Before = vkr_BenchLiveBytes();
    auto Broadphase = MakeBroadphase(Name, Scene, Run.m_ProxyCnt);
    for (int I = 0; I < Run.m_ProxyCnt; ++I)
      Proxies.push_back(Broadphase->createProxy(Run.m_EndMins[I], Run.m_EndMaxs[I],
                                                BOX_SHAPE_PROXYTYPE, nullptr, Run.m_Groups[I],
                                                Run.m_Masks[I], nullptr));
    // The pairs must be found before the live bytes are read, since the figure includes the pair
    // cache filled with them.
    Broadphase->calculateOverlappingPairs(nullptr);
    // Taken before the copy of the cache exists; otherwise the pairs would be counted twice.
    Bytes = static_cast<double>(vkr_BenchLiveBytes() - Before);
    {
      const btBroadphasePairArray& Pairs =
          Broadphase->getOverlappingPairCache()->getOverlappingPairArray();
      const std::int64_t CacheBefore = vkr_BenchLiveBytes();
      // A second cache filled with the same pairs stands for the share of the broad phase's own
      // cache, whose bytes can't be told apart inside the total. It goes at the end of this block,
      // before the proxies its entries point to are destroyed. Its share is divided by the proxy
      // count here, while Bytes is divided at the return.
      auto Cache = std::make_unique<btHashedOverlappingPairCache>();
      for (int I = 0; I < Pairs.size(); ++I)
        Cache->addOverlappingPair(Pairs[I].m_pProxy0, Pairs[I].m_pProxy1);
      CacheBytes = static_cast<double>(vkr_BenchLiveBytes() - CacheBefore) / Run.m_ProxyCnt;
    }
    for (btBroadphaseProxy* Proxy : Proxies) Broadphase->destroyProxy(Proxy, nullptr);
  }
  return Bytes / Run.m_ProxyCnt;
}

// Pattern may use up to three conversions, all for doubles; printf ignores arguments left over, so
// Format("%.2f", Sap) works with B and C at 0. Text beyond 255 characters is cut off.
std::string Format(const char* Pattern, double A, double B = 0, double C = 0) {
  char Text[256];
  std::snprintf(Text, sizeof Text, Pattern, A, B, C);
  return Text;
}

struct vkr_CBenchTargets {
  std::vector<std::string> m_Rows;
  void Add(const std::string& Name, const std::string& Measured, const std::string& Goal, bool Met,
           const std::string& Note) {
    // The six fields are separated by tabs alone, so no name, measurement, goal or note may
    // contain a tab or a line break.
    m_Rows.push_back("target\t" + Name + "\t" + Measured + "\t" + Goal + "\t" +
                     (Met ? "met" : "not met") + "\t" + Note);
    std::printf("%s\n", m_Rows.back().c_str());
  }
};

}  // namespace

// The exit code follows the checks only: a target that is not met is reported in its row but
// doesn't make the program fail.
int main(int Argc, char** Argv) {
  const vkr_CBenchOptions Options = ParseOptions(Argc, Argv);
  bool Ok = true;
  bool OrderOk = true;
  if (Options.m_Checks) std::printf("checks on recorded scenes (%d steps)\n", kCheckSteps);
  // Without checks the loop runs over an empty list. Both branches give a temporary copy, which
  // the range-for keeps alive until the loop ends.
  for (const std::string& Scene :
       Options.m_Checks ? Options.m_Scenes : std::vector<std::string>()) {
    const vkr_CBenchCheckResult Check = CheckScene(Scene);
    std::printf(
        "  %-6s %d bodies: steps with wrong pairs %d, with pairs in another order %d; "
        "mean pairs %.0f (btDbvtBroadphase's cache %.0f, steps lacking a pair of its "
        "rule %d, steps its rule differs by a teleport %d)\n",
        Scene.c_str(), vkr_CBenchPhysicsWorld::CountBodies(Scene, CheckScale(Scene)),
        Check.m_FailedSteps, Check.m_OrderFailedSteps,
        static_cast<double>(Check.m_PairSum) / kCheckSteps,
        static_cast<double>(Check.m_DbvtPairSum) / kCheckSteps, Check.m_DbvtMissing,
        Check.m_TeleportSteps);
    // m_TeleportSteps is printed but left out here: it counts steps where the two reference rules
    // differ from each other, not a wrong result of the space's broad phase.
    Ok =
        Ok && Check.m_FailedSteps == 0 && Check.m_OrderFailedSteps == 0 && Check.m_DbvtMissing == 0;
    OrderOk = OrderOk && Check.m_OrderFailedSteps == 0;
    // CheckWorld stands before Ok so that it still runs, and prints its line, after an earlier
    // check has failed.
    Ok = CheckWorld(Scene) && Ok;
  }
  if (Options.m_Smoke) {
    std::printf(Ok ? "smoke passed\n" : "smoke FAILED\n");
    return Ok ? 0 : 1;
  }

  vkr_CBenchTargets Targets;
  for (const std::string& Scene : Options.m_Scenes) {
    std::printf("%s, %d bodies, %d steps\n", Scene.c_str(),
                vkr_CBenchPhysicsWorld::CountBodies(Scene, Options.m_Scale), Options.m_Steps);
    std::map<std::string, vkr_CBenchRun> Runs;
    for (const std::string& Name : Options.m_Broadphases) {
      vkr_CBenchRun Run = RunWorld(Scene, Name, Options);
      // Run is passed both as the input and, through its m_CacheBytesPerProxy, as the place of a
      // result. This works because the function reads other members only. RunWorld has returned by
      // now, so its counting object is gone before the next one is made.
      Run.m_BytesPerProxy = MeasureBytesPerProxy(Run.m_CacheBytesPerProxy, Scene, Name, Run);
      std::printf(
          "  %-22s broad phase %.2f ms/step; step p50 %.1f p99 %.1f max %.1f ms; "
          "%.0f bytes/proxy (pair cache %.0f); pairs at end %d; allocations in the last "
          "%d steps %lld (hooks %lld)\n",
          BroadphaseLabel(Name, Run.m_ProxyCnt).c_str(), Run.m_BroadphaseMs, Run.m_StepP50,
          Run.m_StepP99, Run.m_StepMax, Run.m_BytesPerProxy, Run.m_CacheBytesPerProxy,
          Run.m_EndPairs, Options.m_Steps / 2, Run.m_WarmAllocs, Run.m_WarmHookAllocs);
      std::fflush(stdout);
      Runs[Name] = std::move(Run);
    }
    // The targets compare all four broad phases. Without this test, operator[] below would insert
    // an empty run for a missing one, and its 0 ms would enter the ratios.
    if (!Runs.count("dbvt") || !Runs.count("sap") || !Runs.count("margin") || !Runs.count("exact"))
      continue;
    const double Dbvt = Runs["dbvt"].m_BroadphaseMs, Sap = Runs["sap"].m_BroadphaseMs;
    const double Fastest = std::min(Dbvt, Sap);
    const double Margin = Runs["margin"].m_BroadphaseMs, Exact = Runs["exact"].m_BroadphaseMs;
    const std::string SapName = BroadphaseLabel("sap", Runs["sap"].m_ProxyCnt);
    // The goal is tested on the unrounded times, not on the printed ratio. For example, 1.2 ms
    // against 3.0 ms prints 0.40x and is met, as 1.2 <= 1.5.
    Targets.Add("broad phase per step, " + Scene + ", margin, vs btDbvtBroadphase",
                Format("%.2fx (%.2f vs %.2f ms)", Margin / Dbvt, Margin, Dbvt), "<= 0.5x",
                Margin <= 0.5 * Dbvt, "setAabb + calculateOverlappingPairs, one thread, 600 steps");
    Targets.Add("broad phase per step, " + Scene + ", margin, vs fastest Bullet",
                Format("%.2fx (%.2f vs %.2f ms)", Margin / Fastest, Margin, Fastest), "<= 1.0x",
                Margin <= Fastest,
                std::string("fastest of btDbvtBroadphase and ") + SapName + " (" +
                    Format("%.2f", Sap) + " ms)");
    Targets.Add("broad phase per step, " + Scene + ", exact pairs, vs btDbvtBroadphase",
                Format("%.2fx (%.2f vs %.2f ms)", Exact / Dbvt, Exact, Dbvt), "<= 1.0x",
                Exact <= Dbvt, "");
    // These references stay valid through the later lookups in Runs, because a std::map doesn't
    // move its elements.
    const vkr_CBenchRun &Ours = Runs["margin"], &DbvtRun = Runs["dbvt"];
    // The pair cache's share is taken off both sides, so that the comparison is about the broad
    // phases' own structures; the totals with it go into the note.
    const double Bytes = Ours.m_BytesPerProxy - Ours.m_CacheBytesPerProxy;
    const double DbvtBytes = DbvtRun.m_BytesPerProxy - DbvtRun.m_CacheBytesPerProxy;
    Targets.Add(
        "memory per proxy, " + Scene, Format("%.0f vs %.0f bytes", Bytes, DbvtBytes),
        "<= btDbvtBroadphase's", Bytes <= DbvtBytes,
        "counted bytes at the end boxes, margin, without the pair cache's share; with "
        "it " +
            Format("%.0f vs %.0f", Ours.m_BytesPerProxy, DbvtRun.m_BytesPerProxy) +
            "; exact pairs " +
            Format("%.0f", Runs["exact"].m_BytesPerProxy - Runs["exact"].m_CacheBytesPerProxy));
    // Both of the space's modes must stay free of allocations for the target to be met, so their
    // counts are added.
    const long long Allocs = Runs["margin"].m_WarmAllocs + Runs["exact"].m_WarmAllocs;
    Targets.Add("allocations per step once warm, " + Scene,
                Format("%.0f in %.0f steps", static_cast<double>(Allocs), Options.m_Steps / 2.0),
                "0", Allocs == 0,
                "inside setAabb and calculateOverlappingPairs in the second half, margin and "
                "exact runs, every source (Bullet's pair cache: " +
                    Format("%.0f", static_cast<double>(Runs["margin"].m_WarmBulletAllocs +
                                                       Runs["exact"].m_WarmBulletAllocs)) +
                    "; through the hooks: " +
                    Format("%.0f", static_cast<double>(Runs["margin"].m_WarmHookAllocs +
                                                       Runs["exact"].m_WarmHookAllocs)) +
                    "; btDbvtBroadphase's: " +
                    Format("%.0f", static_cast<double>(Runs["dbvt"].m_WarmAllocs)) + ")");
  }
  Targets.Add("same pairs in the same order at other addresses",
              OrderOk ? "same at every step" : "differs", "same", OrderOk,
              "replays of the recorded small scenes, proxies and entries at other addresses");
  if (!Options.m_Out.empty()) {
    std::ofstream Out(Options.m_Out);
    for (const std::string& Row : Targets.m_Rows) Out << Row << '\n';
    std::printf("wrote %s\n", Options.m_Out.c_str());
  }
  return Ok ? 0 : 1;
}
