// The broad-phase replay: each scene of physics_scenes.h is stepped once at
// full scale with btDbvtBroadphase, and the boxes it gave are recorded; then
// every broad phase replays the same boxes, so that each does the same work
// (live worlds diverge with the order of their pairs). A live world steps on
// the dynamics of its own pairs; a replay times the broad phase alone:
// setAabb for every box that changed, then calculateOverlappingPairs.
//
//   velkor_broadphase_replay [--scenes tower,rain,sparse]
//                            [--broadphases dbvt,sap,simple,margin,exact,margin_queries,
//                                           margin_sweep,exact_queries,exact_sweep]
//                            [--steps 600] [--rounds 3] [--check-every 10] [--out FILE]
//
// Each round replays every scene through every broad phase on one thread,
// in an order rotated from round to round; the figure of a broad phase is
// the median over rounds of its mean time per step (warm caches: every
// replay starts from a fresh broad phase, and the first step is timed too).
// btSimpleBroadphase is quadratic and replays only the tower. Before the
// timed rounds an untimed replay of each of the space's broad phases checks
// its pair cache against the rule (margin: the fat boxes of
// btDbvtBroadphase's rule; exact: overlapping boxes) every --check-every
// steps and at the last, and compares the margin run's cache, pair by pair
// in order, with the forced queries and forced sweep runs, and with a
// replay whose proxies lie at other addresses.
//
// Also: allocations inside the replay's calls in the second half of the
// steps (warm) for the space's broad phases, the share of bodies whose box
// changed per step (from which the tracker's switch between its two ways is
// judged), and, under callgrind, instructions per step (--callgrind-one
// NAME replays one broad phase once, for --toggle-collect='*ReplayTimed*').
//
// Prints rows of
//   replay <TAB> scene <TAB> broad phase <TAB> ms/step <TAB> allocations warm
// and writes the target rows to FILE as velkor_broadphase_bench does. Exits
// with 1 when a check fails.
#include <BulletCollision/BroadphaseCollision/btAxisSweep3.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btSimpleBroadphase.h>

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

using vkr_CBenchClock = std::chrono::steady_clock;
constexpr float kDbvtMargin = 0.05f;
/// Set by --callgrind-one with --show-allocs: every step that allocates is printed.
bool g_ShowAllocs = false;

struct vkr_CReplayOptions {
  std::vector<std::string> m_Scenes{"tower", "rain", "sparse"};
  std::vector<std::string> m_Broadphases{"dbvt",         "sap",           "simple",
                                         "margin",       "exact",         "margin_queries",
                                         "margin_sweep", "exact_queries", "exact_sweep"};
  int m_Steps = 600;
  int m_Rounds = 3;
  int m_CheckEvery = 10;
  std::string m_Out;
  std::string m_CallgrindOne;
};

std::vector<std::string> SplitList(const std::string& List) {
  std::vector<std::string> Items;
  std::stringstream Stream(List);
  for (std::string Item; std::getline(Stream, Item, ',');) Items.push_back(Item);
  return Items;
}

vkr_CReplayOptions ParseOptions(int Argc, char** Argv) {
  vkr_CReplayOptions Options;
  for (int I = 1; I + 1 < Argc; I += 2) {
    const std::string Arg = Argv[I], Value = Argv[I + 1];
    if (Arg == "--scenes")
      Options.m_Scenes = SplitList(Value);
    else if (Arg == "--broadphases")
      Options.m_Broadphases = SplitList(Value);
    else if (Arg == "--steps")
      Options.m_Steps = std::atoi(Value.c_str());
    else if (Arg == "--rounds")
      Options.m_Rounds = std::atoi(Value.c_str());
    else if (Arg == "--check-every")
      Options.m_CheckEvery = std::atoi(Value.c_str());
    else if (Arg == "--out")
      Options.m_Out = Value;
    else if (Arg == "--callgrind-one")
      Options.m_CallgrindOne = Value;
    else if (Arg == "--show-allocs")
      g_ShowAllocs = Value == "1";
    else {
      std::fprintf(stderr, "unknown option %s\n", Arg.c_str());
      std::exit(2);
    }
  }
  return Options;
}

/// One body's new box in a step.
struct vkr_CBoxChange {
  int m_Body;
  btVector3 m_Min, m_Max;
};

