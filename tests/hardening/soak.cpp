// soak.cpp - a long game-like session on one space, checked as it runs.
//
// usage: velkor_soak [--entries N] [--frames F] [--seed S] [--check-every K]
//
// N entries (default 20000) live in a world of fixed density. Every frame
// most of them move a little, a few teleport, turn or change size, a few
// blow up to NaN and recover the frame after, and about 0.5% are destroyed
// and as many created. Every K frames (default 25) the tree is validated, a
// sample of box queries is compared with brute force, and the memory the
// module holds is compared with its bound: the space, the living entries
// and at most 2 * living + 1 nodes, all counted through the allocation
// hooks. The middle frame takes everything out and places it back, as a
// level reload does. Prints the figures at every check and a summary, and
// exits non-zero on the first fault.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "space_probe.h"
#include "test_support.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;

// ParseOptions accepts positive values only, so Run can divide by m_CheckEvery, and the
// constructor has at least one entry to size the world for.
struct vkr_SSoakOptions {
  long m_Entries = 20000;
  long m_Frames = 1000;
  long m_CheckEvery = 25;
  unsigned long m_Seed = 1;
};

// Frame leaves a Static where it was spawned, moves a Mover by its velocity, and gives a Jumper a
// 2% chance per frame of landing somewhere new instead. Despawn picks by index alone, so all three
// kinds are destroyed and replaced.
enum class vkr_ESoakKind { Static, Mover, Jumper };

// The model that Check compares the tree with. The pose here stays finite even while the entry is
// blown up, because the NaN goes straight into the Appoint call; recovery therefore needs nothing
// but another Appoint with the stored values.
struct vkr_SSoakEntity {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;
  vkr_ESoakKind m_Kind;
  Vec m_Pos, m_Vel, m_Ext;
  Quat m_Rot;
  bool m_BlownUp = false;  ///< its last Appoint was NaN, so it is out
};

// Totals for the summary. The NaN calls count as m_BlowUps and are not part of m_Appoints.
struct vkr_SSoakCounts {
  long long m_Appoints = 0, m_Creates = 0, m_Destroys = 0, m_Teleports = 0, m_BlowUps = 0;
  long long m_Queries = 0, m_QueryHits = 0, m_Checks = 0;
};

class vkr_CSoak {
 public:
  // The side grows with the cube root of the entry count, which gives each entry 6 * 6 * 6 = 216
  // units of volume whatever N is: 20000 entries make a side of about 163. All random draws come
  // from the one seeded generator, so a run can be repeated from its options.
  explicit vkr_CSoak(const vkr_SSoakOptions& Opt)
      : m_Opt(Opt),
        m_Rng(static_cast<std::mt19937::result_type>(Opt.m_Seed)),
        m_World(std::cbrt(static_cast<float>(Opt.m_Entries)) * 6.0f),
        m_Space(vkr_EngMiscSpaceCreate()),
        m_Misc(I::Space(m_Space)) {}

  bool Run() {
    const auto Start = std::chrono::steady_clock::now();
    for (long i = 0; i < m_Opt.m_Entries; ++i) Spawn();
    std::printf("%8s %8s %8s %8s %10s %6s\n", "frame", "living", "tree", "free", "allocated",
                "depth");
    if (!Check(0)) return false;
    for (long f = 1; f <= m_Opt.m_Frames; ++f) {
      // With the default 1000 frames this is frame 500. A one-frame run gives 0, which f never
      // equals, so it has no reload.
      if (f == m_Opt.m_Frames / 2) Reload();
      Frame();
      // The last frame is checked even when it is no multiple of K: 1010 frames with K = 25 are
      // checked at 1000 and again at 1010.
      if ((f % m_Opt.m_CheckEvery == 0 || f == m_Opt.m_Frames) && !Check(f)) return false;
    }
    // Must come before the summary, which states that nothing is left allocated.
    if (!TearDown()) return false;
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf(
        "survived %ld frames: %lld appoints, %lld teleports, %lld blow-ups, %lld creates, "
        "%lld destroys; %lld queries (%lld hits) and %lld full checks exact; peak %zu blocks "
        "allocated, %zu nodes; nothing left allocated (%.1f s)\n",
        m_Opt.m_Frames, m_Counts.m_Appoints, m_Counts.m_Teleports, m_Counts.m_BlowUps,
        m_Counts.m_Creates, m_Counts.m_Destroys, m_Counts.m_Queries, m_Counts.m_QueryHits,
        m_Counts.m_Checks, m_PeakOutstanding, m_PeakNodes, Seconds);
    return true;
  }

