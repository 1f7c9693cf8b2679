// velkor_demo - a game-like scene over one space: each frame moves the boxes
// with one batch placement, culls them against a moving camera's frustum,
// casts rays from the camera, finds every overlapping pair, the boxes nearest
// to a walking player, the first box its thrown ball hits and the boxes
// touching trigger volumes of a second space, then prints what each of those
// cost per frame and draws the tree of the last frame as an SVG top view.
//
//   velkor_demo [--entries N] [--frames N] [--seed N] [--threads N]
//               [--rays N] [--out file.svg] [--quiet]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "demo_queries.h"
#include "demo_svg.h"
#include "demo_world.h"

namespace {

// The CPUs this process may run on (which taskset and container limits
// narrow), or failing that every hardware thread.
unsigned CountUsableCpus() {
#if defined(__linux__)
  cpu_set_t Set;
  if (sched_getaffinity(0, sizeof Set, &Set) == 0) return unsigned(std::max(1, CPU_COUNT(&Set)));
#endif
  // Reached when the affinity call fails or the platform is not Linux. hardware_concurrency may
  // return 0 when the count is unknown, so the floor of 1 keeps the result usable as a thread
  // count.
  return std::max(1u, std::thread::hardware_concurrency());
}

// The defaults are repeated by hand in the usage text, so change both together. m_Threads holds a
// real count from construction on, and an empty m_Out means no picture.
struct Options {
  int m_Entries = 10000;
  int m_Frames = 300;
  unsigned m_Seed = 1;
  unsigned m_Threads = CountUsableCpus();
  int m_Rays = 256;
  std::string m_Out;
  bool m_Quiet = false;
};

void PrintUsage(std::FILE* To) {
  std::fprintf(To,
               "usage: velkor_demo [--entries N] [--frames N] [--seed N] [--threads N]\n"
               "                   [--rays N] [--out file.svg] [--quiet]\n"
               "  --entries N   boxes in the scene (default 10000)\n"
               "  --frames N    frames to run (default 300)\n"
               "  --seed N      seed of the scene (default 1)\n"
               "  --threads N   threads for the ray casts and the pairs (default and 0:\n"
               "                one per CPU the process may use)\n"
               "  --rays N      rays cast per frame (default 256)\n"
               "  --out FILE    write an SVG top view of the tree and the last frame\n"
               "  --quiet       no progress line\n");
}

// Accepts only text that is a decimal number to its end: "12x" stops strtol at the x, and ""
// leaves End at Text. The cap of 100000000 lets callers cast the result to int or unsigned without
// loss, and also rejects the clamped value strtol returns on overflow. Out is overwritten even on
// failure.
bool ParseCount(long& Out, const char* Text, long Min) {
  char* End = nullptr;
  Out = std::strtol(Text, &End, 10);
  return End != Text && *End == '\0' && Out >= Min && Out <= 100000000;
}

bool ParseOptions(Options& O, int Argc, char** Argv) {
  for (int i = 1; i < Argc; ++i) {
    const char* Arg = Argv[i];
    const char* Value = i + 1 < Argc ? Argv[i + 1] : nullptr;
    long N = 0;
    // Consumes the value only once it has parsed. ++i is at least 2 here, so it also counts as
    // true. On failure i stays on the option and the chain falls through to the error branch,
    // which names that option.
    auto Count = [&](long Min) { return Value && ParseCount(N, Value, Min) && ++i; };
    if (!std::strcmp(Arg, "--quiet")) {
      O.m_Quiet = true;
    } else if (!std::strcmp(Arg, "--help") || !std::strcmp(Arg, "-h")) {
      PrintUsage(stdout);
      std::exit(0);
    } else if (!std::strcmp(Arg, "--out") && Value) {
      O.m_Out = Value;
      ++i;
    } else if (!std::strcmp(Arg, "--entries") && Count(1)) {
      O.m_Entries = int(N);
    } else if (!std::strcmp(Arg, "--frames") && Count(1)) {
      O.m_Frames = int(N);
    } else if (!std::strcmp(Arg, "--seed") && Count(0)) {
      O.m_Seed = unsigned(N);
    } else if (!std::strcmp(Arg, "--threads") && Count(0)) {
      // Zero is replaced here, so the batch calls and the summary both get the actual number of
      // threads.
      O.m_Threads = N ? unsigned(N) : CountUsableCpus();
    } else if (!std::strcmp(Arg, "--rays") && Count(0)) {
      O.m_Rays = int(N);
    } else {
      std::fprintf(stderr, "velkor_demo: bad or incomplete option '%s'\n", Arg);
      PrintUsage(stderr);
      return false;
    }
  }
  return true;
}

/// Time and result of one kind of work, summed over the frames.
struct Tally {
  double m_TotalMs = 0.0;
  double m_MaxMs = 0.0;
  // What this sums depends on the row: a distance for the nearest boxes, a count for the others.
  // The caller adds to it after Time returns, which keeps the counting out of the measurement.
  double m_Results = 0.0;
  double m_LastMs = 0.0;

