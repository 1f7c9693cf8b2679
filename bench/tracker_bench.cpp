// The pair tracker alone against Bullet's btDbvtBroadphase on one recorded
// sequence of frames: a resting pile of touching boxes and a few hundred
// boxes flying through it. Each frame places the moved boxes and asks for
// the pairs (tracker: PlaceBounds and Update; Bullet: setAabb and
// calculateOverlappingPairs with its default hashed pair cache), one thread
// each. Also the bytes each holds per box once warm, counted as requested
// (the space's hooks, operator new and Bullet's aligned allocator).
//
//   velkor_tracker_bench [--rest 32768] [--movers 650] [--frames 200] [--repeats 5] [--out t.tsv]
//
// Prints a line per structure, then the target rows as
// target<TAB>name<TAB>measured<TAB>goal<TAB>met|not met<TAB>note
// on standard output and, with --out, into that file.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "alloc_count.h"
#include "rng.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

namespace {

using Vec = vkr_CUtilVec3<float>;

struct Aabb {
  Vec m_Min, m_Max;
};

/// The recorded sequence: every box's first box, then per frame the new
/// boxes of the movers (the last m_Movers boxes).
struct Recording {
  std::vector<Aabb> m_Start;
  std::size_t m_Movers = 0;
  std::vector<std::vector<Aabb>> m_Frames;
};

// A cube of side Side boxes spaced one unit apart, half extents in [0.4,
// 0.56] so that most face neighbours touch and few others do; movers start
// anywhere in the cube and fly straight, bouncing off its faces, 0.05 to 0.3
// units a frame.
Recording Record(std::size_t Rest, std::size_t Movers, std::size_t Frames) {
  vkr_CBenchRng Rng(2024);
  Recording R;
  const auto Side = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(Rest))));
  const float Room = static_cast<float>(Side);
  for (std::size_t i = 0; i < Rest; ++i) {
    const Vec Cen(static_cast<float>(i % Side), static_cast<float>(i / Side % Side),
                  static_cast<float>(i / Side / Side));
    const Vec Half(Rng.NextRange(0.4f, 0.56f), Rng.NextRange(0.4f, 0.56f),
                   Rng.NextRange(0.4f, 0.56f));
    R.m_Start.push_back({Cen - Half, Cen + Half});
  }
  std::vector<Vec> Pos(Movers), Vel(Movers), Half(Movers);
  for (std::size_t i = 0; i < Movers; ++i) {
    Pos[i] = Vec(Rng.NextRange(0, Room), Rng.NextRange(0, Room), Rng.NextRange(0, Room));
    Vel[i] = Vec(Rng.NextRange(-1, 1), Rng.NextRange(-1, 1), Rng.NextRange(-1, 1)) *
             Rng.NextRange(0.05f, 0.3f);
    Half[i] = Vec(Rng.NextRange(0.3f, 0.8f));
    R.m_Start.push_back({Pos[i] - Half[i], Pos[i] + Half[i]});
  }
  R.m_Movers = Movers;
  for (std::size_t f = 0; f < Frames; ++f) {
    std::vector<Aabb> Frame;
    for (std::size_t i = 0; i < Movers; ++i) {
      Pos[i] = Pos[i] + Vel[i];
      if (Pos[i].x < 0 || Pos[i].x > Room) Vel[i].x = -Vel[i].x;
      if (Pos[i].y < 0 || Pos[i].y > Room) Vel[i].y = -Vel[i].y;
      if (Pos[i].z < 0 || Pos[i].z > Room) Vel[i].z = -Vel[i].z;
      Frame.push_back({Pos[i] - Half[i], Pos[i] + Half[i]});
    }
    R.m_Frames.push_back(Frame);
  }
  return R;
}