 private:
  float Uniform(float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(m_Rng); }
  bool Chance(double P) { return std::bernoulli_distribution(P)(m_Rng); }
  // N must not be 0, since N - 1 would wrap around to the largest index.
  std::size_t Pick(std::size_t N) {
    return std::uniform_int_distribution<std::size_t>(0, N - 1)(m_Rng);
  }

  Vec AnyPlace() { return Vec(Uniform(0, m_World), Uniform(0, m_World), Uniform(0, m_World)); }

  Quat AnyRot() {
    const Quat Q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    const float N = std::sqrt(Q.x * Q.x + Q.y * Q.y + Q.z * Q.z + Q.w * Q.w);
    // Four draws near zero have no usable direction, and dividing by their norm would blow up the
    // rotation, so they become the identity.
    return N > 1e-3f ? Quat(Q.x / N, Q.y / N, Q.z / N, Q.w / N) : Quat(0, 0, 0, 1);
  }

  // Mostly props and characters, now and then a building-sized box.
  Vec AnyExt() {
    if (Chance(0.002)) return Vec(Uniform(20, 100), Uniform(5, 30), Uniform(20, 100));
    return Vec(Uniform(0.1f, 2), Uniform(0.1f, 2), Uniform(0.1f, 2));
  }

  void Spawn() {
    vkr_SSoakEntity E;
    E.m_Entry = m_Space->CreateEntry();
    const float Roll = Uniform(0, 1);
    E.m_Kind = Roll < 0.15f   ? vkr_ESoakKind::Static
               : Roll < 0.95f ? vkr_ESoakKind::Mover
                              : vkr_ESoakKind::Jumper;
    E.m_Pos = AnyPlace();
    E.m_Vel = Vec(Uniform(-0.2f, 0.2f), Uniform(-0.2f, 0.2f), Uniform(-0.05f, 0.05f));
    E.m_Ext = AnyExt();
    E.m_Rot = AnyRot();
    ++m_Counts.m_Creates;
    Appoint(E);
    m_Entities.push_back(std::move(E));
  }

  // Moving the last entity into the gap avoids shifting the rest, but changes the order, so an
  // index does not name the same entity afterwards. Dropping the pointer is all that is done here
  // to destroy the entry; the next Check would notice one still in the tree or still allocated.
  void Despawn(std::size_t i) {
    std::swap(m_Entities[i], m_Entities.back());
    m_Entities.pop_back();
    ++m_Counts.m_Destroys;
  }

  void Appoint(const vkr_SSoakEntity& E) {
    E.m_Entry->Appoint(E.m_Pos, E.m_Rot, E.m_Ext);
    ++m_Counts.m_Appoints;
  }

  void Frame() {
    for (vkr_SSoakEntity& E : m_Entities) {
      // An entity recovering from NaN is placed at its stored pose and sits out the rest of this
      // frame's changes, so it cannot blow up twice in a row.
      if (E.m_BlownUp) {
        E.m_BlownUp = false;
        Appoint(E);
        continue;
      }
      if (E.m_Kind == vkr_ESoakKind::Static) continue;
      if (E.m_Kind == vkr_ESoakKind::Jumper && Chance(0.02)) {
        E.m_Pos = AnyPlace();
        ++m_Counts.m_Teleports;
      } else {
        E.m_Pos = E.m_Pos + E.m_Vel;
        Bounce(E);
      }
      if (Chance(0.01)) E.m_Rot = AnyRot();
      if (Chance(0.001)) E.m_Ext = AnyExt();
      if (Chance(0.0001)) {
        E.m_Entry->Appoint(Vec(NAN, E.m_Pos.y, E.m_Pos.z), E.m_Rot, E.m_Ext);
        E.m_BlownUp = true;
        ++m_Counts.m_BlowUps;
        continue;
      }
      Appoint(E);
    }
    // 20000 entries give 100 destroyed and 100 created; below 200 entries the minimum of 1 keeps
    // some churn going. Both loops use the same count, so the number of living entries is the same
    // after each frame.
    const std::size_t Churn = std::max<std::size_t>(1, m_Entities.size() / 200);
    for (std::size_t i = 0; i < Churn && !m_Entities.empty(); ++i) Despawn(Pick(m_Entities.size()));
    for (std::size_t i = 0; i < Churn; ++i) Spawn();
  }