/// A scene's boxes: at creation, and after each step the boxes that changed.
struct vkr_CReplayScene {
  std::vector<int> m_Groups, m_Masks;
  std::vector<btVector3> m_FirstMins, m_FirstMaxs;
  std::vector<std::vector<vkr_CBoxChange>> m_Steps;
  btVector3 m_BoundsMin, m_BoundsMax;
};

bool IsSame(const btVector3& A, const btVector3& B) {
  return A.x() == B.x() && A.y() == B.y() && A.z() == B.z();
}

vkr_CReplayScene RecordScene(const std::string& Scene, int Steps) {
  vkr_CReplayScene Record;
  btDbvtBroadphase Dbvt;
  vkr_CBenchTimedBroadphase Timed(Dbvt);
  vkr_CBenchPhysicsWorld World(Scene, 1.0, Timed);
  vkr_CBenchPhysicsWorld::GetSceneBounds(Record.m_BoundsMin, Record.m_BoundsMax, Scene);
  const btCollisionObjectArray& Objects = World.GetWorld().getCollisionObjectArray();
  for (int I = 0; I < Objects.size(); ++I) {
    Record.m_Groups.push_back(Objects[I]->getBroadphaseHandle()->m_collisionFilterGroup);
    Record.m_Masks.push_back(Objects[I]->getBroadphaseHandle()->m_collisionFilterMask);
  }
  Record.m_FirstMins = Timed.GetMins();
  Record.m_FirstMaxs = Timed.GetMaxs();
  std::vector<btVector3> Mins = Record.m_FirstMins, Maxs = Record.m_FirstMaxs;
  for (int Step = 0; Step < Steps; ++Step) {
    World.Step();
    std::vector<vkr_CBoxChange> Changes;
    for (std::size_t I = 0; I < Mins.size(); ++I) {
      const btVector3 &Min = Timed.GetMins()[I], &Max = Timed.GetMaxs()[I];
      if (IsSame(Min, Mins[I]) && IsSame(Max, Maxs[I])) continue;
      Changes.push_back({static_cast<int>(I), Min, Max});
      Mins[I] = Min;
      Maxs[I] = Max;
    }
    Record.m_Steps.push_back(std::move(Changes));
  }
  return Record;
}

std::unique_ptr<btBroadphaseInterface> MakeBroadphase(const std::string& Name,
                                                      const vkr_CReplayScene& Record) {
  const int ProxyCnt = static_cast<int>(Record.m_Groups.size());
  if (Name == "dbvt") return std::make_unique<btDbvtBroadphase>();
  if (Name == "simple") return std::make_unique<btSimpleBroadphase>(ProxyCnt + 1);
  if (Name == "sap") {
    if (ProxyCnt < 32000)
      return std::make_unique<btAxisSweep3>(Record.m_BoundsMin, Record.m_BoundsMax,
                                            static_cast<unsigned short>(ProxyCnt + 1), nullptr,
                                            true);
    return std::make_unique<bt32BitAxisSweep3>(Record.m_BoundsMin, Record.m_BoundsMax, ProxyCnt + 1,
                                               nullptr, true);
  }
  vkr_CBulletBroadphaseConfig Config;
  Config.m_Margin = kDbvtMargin;
  Config.m_ExactPairs = Name.rfind("exact", 0) == 0;
  if (Name.find("_queries") != std::string::npos) Config.m_Pass = vkr_EEngJobsPairPass::kQueries;
  if (Name.find("_sweep") != std::string::npos) Config.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
  return std::make_unique<vkr_CBulletBroadphase>(Config);
}

std::string Label(const std::string& Name, const vkr_CReplayScene& Record) {
  if (Name == "dbvt") return "btDbvtBroadphase";
  if (Name == "simple") return "btSimpleBroadphase";
  if (Name == "sap") return Record.m_Groups.size() < 32000 ? "btAxisSweep3" : "bt32BitAxisSweep3";
  return "space, " + Name;
}

/// What a replay measured.
struct vkr_CReplayRun {
  double m_MsPerStep = 0;
  long long m_WarmAllocs = 0;
};