  // Runs Work once on the calling thread. The steady clock does not jump when the system time is
  // adjusted, so a duration cannot come out negative.
  template <class F>
  void Time(F&& Work) {
    const auto Start = std::chrono::steady_clock::now();
    Work();
    m_LastMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    m_TotalMs += m_LastMs;
    m_MaxMs = std::max(m_MaxMs, m_LastMs);
  }
};

// Prints the mean and the worst frame: 150 ms over 300 frames gives a mean of 0.500. Frames must
// not be zero, which the minimum of 1 for --frames ensures. A null Unit leaves out the result
// column.
void PrintRow(const char* What, const Tally& T, int Frames, const char* Unit) {
  std::printf("  %-22s %9.3f %9.3f", What, T.m_TotalMs / Frames, T.m_MaxMs);
  if (Unit) std::printf("   %9.1f %s", T.m_Results / Frames, Unit);
  std::printf("\n");
}

// The player's nearest boxes, its thrown ball and the trigger volumes.
void RunQueries(vkr_CDemoQueryFrame& Frame, const vkr_CDemoQueries& Queries, vkr_CDemoWorld& World,
                float Time, Tally& Nearest, Tally& Ball, Tally& Triggers) {
  Nearest.Time([&] { Queries.FindNearest(Frame, World.GetSpace(), Time); });
  // The list is sorted nearest first, so its last element is the farthest of those found; an empty
  // list adds nothing.
  Nearest.m_Results += Frame.m_Nearest.empty() ? 0.0 : double(Frame.m_Nearest.back().m_Dist);
  Ball.Time([&] { Queries.ThrowBall(Frame, World.GetSpace(), Time); });
  // Adds 1 for a hit and 0 for a miss, so the printed mean is the share of frames with a hit: 150
  // hits in 300 frames show as 0.5.
  Ball.m_Results += Frame.m_BallHit.m_Entry != nullptr;
  // A few volumes: one thread does it sooner than starting others.
  Triggers.Time([&] { Queries.FindTriggered(Frame, World.GetSpace(), 1); });
  Triggers.m_Results += double(Frame.m_Triggered.size());
}

void PrintQueryRows(const Tally& Nearest, const Tally& Ball, const Tally& Triggers, int Frames) {
  char Label[64];
  std::snprintf(Label, sizeof Label, "%d nearest to player", vkr_CDemoQueries::kNearestCount);
  PrintRow(Label, Nearest, Frames, "farthest of them");
  PrintRow("swept ball", Ball, Frames, "hits");
  PrintRow("triggers (two spaces)", Triggers, Frames, "pairs");
}

}  // namespace