  // Turns the velocity on each axis that has left the world, without clamping the position. An x
  // of 0.1 with velocity -0.2 goes to -0.1, turns, and is back at 0.1 on the next move.
  void Bounce(vkr_SSoakEntity& E) {
    for (float Vec::*a : {&Vec::x, &Vec::y, &Vec::z}) {
      if (E.m_Pos.*a < 0 || E.m_Pos.*a > m_World) E.m_Vel.*a = -(E.m_Vel.*a);
    }
  }

  // Blown-up entities are placed back as well, so their flag has to be cleared here or Check would
  // expect them to be out of the tree.
  void Reload() {
    m_Space->ExtractAll();
    for (vkr_SSoakEntity& E : m_Entities) {
      E.m_BlownUp = false;
      Appoint(E);
    }
  }

  bool Fault(long Frame, const std::string& What) {
    std::fprintf(stderr, "soak: frame %ld: %s\n", Frame, What.c_str());
    return false;
  }

  bool Check(long Frame) {
    ++m_Counts.m_Checks;
    const char* Invalid = nullptr;
    if (!m_Misc->Validate(Invalid)) return Fault(Frame, std::string("invalid tree: ") + Invalid);
    std::size_t Inserted = 0;
    for (const vkr_SSoakEntity& E : m_Entities) {
      // The two flags must be opposites, so equal values are the fault: either a blown-up entry is
      // still in the tree or a sound one is missing.
      if (E.m_Entry->IsInserted() == E.m_BlownUp) return Fault(Frame, "IsInserted is wrong");
      Inserted += !E.m_BlownUp;
    }
    vkr_CEngMiscSpaceStats Stats;
    m_Misc->GetStats(Stats);
    if (Stats.m_EntryCount != Inserted) return Fault(Frame, "tree lost or gained entries");

    const std::size_t Living = m_Entities.size();
    const std::size_t Tree = Stats.m_NodeCount, Free = Stats.m_FreeNodeCount;
    const std::size_t Outstanding = m_Probe.GetOutstanding();
    std::printf("%8ld %8zu %8zu %8zu %10zu %6zu\n", Frame, Living, Tree, Free, Outstanding,
                Stats.m_Depth);
    if (Tree + Free > 2 * Living + 1) return Fault(Frame, "more nodes than 2 * living + 1");
    // The 1 is the space itself. Blown-up entries count as living because their blocks still
    // exist: 20000 living with 39999 nodes, in use and free together, must give exactly 60000
    // blocks.
    if (Outstanding != 1 + Living + Tree + Free) {
      return Fault(Frame, "allocations are not the space, the entries and the nodes");
    }
    m_PeakOutstanding = std::max(m_PeakOutstanding, Outstanding);
    m_PeakNodes = std::max(m_PeakNodes, Tree + Free);

    for (int q = 0; q < 32; ++q) {
      const Vec Centre = AnyPlace();
      const Vec Half(Uniform(0.5f, 20.0f));
      if (!QueryMatches(Centre - Half, Centre + Half)) return Fault(Frame, "query differs");
    }
    return true;
  }