// Replays a record through Broadphase: proxies at the first boxes (not
// timed), then each step's changes and the pair update, timed. Visit(Step)
// is called after each step, outside the timing.
template <class F>
[[gnu::noinline]] vkr_CReplayRun ReplayTimed(btBroadphaseInterface& Broadphase,
                                             const vkr_CReplayScene& Record, bool Scatter,
                                             const F& Visit) {
  vkr_CReplayRun Run;
  std::vector<btBroadphaseProxy*> Proxies;
  std::vector<void*> Padding;
  // btSimpleBroadphase pairs only proxies with a client object: each gets
  // one, which no broad phase reads.
  std::vector<char> Clients(Record.m_Groups.size());
  for (std::size_t I = 0; I < Record.m_Groups.size(); ++I) {
    if (Scatter) Padding.push_back(vkr_SysNewFunc(16 + 48 * (I % 7)));
    Proxies.push_back(Broadphase.createProxy(Record.m_FirstMins[I], Record.m_FirstMaxs[I],
                                             BOX_SHAPE_PROXYTYPE, &Clients[I], Record.m_Groups[I],
                                             Record.m_Masks[I], nullptr));
  }
  double Ns = 0;
  const std::size_t Steps = Record.m_Steps.size();
  for (std::size_t Step = 0; Step < Steps; ++Step) {
    const std::int64_t Allocs = vkr_BenchAllocCalls();
    const vkr_CBenchClock::time_point Start = vkr_CBenchClock::now();
    for (const vkr_CBoxChange& C : Record.m_Steps[Step])
      Broadphase.setAabb(Proxies[static_cast<std::size_t>(C.m_Body)], C.m_Min, C.m_Max, nullptr);
    Broadphase.calculateOverlappingPairs(nullptr);
    Ns += std::chrono::duration<double, std::nano>(vkr_CBenchClock::now() - Start).count();
    if (2 * Step >= Steps) Run.m_WarmAllocs += vkr_BenchAllocCalls() - Allocs;
    if (g_ShowAllocs && vkr_BenchAllocCalls() != Allocs) {
      std::printf("    step %zu: %lld allocations\n", Step,
                  static_cast<long long>(vkr_BenchAllocCalls() - Allocs));
    }
    Visit(Step, Proxies);
  }
  for (btBroadphaseProxy* Proxy : Proxies) Broadphase.destroyProxy(Proxy, nullptr);
  for (void* Block : Padding) vkr_SysDeleteFunc(Block);
  Run.m_MsPerStep = Ns / 1e6 / static_cast<double>(Steps);
  return Run;
}

// The cache's pairs as body indices, in the cache's order.
vkr_CBenchPairList CachePairs(btBroadphaseInterface& Broadphase,
                              const std::vector<btBroadphaseProxy*>& Proxies) {
  std::map<const btBroadphaseProxy*, int> Index;
  for (std::size_t I = 0; I < Proxies.size(); ++I) Index[Proxies[I]] = static_cast<int>(I);
  vkr_CBenchPairList Pairs;
  const btBroadphasePairArray& Array =
      Broadphase.getOverlappingPairCache()->getOverlappingPairArray();
  for (int I = 0; I < Array.size(); ++I)
    Pairs.emplace_back(Index[Array[I].m_pProxy0], Index[Array[I].m_pProxy1]);
  return Pairs;
}

vkr_CBenchPairList Sorted(vkr_CBenchPairList Pairs) {
  for (auto& P : Pairs) P = {std::min(P.first, P.second), std::max(P.first, P.second)};
  std::sort(Pairs.begin(), Pairs.end());
  return Pairs;
}