int main(int Argc, char** Argv) {
  Options O;
  if (!ParseOptions(O, Argc, Argv)) return 2;
  // Carriage returns suit only a terminal, so a redirected stderr gets no progress line.
  const bool Progress = !O.m_Quiet && isatty(STDERR_FILENO);
  // Simulated time advances by this fixed step however long a frame takes, so frame 300 is at 5
  // seconds on any machine.
  constexpr float kDt = 1.0f / 60.0f;

  vkr_CDemoWorld World(O.m_Entries, O.m_Seed);
  const vkr_CDemoQueries Queries(World);
  Tally Move, Cull, Rays, Pairs, Nearest, Ball, Triggers;
  std::size_t MaxNodes = 0, MaxDepth = 0;
  vkr_CDemoFrame Last;

  for (int f = 1; f <= O.m_Frames; ++f) {
    const float Time = float(f) * kDt;
    // The move comes first, so that every query below sees the boxes where they stand at Time.
    Move.Time([&] { World.MoveTo(Time); });

    vkr_CDemoFrame Frame;
    Frame.m_Index = f;
    Frame.m_Camera = World.CameraAt(Time);
    // Declared outside the timed lambda because its list is read afterwards, for the tally and for
    // the last frame's picture.
    vkr_CEngJobsFrustumJob CullJob(Frame.m_Camera.m_Frustum);
    Cull.Time([&] { World.GetSpace().Enum(&CullJob); });
    Cull.m_Results += double(CullJob.GetFound().size());

    Frame.m_Rays = World.CastRays(Frame.m_Camera, O.m_Rays);
    // One job per ray in the same order, so the hits pushed below line up with Frame.m_Rays by
    // index. Making the rays and jobs stays outside the timer.
    std::vector<vkr_CEngJobsRayClosestJob> RayJobs(Frame.m_Rays.begin(), Frame.m_Rays.end());
    Rays.Time([&] { vkr_EngJobsRunBatch(World.GetSpace(), RayJobs, O.m_Threads); });
    for (const vkr_CEngJobsRayClosestJob& Job : RayJobs) {
      Frame.m_Hits.push_back(Job.GetHit());
      Rays.m_Results += Job.GetHit().m_Entry != nullptr;
    }

    Pairs.Time([&] { vkr_EngJobsFindPairs(Frame.m_Pairs, World.GetSpace(), O.m_Threads); });
    Pairs.m_Results += double(Frame.m_Pairs.size());
    RunQueries(Frame.m_Queries, Queries, World, Time, Nearest, Ball, Triggers);

    vkr_CEngMiscSpaceStats Stats;
    // Gathered after the timed work, so the cost of the statistics shows in no row.
    World.GetTree().GetStats(Stats);
    MaxNodes = std::max(MaxNodes, Stats.m_NodeCount);
    MaxDepth = std::max(MaxDepth, Stats.m_Depth);
    if (Progress) {
      std::fprintf(stderr,
                   "\rframe %d/%d  move %.2f ms  cull %.2f ms  rays %.2f ms  pairs %.2f ms   ", f,
                   O.m_Frames, Move.m_LastMs, Cull.m_LastMs, Rays.m_LastMs, Pairs.m_LastMs);
    }
    if (f == O.m_Frames) {
      // Only the last frame is drawn, so only it copies the visible list, before CullJob goes out
      // of scope. --frames is at least 1, so Last is always filled by the end of the loop.
      Frame.m_Visible = CullJob.GetFound();
      Last = std::move(Frame);
    }
  }
  if (Progress) std::fprintf(stderr, "\r%79s\r", "");

  std::printf("velkor_demo: %d boxes (%d moving), %d frames, seed %u, %u threads\n\n", O.m_Entries,
              World.GetMovingCount(), O.m_Frames, O.m_Seed, O.m_Threads);
  std::printf("  per frame                mean ms    max ms      result\n");
  char Label[64];
  std::snprintf(Label, sizeof Label, "move %d (batch)", World.GetMovingCount());
  PrintRow(Label, Move, O.m_Frames, nullptr);
  PrintRow("frustum cull", Cull, O.m_Frames, "boxes in view");
  std::snprintf(Label, sizeof Label, "%d closest-hit rays", O.m_Rays);
  PrintRow(Label, Rays, O.m_Frames, "hits");
  PrintRow("overlapping pairs", Pairs, O.m_Frames, "pairs");
  PrintQueryRows(Nearest, Ball, Triggers, O.m_Frames);
  vkr_CEngMiscSpaceStats Stats;
  World.GetTree().GetStats(Stats);
  // Stays null for a valid tree; otherwise Validate leaves a text here, which is printed in the
  // tree line and makes the exit code 1 before a picture is written.
  const char* Invalid = nullptr;
  World.GetTree().Validate(Invalid);
  std::printf("\n  tree: %zu entries, %zu nodes (at most %zu), depth %zu (at most %zu), %s\n",
              Stats.m_EntryCount, Stats.m_NodeCount, MaxNodes, Stats.m_Depth, MaxDepth,
              Invalid ? Invalid : "valid");
  if (Invalid) return 1;

  if (!O.m_Out.empty()) {
    // The summary is already printed by now, so a failed write costs only the picture and the exit
    // code.
    if (!vkr_DemoWriteSvg(O.m_Out, World, Queries, Last)) {
      std::fprintf(stderr, "velkor_demo: cannot write %s\n", O.m_Out.c_str());
      return 1;
    }
    std::printf("  picture: %s (frame %d)\n", O.m_Out.c_str(), Last.m_Index);
  }
  return 0;
}