  // Blown-up entities are skipped because a query must not find them. The walk delivers entries in
  // its own order, so both lists are sorted by address first; an entry that is missing, extra or
  // delivered twice makes them differ.
  bool QueryMatches(const Vec& Min, const Vec& Max) {
    vkr_CTestBoxJob Job(Min, Max);
    m_Space->Enum(&Job);
    std::vector<vkr_CEngSpaceEntry*> Expected;
    for (const vkr_SSoakEntity& E : m_Entities) {
      if (E.m_BlownUp) continue;
      Vec BoxMin, BoxMax;
      vkr_TestWorldBox(BoxMin, BoxMax, E.m_Pos, E.m_Rot, E.m_Ext);
      if (vkr_TestOverlaps(BoxMin, BoxMax, Min, Max)) Expected.push_back(E.m_Entry);
    }
    std::sort(Job.m_Taken.begin(), Job.m_Taken.end());
    std::sort(Expected.begin(), Expected.end());
    ++m_Counts.m_Queries;
    m_Counts.m_QueryHits += static_cast<long long>(Expected.size());
    return Job.m_Taken == Expected;
  }

  // The entries go first, then the space. m_Misc is a plain pointer to that space, so it is
  // cleared before the space is released.
  bool TearDown() {
    m_Entities.clear();
    m_Misc = nullptr;
    m_Space = nullptr;
    if (m_Probe.GetOutstanding() != 0 || m_Probe.GetStrayReleaseCount() != 0) {
      return Fault(m_Opt.m_Frames, "blocks left after the last entry and the space");
    }
    return true;
  }

  // Declared first so that the hooks are in place before m_Space is created and stay until the
  // members after it are destroyed. Declared later, it would miss the space's own block and the
  // totals in Check would be off by one.
  vkr_CTestAllocProbe m_Probe;
  vkr_SSoakOptions m_Opt;
  std::mt19937 m_Rng;
  float m_World;
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  vkr_CEngMiscSpace* m_Misc;
  std::vector<vkr_SSoakEntity> m_Entities;
  vkr_SSoakCounts m_Counts;
  std::size_t m_PeakOutstanding = 0, m_PeakNodes = 0;
};

// Reads name and value pairs. Trailing text as in "12x" stops the parse early and is refused, and
// a value without digits reads as 0 and is refused too. A name without a value leaves Argc even,
// which the final return rejects; no arguments at all keep the defaults.
bool ParseOptions(vkr_SSoakOptions& Opt, int Argc, char** Argv) {
  for (int i = 1; i + 1 < Argc; i += 2) {
    char* End = nullptr;
    const long Value = std::strtol(Argv[i + 1], &End, 10);
    if (*End != '\0' || Value <= 0) return false;
    if (std::strcmp(Argv[i], "--entries") == 0) {
      Opt.m_Entries = Value;
    } else if (std::strcmp(Argv[i], "--frames") == 0) {
      Opt.m_Frames = Value;
    } else if (std::strcmp(Argv[i], "--seed") == 0) {
      Opt.m_Seed = static_cast<unsigned long>(Value);
    } else if (std::strcmp(Argv[i], "--check-every") == 0) {
      Opt.m_CheckEvery = Value;
    } else {
      return false;
    }
  }
  return Argc % 2 == 1;
}

}  // namespace

int main(int Argc, char** Argv) {
  vkr_SSoakOptions Opt;
  if (!ParseOptions(Opt, Argc, Argv)) {
    std::fprintf(stderr, "usage: %s [--entries N] [--frames F] [--seed S] [--check-every K]\n",
                 Argv[0]);
    return 2;
  }
  // Created before the soak so that assertions fired while the space is being built are recorded
  // too. Any recorded assertion fails the run, even if all of Run's own checks passed.
  vkr_CTestAssertWatch Asserts;
  vkr_CSoak Soak(Opt);
  const bool Survived = Soak.Run();
  for (const vkr_CTestAssertWatch::Fired& F : Asserts.GetFired()) {
    std::fprintf(stderr, "soak: %s:%d: assertion failed: %s\n", F.m_File.c_str(), F.m_Line,
                 F.m_Expr.c_str());
  }
  return Survived && Asserts.GetFired().empty() ? 0 : 1;
}