// The checks of one scene; true when all hold.
bool CheckScene(const std::string& Scene, const vkr_CReplayScene& Record, int Every) {
  bool Ok = true;
  const std::size_t Steps = Record.m_Steps.size();
  const auto IsChecked = [&](std::size_t Step) {
    return Step % static_cast<std::size_t>(Every) == 0 || Step + 1 == Steps;
  };
  // The boxes of every step, brought along as the replay goes.
  std::map<std::string, std::vector<vkr_CBenchPairList>> Caches;
  for (const std::string Name :
       {"margin", "margin_queries", "margin_sweep", "exact", "exact_queries", "exact_sweep"}) {
    const bool Exact = Name.rfind("exact", 0) == 0;
    std::vector<btVector3> Mins = Record.m_FirstMins, Maxs = Record.m_FirstMaxs;
    vkr_CBenchFatBoxes Fat(Mins, Maxs, kDbvtMargin, false);
    int Wrong = 0;
    auto Broadphase = MakeBroadphase(Name, Record);
    ReplayTimed(*Broadphase, Record, false, [&](std::size_t Step, const auto& Proxies) {
      for (const vkr_CBoxChange& C : Record.m_Steps[Step]) {
        Mins[static_cast<std::size_t>(C.m_Body)] = C.m_Min;
        Maxs[static_cast<std::size_t>(C.m_Body)] = C.m_Max;
      }
      if (!Exact) Fat.Move(Mins, Maxs);
      if (!IsChecked(Step)) return;
      vkr_CBenchPairList Want;
      vkr_BenchFindPairs(Want, Exact ? Mins : Fat.GetMins(), Exact ? Maxs : Fat.GetMaxs(),
                         Record.m_Groups, Record.m_Masks);
      const vkr_CBenchPairList Have = CachePairs(*Broadphase, Proxies);
      if (Sorted(Have) != Want) ++Wrong;
      Caches[Name].push_back(Have);
    });
    std::printf("  check %-6s %-15s steps with other pairs than the rule's: %d\n", Scene.c_str(),
                Name.c_str(), Wrong);
    Ok = Ok && Wrong == 0;
  }
  // The same cache in the same order whichever way the pairs were found,
  // and at other addresses.
  for (const char* Base : {"margin", "exact"}) {
    for (const char* Way : {"_queries", "_sweep"}) {
      const bool Same = Caches[Base] == Caches[std::string(Base) + Way];
      std::printf("  check %-6s %s%s: cache in the same order as %s: %s\n", Scene.c_str(), Base,
                  Way, Base, Same ? "yes" : "NO");
      Ok = Ok && Same;
    }
  }
  {
    auto Broadphase = MakeBroadphase("margin", Record);
    std::size_t At = 0;
    bool Same = true;
    ReplayTimed(*Broadphase, Record, true, [&](std::size_t Step, const auto& Proxies) {
      if (!IsChecked(Step)) return;
      Same = Same && CachePairs(*Broadphase, Proxies) == Caches["margin"][At++];
    });
    std::printf("  check %-6s margin at other addresses: same cache in the same order: %s\n",
                Scene.c_str(), Same ? "yes" : "NO");
    Ok = Ok && Same;
  }
  return Ok;
}