/// The tracker on a space of its own.
class TrackerRun {
 public:
  static constexpr const char* kName = "tracker";
  TrackerRun(const Recording& R, const vkr_CEngJobsPairTrackerOptions& Options)
      : m_Space(vkr_EngMiscSpaceCreate()), m_Tracker(*m_Space, Options), m_Rec(R) {
    for (std::size_t i = 0; i < R.m_Start.size(); ++i) {
      m_Handles.push_back(m_Tracker.AddEntry(static_cast<std::uint32_t>(i), 1, 1));
      m_Tracker.PlaceBounds(m_Handles.back(), R.m_Start[i].m_Min, R.m_Start[i].m_Max);
    }
    m_Tracker.Update();
  }
  void Step(std::size_t Frame) {
    const std::vector<Aabb>& Boxes = m_Rec.m_Frames[Frame];
    const std::size_t First = m_Rec.m_Start.size() - m_Rec.m_Movers;
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
      m_Tracker.PlaceBounds(m_Handles[First + i], Boxes[i].m_Min, Boxes[i].m_Max);
    }
    m_Tracker.Update();
    m_Changes += m_Tracker.GetBegun().size() + m_Tracker.GetEnded().size();
  }
  std::size_t GetPairCount() const { return m_Tracker.GetPairCnt(); }
  /// The tracker's own share of the bytes (the rest is the space's).
  std::size_t CountOwnBytes() const { return m_Tracker.CountBytes(); }
  std::size_t m_Changes = 0;

 private:
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  vkr_CEngJobsPairTracker m_Tracker;
  const Recording& m_Rec;
  std::vector<vkr_TEngJobsTrackerHandle> m_Handles;
};

/// What a broad phase had to do before the tracker: the moved entries'
/// pairs from vkr_EngJobsFindMovedPairs each frame, turned into ids through
/// a map from entry to id, and compared with the whole sorted pair list to
/// find what began and ended.
class MovedPairsRun {
 public:
  explicit MovedPairsRun(const Recording& R) : m_Space(vkr_EngMiscSpaceCreate()), m_Rec(R) {
    for (std::size_t i = 0; i < R.m_Start.size(); ++i) {
      m_Entries.push_back(m_Space->CreateEntry());
      m_Entries.back()->AppointBounds(R.m_Start[i].m_Min, R.m_Start[i].m_Max);
      m_IdOf.emplace(m_Entries.back().Get(), static_cast<std::uint32_t>(i));
    }
    std::vector<vkr_CEngJobsPair> Found;
    vkr_EngJobsFindPairs(Found, *m_Space);
    for (const vkr_CEngJobsPair& P : Found) m_All.push_back(ToIds(P));
    std::sort(m_All.begin(), m_All.end());
    const std::size_t First = R.m_Start.size() - R.m_Movers;
    for (std::size_t i = First; i < R.m_Start.size(); ++i) m_Moved.push_back(m_Entries[i].Get());
  }
  void Step(std::size_t Frame) {
    const std::vector<Aabb>& Boxes = m_Rec.m_Frames[Frame];
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
      m_Moved[i]->AppointBounds(Boxes[i].m_Min, Boxes[i].m_Max);
    }
    vkr_EngJobsFindMovedPairs(m_Found, *m_Space, m_Moved.data(), m_Moved.size());
    m_Now.clear();
    for (const vkr_CEngJobsPair& P : m_Found) m_Now.push_back(ToIds(P));
    std::sort(m_Now.begin(), m_Now.end());
    // Ended: pairs of a mover that are not found any more; the scan runs
    // over every pair, resting ones included.
    const std::uint32_t FirstMover =
        static_cast<std::uint32_t>(m_Rec.m_Start.size() - m_Rec.m_Movers);
    m_Kept.clear();
    m_Changes = 0;
    for (const IdPair& P : m_All) {
      const bool OfMover = P.second >= FirstMover;
      if (!OfMover || std::binary_search(m_Now.begin(), m_Now.end(), P)) {
        m_Kept.push_back(P);
      } else {
        ++m_Changes;
      }
    }
    m_All.clear();
    std::set_union(m_Kept.begin(), m_Kept.end(), m_Now.begin(), m_Now.end(),
                   std::back_inserter(m_All));
  }
  std::size_t GetPairCount() const { return m_All.size(); }
  std::size_t CountOwnBytes() const { return 0; }

 private:
  using IdPair = std::pair<std::uint32_t, std::uint32_t>;
  IdPair ToIds(const vkr_CEngJobsPair& P) const {
    const std::uint32_t A = m_IdOf.at(P.m_First), B = m_IdOf.at(P.m_Second);
    return A < B ? IdPair{A, B} : IdPair{B, A};
  }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  const Recording& m_Rec;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
  std::vector<vkr_CEngSpaceEntry*> m_Moved;
  std::unordered_map<const vkr_CEngSpaceEntry*, std::uint32_t> m_IdOf;
  std::vector<vkr_CEngJobsPair> m_Found;
  std::vector<IdPair> m_All, m_Now, m_Kept;
  std::size_t m_Changes = 0;
};

