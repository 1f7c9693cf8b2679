// Randomized differential test: seeded sequences of create, appoint, move,
// extract, ExtractAll and destroy, with the space's Validate after every
// step and every query's result set compared with a brute-force scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "space_probe.h"
#include "test_support.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;

// Pairs an entry handle with the state the test expects of it; a pose of zeros goes with an entry
// that is new, extracted or was given non-finite input.
struct Shadow {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;
  bool m_Inserted = false;
  Vec m_Pos{0.0f}, m_Ext{0.0f};
  Quat m_Rot{0.0f};
};

class Scenario {
 public:
  // The seed fixes every later choice, but the standard leaves the distributions' algorithms to
  // the library, so another toolchain may turn the same seed into another sequence.
  explicit Scenario(unsigned Seed) : m_Rng(Seed), m_Space(vkr_EngMiscSpaceCreate()) {}

  float Uniform(float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(m_Rng); }
  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(m_Rng); }

  // Values chosen to hit shared cells, cell boundaries and the float range's edges.
  float Coord() {
    switch (Pick(10)) {
      case 0:
        // Pick(9) gives 0 to 8, so this yields multiples of 0.5 from -2 to 2, and entries often
        // coincide exactly.
        return float(Pick(9)) * 0.5f - 2.0f;  // shared cells and boundaries
      case 1:
        return Uniform(-1e4f, 1e4f);
      case 2:
        return Uniform(-1e7f, 1e7f);
      case 3: {
        static const float kExtreme[] = {1e10f, -1e10f, 9e37f, -3e38f, 3.4028235e38f, 1e-40f, 0.0f};
        return kExtreme[Pick(7)];
      }
      default:
        return Uniform(-8.0f, 8.0f);
    }
  }
  float Extent() {
    switch (Pick(12)) {
      case 0:
        return 0.0f;
      case 1:
        return -Uniform(0.0f, 2.0f);
      case 2: {
        static const float kExtreme[] = {1e-40f, 1e-30f, 1e38f, 3e38f, 3.4028235e38f};
        return kExtreme[Pick(5)];
      }
      case 3:
        return Uniform(0.0f, 100.0f);
      default:
        return Uniform(0.0f, 1.0f);
    }
  }
  Quat Rotation() {
    switch (Pick(8)) {
      case 0:
        return Quat(0.0f);
      case 1:
        return Quat(0.0f, 0.0f, 0.0f, Uniform(0.1f, 3.0f));
      case 2:
        // Squaring 1e20 gives 1e40, past float's limit of about 3.4e38, while the 1e19 below
        // squares to a finite 1e38.
        return Quat(1e20f, 1e20f, 0.0f, 0.0f);
      case 3:
        return Quat(0.0f, 0.0f, 0.0f, 1e19f);
      case 4:
      case 5: {
        Quat q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return n > 0 ? Quat(q.x / n, q.y / n, q.z / n, q.w / n) : Quat(0, 0, 0, 1);
      }
      default:
        return Quat(0.0f, 0.0f, 0.0f, 1.0f);
    }
  }

  // Non-finite input is expected to leave the entry out of the space, even if it was in before.
  // Callers pass S's own fields by reference, so Finite must be settled before any field is
  // written.
  void Appoint(Shadow& S, const Vec& Pos, const Quat& Rot, const Vec& Ext) {
    S.m_Entry->Appoint(Pos, Rot, Ext);
    const bool Finite = IsFinite(Pos) && IsFinite(Rot) && IsFinite(Ext);
    S.m_Inserted = Finite;
    S.m_Pos = Finite ? Pos : Vec(0.0f);
    S.m_Rot = Finite ? Rot : Quat(0.0f);
    S.m_Ext = Finite ? Ext : Vec(0.0f);
  }

  void Step() {
    const int Op = Pick(100);
    // Creating when the list is empty keeps Pick below from being called with 0. Creation takes 8
    // steps in 100 and destruction 6, so 2000 steps leave roughly 40 entries.
    if (m_Entries.empty() || Op < 8) {
      m_Entries.push_back({m_Space->CreateEntry()});
      return;
    }
    Shadow& S = m_Entries[Pick(int(m_Entries.size()))];
    if (Op < 40) {
      Appoint(S, Vec(Coord(), Coord(), Coord()), Rotation(), Vec(Extent(), Extent(), Extent()));
    } else if (Op < 65) {
      const float d = Pick(2) ? 0.01f : 1.0f;
      // An extracted entry is moved from the zero pose and so becomes inserted. At 1e10
      // neighbouring floats are 1024 apart, so there the sum equals the old position.
      Appoint(S, S.m_Pos + Vec(Uniform(-d, d), Uniform(-d, d), Uniform(-d, d)), S.m_Rot, S.m_Ext);
    } else if (Op < 78) {
      Appoint(S, S.m_Pos, S.m_Rot, S.m_Ext);  // identical re-appoint
    } else if (Op < 80) {
      const float Bad[] = {NAN, INFINITY, -INFINITY};
      Appoint(S, Vec(Bad[Pick(3)], 0.0f, 0.0f), S.m_Rot, S.m_Ext);
    } else if (Op < 88) {
      S.m_Entry->Extract();
      S.m_Inserted = false;
      S.m_Pos = S.m_Ext = Vec(0.0f);
      S.m_Rot = Quat(0.0f);
    } else if (Op < 89) {
      m_Space->ExtractAll();
      // Only the flag is cleared, so a later move or re-appoint starts from the old pose, unlike
      // after Extract.
      for (Shadow& T : m_Entries) T.m_Inserted = false;
    } else if (Op < 95) {
      // The order of m_Entries has no meaning, so swapping with the last one avoids shifting the
      // rest. The entry may still be inserted when its handle is dropped.
      std::swap(S, m_Entries.back());
      m_Entries.pop_back();
    } else {
      Query();
    }
  }

  void Query() {
    Vec Cen(Coord(), Coord(), Coord());
    // Centring half of the queries on an entry's position makes hits likely even when entries are
    // far apart.
    if (!m_Entries.empty() && Pick(2)) Cen = m_Entries[Pick(int(m_Entries.size()))].m_Pos;
    const Vec Half(Pick(3) ? Uniform(0.0f, 2.0f) : Uniform(0.0f, 1e4f));
    vkr_CTestBoxJob Job(Cen - Half, Cen + Half);
    m_Space->Enum(&Job);
    // Multisets ignore the order of results but still fail if an entry is reported twice.
    std::multiset<vkr_CEngSpaceEntry*> Got(Job.m_Taken.begin(), Job.m_Taken.end());
    std::multiset<vkr_CEngSpaceEntry*> Want;
    for (const Shadow& S : m_Entries) {
      Vec Min, Max;
      vkr_TestWorldBox(Min, Max, S.m_Pos, S.m_Rot, S.m_Ext);
      if (S.m_Inserted && vkr_TestOverlaps(Min, Max, Job.m_Min, Job.m_Max)) {
        Want.insert(S.m_Entry.Get());
      }
    }
    ASSERT_EQ(Got, Want) << "query around (" << Cen.x << ", " << Cen.y << ", " << Cen.z << ")";
  }

  void Check() {
    const vkr_CEngMiscSpace* Space = I::Space(m_Space);
    const char* Invalid = nullptr;
    ASSERT_TRUE(Space->Validate(Invalid)) << Invalid;
    std::size_t Inserted = 0;
    for (const Shadow& S : m_Entries) {
      ASSERT_EQ(S.m_Entry->IsInserted(), S.m_Inserted);
      ASSERT_EQ(I::ValidateEntry(I::AsEntry(S.m_Entry)), "");
      Inserted += S.m_Inserted;
    }
    vkr_CEngMiscSpaceStats Stats;
    Space->GetStats(Stats);
    ASSERT_EQ(Stats.m_EntryCount, Inserted);
    // The limit follows the entries alive now, not the peak, and counts free nodes too: with 3
    // entries at most 7 nodes may remain, so destroying entries must also shrink the storage.
    ASSERT_LE(Stats.m_NodeCount + Stats.m_FreeNodeCount, 2 * m_Entries.size() + 1);
  }

  void Run(int Steps) {
    for (int i = 0; i < Steps; ++i) {
      Step();
      // A failed ASSERT returns only from the method it stands in, so the loop has to look for the
      // failure itself.
      if (::testing::Test::HasFatalFailure()) return;
      Check();
      if (::testing::Test::HasFatalFailure()) return;
    }
    Query();
  }

 private:
  std::mt19937 m_Rng;
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  // Declared after m_Space so that the entry handles are released before the space handle.
  std::vector<Shadow> m_Entries;
};