// Bytes per proxy the space's broad phase holds at the end of a replay, its
// pair cache's share left out (what a btHashedOverlappingPairCache of as many
// pairs holds), with the parts: the tracker's, the adapter's own (proxies
// included), and the space's records (the rest).
void MeasureMemory(const std::string& Scene, const std::string& Name,
                   const vkr_CReplayScene& Record, std::vector<std::string>& Rows) {
  const std::int64_t Before = vkr_BenchLiveBytes();
  auto Broadphase = MakeBroadphase(Name, Record);
  auto& Ours = static_cast<vkr_CBulletBroadphase&>(*Broadphase);
  const double N = static_cast<double>(Record.m_Groups.size());
  double Total = 0, Cache = 0;
  vkr_CEngJobsTrackerBytes Parts{};
  std::size_t Adapter = 0;
  ReplayTimed(*Broadphase, Record, false, [&](std::size_t Step, const auto& Proxies) {
    if (Step + 1 != Record.m_Steps.size()) return;
    // The replay's own lists: the proxies and their client objects.
    const std::int64_t Own =
        static_cast<std::int64_t>(Proxies.capacity() * sizeof(Proxies[0]) + Proxies.size());
    Total = static_cast<double>(vkr_BenchLiveBytes() - Before - Own);
    const btBroadphasePairArray& Pairs =
        Broadphase->getOverlappingPairCache()->getOverlappingPairArray();
    const std::int64_t CacheBefore = vkr_BenchLiveBytes();
    {
      auto Copy = std::make_unique<btHashedOverlappingPairCache>();
      for (int I = 0; I < Pairs.size(); ++I)
        Copy->addOverlappingPair(Pairs[I].m_pProxy0, Pairs[I].m_pProxy1);
      Cache = static_cast<double>(vkr_BenchLiveBytes() - CacheBefore);
      for (int I = 0; I < Copy->getOverlappingPairArray().size(); ++I) {
        Copy->getOverlappingPairArray()[I].m_algorithm = nullptr;
      }
    }
    Parts = Ours.CountTrackerBytes();
    Adapter = Ours.CountBytes();
  });
  const std::size_t Tracker = Parts.m_Records + Parts.m_Partners + Parts.m_Boxes + Parts.m_Lists +
                              Parts.m_Sweep + Parts.m_Pairs + Parts.m_Found;
  const double Bytes = (Total - Cache) / N;
  std::printf(
      "  memory %-6s %-6s %.0f bytes/proxy without the pair cache (%.0f): space %.1f, adapter and "
      "proxies %.1f, tracker %.1f = records %.1f + partners %.1f + boxes %.1f + lists %.1f + "
      "sweep %.1f + pairs %.1f + found %.1f\n",
      Scene.c_str(), Name.c_str(), Bytes, Cache / N,
      (Total - Cache - static_cast<double>(Adapter)) / N,
      static_cast<double>(Adapter - Tracker) / N, static_cast<double>(Tracker) / N,
      static_cast<double>(Parts.m_Records) / N, static_cast<double>(Parts.m_Partners) / N,
      static_cast<double>(Parts.m_Boxes) / N, static_cast<double>(Parts.m_Lists) / N,
      static_cast<double>(Parts.m_Sweep) / N, static_cast<double>(Parts.m_Pairs) / N,
      static_cast<double>(Parts.m_Found) / N);
  Rows.push_back("memory\t" + Scene + "\t" + Name + "\t" + std::to_string(Bytes));
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

std::string Format(const char* Pattern, double A, double B = 0, double C = 0) {
  char Text[256];
  std::snprintf(Text, sizeof Text, Pattern, A, B, C);
  return Text;
}

}  // namespace