/// btDbvtBroadphase with its defaults (margin 0.05, hashed pair cache).
class BulletRun {
 public:
  explicit BulletRun(const Recording& R)
      : m_Config(new btDefaultCollisionConfiguration()),
        m_Dispatcher(new btCollisionDispatcher(m_Config.get())),
        m_Broadphase(new btDbvtBroadphase()),
        m_Rec(R) {
    for (std::size_t i = 0; i < R.m_Start.size(); ++i) {
      m_Proxies.push_back(m_Broadphase->createProxy(ToBt(R.m_Start[i].m_Min),
                                                    ToBt(R.m_Start[i].m_Max), 0, &m_Proxies, 1, 1,
                                                    m_Dispatcher.get()));
    }
    m_Broadphase->calculateOverlappingPairs(m_Dispatcher.get());
  }
  ~BulletRun() {
    for (btBroadphaseProxy* P : m_Proxies) m_Broadphase->destroyProxy(P, m_Dispatcher.get());
  }
  void Step(std::size_t Frame) {
    const std::vector<Aabb>& Boxes = m_Rec.m_Frames[Frame];
    const std::size_t First = m_Rec.m_Start.size() - m_Rec.m_Movers;
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
      m_Broadphase->setAabb(m_Proxies[First + i], ToBt(Boxes[i].m_Min), ToBt(Boxes[i].m_Max),
                            m_Dispatcher.get());
    }
    m_Broadphase->calculateOverlappingPairs(m_Dispatcher.get());
  }
  std::size_t CountOwnBytes() const { return 0; }
  std::size_t GetPairCount() const {
    return static_cast<std::size_t>(
        m_Broadphase->getOverlappingPairCache()->getNumOverlappingPairs());
  }

 private:
  static btVector3 ToBt(const Vec& V) { return btVector3(V.x, V.y, V.z); }

  std::unique_ptr<btDefaultCollisionConfiguration> m_Config;
  std::unique_ptr<btCollisionDispatcher> m_Dispatcher;
  std::unique_ptr<btDbvtBroadphase> m_Broadphase;
  const Recording& m_Rec;
  std::vector<btBroadphaseProxy*> m_Proxies;
};

struct Result {
  double m_NsPerStep = 1e300;
  double m_BytesPerBox = 0;
  double m_OwnBytesPerBox = 0;  ///< the tracker's share, without the space
  std::size_t m_Pairs = 0;
};

// Bytes per box of a structure built and stepped through every frame once,
// counted from before it was made.
template <class Make>
void MeasureMemory(Result& Out, const Recording& R, const Make& MakeRun) {
  vkr_CBenchAllocCounting Counting;
  const std::int64_t Before = vkr_BenchLiveBytes();
  auto Run = MakeRun();
  for (std::size_t f = 0; f < R.m_Frames.size(); ++f) Run->Step(f);
  const auto Boxes = static_cast<double>(R.m_Start.size());
  Out.m_BytesPerBox = static_cast<double>(vkr_BenchLiveBytes() - Before) / Boxes;
  Out.m_OwnBytesPerBox = static_cast<double>(Run->CountOwnBytes()) / Boxes;
}

// One timed run of every frame on a fresh structure (the build untimed);
// keeps the best time of the runs so far.
template <class Make>
void MeasureTime(Result& Out, const Recording& R, const Make& MakeRun) {
  auto Run = MakeRun();
  const auto Start = std::chrono::steady_clock::now();
  for (std::size_t f = 0; f < R.m_Frames.size(); ++f) Run->Step(f);
  const auto Stop = std::chrono::steady_clock::now();
  const double Ns = std::chrono::duration<double, std::nano>(Stop - Start).count();
  Out.m_NsPerStep = std::min(Out.m_NsPerStep, Ns / static_cast<double>(R.m_Frames.size()));
  Out.m_Pairs = Run->GetPairCount();
}

std::size_t ReadCount(int Argc, char** Argv, const char* Name, std::size_t Default) {
  for (int i = 1; i + 1 < Argc; ++i) {
    if (std::strcmp(Argv[i], Name) == 0) return std::strtoul(Argv[i + 1], nullptr, 10);
  }
  return Default;
}

const char* ReadText(int Argc, char** Argv, const char* Name) {
  for (int i = 1; i + 1 < Argc; ++i) {
    if (std::strcmp(Argv[i], Name) == 0) return Argv[i + 1];
  }
  return nullptr;
}