// 200 seeds of 2,000 steps each, in blocks that CTest runs in parallel.
constexpr unsigned kSeedsPerBlock = 10;
constexpr unsigned kSeedBlocks = 20;

// Block 0 starts at seed 1 and block 19 at 191, so blocks neither overlap nor leave gaps.
unsigned FirstSeed(unsigned Block) { return 1 + Block * kSeedsPerBlock; }

class Differential : public ::testing::TestWithParam<unsigned> {};

TEST_P(Differential, RandomSequencesMatchBruteForce) {
  const unsigned First = FirstSeed(GetParam());
  for (unsigned Seed = First; Seed < First + kSeedsPerBlock; ++Seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << Seed);
    Scenario S(Seed);
    S.Run(2000);
    ASSERT_FALSE(HasFatalFailure());
  }
}

INSTANTIATE_TEST_SUITE_P(SeedBlocks, Differential, ::testing::Range(0u, kSeedBlocks),
                         [](const ::testing::TestParamInfo<unsigned>& Info) {
                           // Test names must be unique and alphanumeric; block 1 becomes
                           // Seeds11To20.
                           const unsigned First = FirstSeed(Info.param);
                           return "Seeds" + std::to_string(First) + "To" +
                                  std::to_string(First + kSeedsPerBlock - 1);
                         });

}  // namespace