int main(int Argc, char** Argv) {
  const vkr_CReplayOptions Options = ParseOptions(Argc, Argv);
  vkr_CBenchAllocCounting Counting;
  std::map<std::string, vkr_CReplayScene> Records;
  for (const std::string& Scene : Options.m_Scenes) {
    Records[Scene] = RecordScene(Scene, Options.m_Steps);
    const vkr_CReplayScene& R = Records[Scene];
    std::vector<double> Shares;
    for (const auto& Changes : R.m_Steps)
      Shares.push_back(static_cast<double>(Changes.size()) /
                       static_cast<double>(R.m_Groups.size()));
    std::printf(
        "%s: %zu bodies, %d steps recorded; share of boxes changed per step: median %.3f, "
        "first step %.3f, last %.3f\n",
        Scene.c_str(), R.m_Groups.size(), Options.m_Steps, Median(Shares), Shares.front(),
        Shares.back());
  }
  if (!Options.m_CallgrindOne.empty()) {
    for (const std::string& Scene : Options.m_Scenes) {
      auto Broadphase = MakeBroadphase(Options.m_CallgrindOne, Records[Scene]);
      ReplayTimed(*Broadphase, Records[Scene], false, [](std::size_t, const auto&) {});
    }
    return 0;
  }
  bool Ok = true;
  for (const std::string& Scene : Options.m_Scenes)
    Ok = CheckScene(Scene, Records[Scene], Options.m_CheckEvery) && Ok;

  // Timed rounds, the order rotated each round.
  std::map<std::string, std::map<std::string, std::vector<double>>> Ms;
  std::map<std::string, std::map<std::string, long long>> Allocs;
  const std::vector<std::string>& Names = Options.m_Broadphases;
  for (int Round = 0; Round < Options.m_Rounds; ++Round) {
    for (std::size_t K = 0; K < Names.size(); ++K) {
      const std::string& Name = Names[(K + static_cast<std::size_t>(Round)) % Names.size()];
      for (const std::string& Scene : Options.m_Scenes) {
        if (Name == "simple" && Scene != "tower") continue;
        auto Broadphase = MakeBroadphase(Name, Records[Scene]);
        const vkr_CReplayRun Run =
            ReplayTimed(*Broadphase, Records[Scene], false, [](std::size_t, const auto&) {});
        Ms[Scene][Name].push_back(Run.m_MsPerStep);
        Allocs[Scene][Name] += Run.m_WarmAllocs;
      }
    }
  }
  std::vector<std::string> Rows;
  std::map<std::string, std::map<std::string, double>> Bytes;
  for (const std::string& Scene : Options.m_Scenes) {
    for (const char* Name : {"margin", "exact"}) {
      MeasureMemory(Scene, Name, Records[Scene], Rows);
      Bytes[Scene][Name] = std::stod(Rows.back().substr(Rows.back().rfind('\t') + 1));
    }
  }
  const auto AddTarget = [&](const std::string& Name, const std::string& Measured,
                             const std::string& Goal, bool Met, const std::string& Note) {
    Rows.push_back("target\t" + Name + "\t" + Measured + "\t" + Goal + "\t" +
                   (Met ? "met" : "not met") + "\t" + Note);
    std::printf("%s\n", Rows.back().c_str());
  };
  for (const std::string& Scene : Options.m_Scenes) {
    const vkr_CReplayScene& R = Records[Scene];
    std::printf("%s (%zu bodies), median of %d rounds, ms per step:\n", Scene.c_str(),
                R.m_Groups.size(), Options.m_Rounds);
    std::map<std::string, double> Med;
    for (const auto& [Name, Values] : Ms[Scene]) {
      Med[Name] = Median(Values);
      std::printf("  %-22s %8.3f ms/step  warm allocations %lld\n", Label(Name, R).c_str(),
                  Med[Name], Allocs[Scene][Name]);
      Rows.push_back("replay\t" + Scene + "\t" + Label(Name, R) + "\t" + Format("%.4f", Med[Name]) +
                     "\t" + std::to_string(Allocs[Scene][Name]));
    }
    if (!Med.count("dbvt") || !Med.count("sap") || !Med.count("margin") || !Med.count("exact"))
      continue;
    const double Dbvt = Med["dbvt"], Sap = Med["sap"];
    const double Fastest = std::min({Dbvt, Sap, Med.count("simple") ? Med["simple"] : 1e300});
    const std::string FastName = Fastest == Dbvt  ? "btDbvtBroadphase"
                                 : Fastest == Sap ? Label("sap", R)
                                                  : "btSimpleBroadphase";
    AddTarget("replay " + Scene + ", margin vs btDbvtBroadphase",
              Format("%.2fx (%.3f vs %.3f ms)", Med["margin"] / Dbvt, Med["margin"], Dbvt),
              "<= 0.5x", Med["margin"] <= 0.5 * Dbvt, "one thread, median of rounds");
    AddTarget("replay " + Scene + ", margin vs fastest Bullet",
              Format("%.2fx (%.3f vs %.3f ms)", Med["margin"] / Fastest, Med["margin"], Fastest),
              "<= 1.0x", Med["margin"] <= Fastest, "fastest: " + FastName);
    AddTarget("replay " + Scene + ", exact vs btDbvtBroadphase",
              Format("%.2fx (%.3f vs %.3f ms)", Med["exact"] / Dbvt, Med["exact"], Dbvt), "<= 0.9x",
              Med["exact"] <= 0.9 * Dbvt, "");
    AddTarget("replay " + Scene + ", bytes per proxy",
              Format("%.0f (margin), %.0f (exact)", Bytes[Scene]["margin"], Bytes[Scene]["exact"]),
              "<= 500", std::max(Bytes[Scene]["margin"], Bytes[Scene]["exact"]) <= 500,
              "at the end of the replay, with the space's records and the proxies, without the "
              "pair cache's share");
    AddTarget("replay " + Scene + ", warm allocations",
              Format("%.0f", static_cast<double>(Allocs[Scene]["margin"] + Allocs[Scene]["exact"])),
              "0", Allocs[Scene]["margin"] + Allocs[Scene]["exact"] == 0,
              "margin and exact, second half of every round's steps, every source");
  }
  if (!Options.m_Out.empty()) {
    std::ofstream Out(Options.m_Out);
    // The report reads target rows of every table; the others are printed.
    for (const std::string& Row : Rows) {
      if (Row.rfind("target\t", 0) == 0) Out << Row << '\n';
    }
  }
  std::printf(Ok ? "checks passed\n" : "checks FAILED\n");
  return Ok ? 0 : 1;
}