// A game that gives every body its box every frame: 10,000 boxes of a grid,
// a tenth of them (a fixed random tenth per frame) moved a little, the rest
// given their box unchanged. Nanoseconds per frame of placing and Update,
// median of Repeats: placing every box against placing only the moved ones.
void MeasureResync(double& AllNs, double& MovedNs, double& AllUpdateNs, double& MovedUpdateNs,
                   const vkr_CEngJobsPairTrackerOptions& Options, std::size_t Repeats) {
  constexpr std::size_t kCount = 10000, kFrames = 100;
  vkr_CBenchRng Rng(77);
  std::vector<Aabb> Boxes(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    const Vec At(static_cast<float>(i % 100) * 1.2f, static_cast<float>(i / 100) * 1.2f, 0.0f);
    Boxes[i] = {At - Vec(0.55f), At + Vec(0.55f)};
  }
  std::vector<std::vector<std::size_t>> Moved(kFrames);
  for (auto& List : Moved) {
    for (std::size_t i = 0; i < kCount / 10; ++i) List.push_back(Rng.NextBelow(kCount));
  }
  std::vector<double> All, Some, AllUpdate, SomeUpdate;
  for (std::size_t r = 0; r < 2 * Repeats; ++r) {
    const bool PlaceAll = r % 2 == 0;
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    vkr_CEngJobsPairTracker Tracker(*Space, Options);
    std::vector<vkr_TEngJobsTrackerHandle> Handles;
    std::vector<Aabb> Now = Boxes;
    for (std::size_t i = 0; i < kCount; ++i) {
      Handles.push_back(Tracker.AddEntry(static_cast<std::uint32_t>(i), 1, 1));
      Tracker.PlaceBounds(Handles[i], Now[i].m_Min, Now[i].m_Max);
    }
    Tracker.Update();
    const auto Start = std::chrono::steady_clock::now();
    double UpdateNs = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
      const float Step = (f % 2 ? -0.01f : 0.01f);
      for (const std::size_t i : Moved[f]) {
        Now[i].m_Min.x += Step;
        Now[i].m_Max.x += Step;
        if (!PlaceAll) Tracker.PlaceBounds(Handles[i], Now[i].m_Min, Now[i].m_Max);
      }
      if (PlaceAll) {
        for (std::size_t i = 0; i < kCount; ++i)
          Tracker.PlaceBounds(Handles[i], Now[i].m_Min, Now[i].m_Max);
      }
      const auto UpdateStart = std::chrono::steady_clock::now();
      Tracker.Update();
      UpdateNs +=
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - UpdateStart)
              .count();
    }
    (PlaceAll ? AllUpdate : SomeUpdate).push_back(UpdateNs / kFrames);
    const double Ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count() /
        kFrames;
    (PlaceAll ? All : Some).push_back(Ns);
  }
  const auto Median = [](std::vector<double>& V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
  };
  AllNs = Median(All);
  MovedNs = Median(Some);
  AllUpdateNs = Median(AllUpdate);
  MovedUpdateNs = Median(SomeUpdate);
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::size_t Rest = ReadCount(Argc, Argv, "--rest", 32768);
  const std::size_t Movers = ReadCount(Argc, Argv, "--movers", 650);
  const std::size_t Frames = ReadCount(Argc, Argv, "--frames", 200);
  const std::size_t Repeats = ReadCount(Argc, Argv, "--repeats", 5);
  const char* OutPath = ReadText(Argc, Argv, "--out");
  const Recording R = Record(Rest, Movers, Frames);

  vkr_CEngJobsPairTrackerOptions Exact, Fat;
  Fat.m_Margin = 0.05f;  // btDbvtBroadphase's default margin
  Fat.m_PairsOnFatBoxes = true;
  const auto MakeExact = [&] { return std::make_unique<TrackerRun>(R, Exact); };
  const auto MakeFat = [&] { return std::make_unique<TrackerRun>(R, Fat); };
  const auto MakeBullet = [&] { return std::make_unique<BulletRun>(R); };
  const auto MakeMoved = [&] { return std::make_unique<MovedPairsRun>(R); };
  Result TrackerExact, TrackerFat, Bullet, Moved;
  MeasureMemory(TrackerExact, R, MakeExact);
  MeasureMemory(TrackerFat, R, MakeFat);
  MeasureMemory(Bullet, R, MakeBullet);
  MeasureMemory(Moved, R, MakeMoved);
  // Taking turns, so that a busy spell of the machine hits all three alike.
  for (std::size_t r = 0; r < Repeats; ++r) {
    MeasureTime(TrackerExact, R, MakeExact);
    MeasureTime(TrackerFat, R, MakeFat);
    MeasureTime(Bullet, R, MakeBullet);
    MeasureTime(Moved, R, MakeMoved);
  }

  const struct {
    const char* m_Name;
    const Result& m_Result;
  } Rows[] = {{"tracker_exact", TrackerExact},
              {"tracker_fat_0.05", TrackerFat},
              {"bullet_dbvt_broadphase", Bullet},
              {"moved_pairs_and_scan", Moved}};
  std::printf("%zu resting boxes, %zu movers, %zu frames, one thread each\n", Rest, Movers, Frames);
  for (const auto& Row : Rows) {
    std::printf(
        "%-24s %12.0f ns/step  %8.1f bytes/box (tracker's own %.1f)  %8zu pairs at the end\n",
        Row.m_Name, Row.m_Result.m_NsPerStep, Row.m_Result.m_BytesPerBox,
        Row.m_Result.m_OwnBytesPerBox, Row.m_Result.m_Pairs);
  }

  char Note[512];
  std::snprintf(Note, sizeof(Note),
                "%zu resting + %zu moving boxes, %zu frames, 1 thread each; ns/step tracker %.0f, "
                "btDbvtBroadphase %.0f",
                Rest, Movers, Frames, TrackerFat.m_NsPerStep, Bullet.m_NsPerStep);
  std::string Targets;
  const auto AddTarget = [&](const char* Name, double Measured, double Goal, const char* Extra) {
    char Line[1024];
    std::snprintf(Line, sizeof(Line), "target\t%s\t%.3f\t<= %.2f\t%s\t%s\n", Name, Measured, Goal,
                  Measured <= Goal ? "met" : "not met", Extra);
    Targets += Line;
  };
  AddTarget("tracker_fat_step_time_vs_btDbvtBroadphase",
            TrackerFat.m_NsPerStep / Bullet.m_NsPerStep, 1.0, Note);
  std::snprintf(
      Note, sizeof(Note),
      "same frames; exact pairs (no margin) against btDbvtBroadphase's fat pairs; ns/step "
      "%.0f vs %.0f",
      TrackerExact.m_NsPerStep, Bullet.m_NsPerStep);
  AddTarget("tracker_exact_step_time_vs_btDbvtBroadphase",
            TrackerExact.m_NsPerStep / Bullet.m_NsPerStep, 1.0, Note);
  std::snprintf(Note, sizeof(Note),
                "same frames; the moved entries' pairs from vkr_EngJobsFindMovedPairs (on the "
                "corners as the space rounds them outward) compared with the whole pair list; "
                "ns/step %.0f vs %.0f",
                TrackerExact.m_NsPerStep, Moved.m_NsPerStep);
  AddTarget("tracker_exact_step_time_vs_moved_pairs_and_scan",
            TrackerExact.m_NsPerStep / Moved.m_NsPerStep, 1.0, Note);
  std::snprintf(Note, sizeof(Note),
                "bytes per box once warm (space + tracker) %.1f vs btDbvtBroadphase %.1f, counted "
                "as requested",
                TrackerFat.m_BytesPerBox, Bullet.m_BytesPerBox);
  AddTarget("tracker_memory_per_proxy_vs_btDbvtBroadphase",
            TrackerFat.m_BytesPerBox / Bullet.m_BytesPerBox, 1.0, Note);
  for (const bool OnFat : {false, true}) {
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.05f;
    Options.m_PairsOnFatBoxes = OnFat;
    double AllNs, MovedNs, AllUpdateNs, MovedUpdateNs;
    MeasureResync(AllNs, MovedNs, AllUpdateNs, MovedUpdateNs, Options, Repeats);
    std::snprintf(Note, sizeof(Note),
                  "10,000 boxes, a tenth moved per frame, the rest given their box again; placing "
                  "and Update, ns/frame %.0f (every box placed) vs %.0f (the moved ones); Update "
                  "alone %.0f vs %.0f (%.3fx)",
                  AllNs, MovedNs, AllUpdateNs, MovedUpdateNs, AllUpdateNs / MovedUpdateNs);
    AddTarget(OnFat ? "tracker_fat_update_after_placing_every_box_vs_the_moved"
                    : "tracker_exact_update_after_placing_every_box_vs_the_moved",
              AllNs / MovedNs, 1.2, Note);
  }
  std::fputs(Targets.c_str(), stdout);
  if (OutPath) {
    if (FILE* F = std::fopen(OutPath, "w")) {
      std::fputs(Targets.c_str(), F);
      std::fclose(F);
    } else {
      std::fprintf(stderr, "cannot write %s\n", OutPath);
      return 1;
    }
  }
  return 0;
}
