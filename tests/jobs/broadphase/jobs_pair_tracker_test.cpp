// The pair tracker against brute force: boxes fall, bounce and turn frame by
// frame (a fixed seed), entries come and go, and after every Update the pairs
// the tracker holds, and the begun and ended lists that led there, are
// checked against every pair tested directly: the exact test, or the test of
// the fat boxes the tracker must keep by its placing rule. Then the filters,
// ids and order, removal, failure to create an entry, allocation once warm
// and the host's task interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "alloc_probe.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

// Every allocation of the program, counted, so that a step that allocates
// through the standard library shows as well as one through the hooks.
namespace {
std::atomic<std::size_t> g_NewCount{0};
/// While set, operator new fails as an exhausted heap does.
std::atomic<bool> g_NewFails{false};

// Out of line, so that the compiler does not pair malloc with a delete.
[[gnu::noinline]] void* CountedAlloc(std::size_t Size) {
  g_NewCount.fetch_add(1, std::memory_order_relaxed);
  if (g_NewFails.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(Size ? Size : 1);
}
[[gnu::noinline]] void CountedFree(void* Mem) { std::free(Mem); }
}  // namespace

void* operator new(std::size_t Size) {
  if (void* Mem = CountedAlloc(Size)) return Mem;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return CountedAlloc(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
  return CountedAlloc(Size);
}
void operator delete(void* Mem) noexcept { CountedFree(Mem); }
void operator delete[](void* Mem) noexcept { CountedFree(Mem); }
void operator delete(void* Mem, std::size_t) noexcept { CountedFree(Mem); }
void operator delete[](void* Mem, std::size_t) noexcept { CountedFree(Mem); }

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using Handle = vkr_TEngJobsTrackerHandle;

/// One box of a recorded frame, axis-aligned (by corners) or oriented.
struct Box {
  bool m_Oriented = false;
  Vec m_Min, m_Max;  ///< when axis-aligned
  Vec m_Pos, m_Ext;  ///< when oriented
  Quat m_Rot;
};

/// A scene of falling boxes: a third rest on the floor and never move, the
/// others fall under gravity, bounce off the floor and the walls of a 20-unit
/// room, and, when oriented, turn.
class Scene {
 public:
  Scene(unsigned Seed, std::size_t Count, bool Oriented) : m_Rng(Seed) {
    std::uniform_real_distribution<float> Coord(0.0f, 20.0f), Half(0.2f, 1.2f), Speed(-4.0f, 4.0f);
    for (std::size_t i = 0; i < Count; ++i) {
      Body B;
      B.m_Half = Vec(Half(m_Rng), Half(m_Rng), Half(m_Rng));
      B.m_Moving = i % 3 != 0;
      B.m_Pos = Vec(Coord(m_Rng), B.m_Moving ? Coord(m_Rng) : B.m_Half.y, Coord(m_Rng));
      B.m_Vel = B.m_Moving ? Vec(Speed(m_Rng), Speed(m_Rng), Speed(m_Rng)) : Vec(0.0f);
      B.m_Oriented = Oriented && i % 2 == 0;
      B.m_Angle = Coord(m_Rng);
      m_Bodies.push_back(B);
    }
  }

  std::size_t GetCount() const { return m_Bodies.size(); }
  bool IsMoving(std::size_t i) const { return m_Bodies[i].m_Moving; }

  Box GetBox(std::size_t i) const {
    const Body& B = m_Bodies[i];
    Box Out;
    Out.m_Oriented = B.m_Oriented;
    if (B.m_Oriented) {
      const float S = std::sin(B.m_Angle * 0.5f), C = std::cos(B.m_Angle * 0.5f);
      Out.m_Pos = B.m_Pos;
      Out.m_Rot = Quat(S * 0.6f, S * 0.8f, 0.0f, C);
      Out.m_Ext = B.m_Half;
    } else {
      Out.m_Min = B.m_Pos - B.m_Half;
      Out.m_Max = B.m_Pos + B.m_Half;
    }
    return Out;
  }

  void Step() {
    const float Dt = 1.0f / 30.0f;
    for (Body& B : m_Bodies) {
      if (!B.m_Moving) continue;
      B.m_Vel.y -= 9.8f * Dt;
      B.m_Pos = B.m_Pos + B.m_Vel * Dt;
      B.m_Angle += Dt;
      Bounce(B.m_Pos.x, B.m_Vel.x, B.m_Half.x);
      Bounce(B.m_Pos.y, B.m_Vel.y, B.m_Half.y);
      Bounce(B.m_Pos.z, B.m_Vel.z, B.m_Half.z);
    }
  }

 private:
  struct Body {
    Vec m_Pos, m_Vel, m_Half;
    float m_Angle;
    bool m_Moving, m_Oriented;
  };
  static void Bounce(float& Pos, float& Vel, float Half) {
    if (Pos - Half < 0.0f && Vel < 0.0f) Vel = -0.8f * Vel;
    if (Pos + Half > 20.0f && Vel > 0.0f) Vel = -0.8f * Vel;
  }

  std::mt19937 m_Rng;
  std::vector<Body> m_Bodies;
};

/// What the test knows of an entry: the box it last placed and, by the
/// tracker's placing rule, the fat box the tracker must hold.
struct Shadow {
  Handle m_Handle = vkr_EngJobsTrackerNoHandle;
  std::uint32_t m_Id = 0, m_Group = 1, m_Mask = 0xFFFFFFFFu;
  bool m_Placed = false;
  Box m_Box;
  Vec m_BoundMin, m_BoundMax, m_FatMin, m_FatMax;
};

bool Overlap(const Vec& MinA, const Vec& MaxA, const Vec& MinB, const Vec& MaxB) {
  return MinA.x <= MaxB.x && MinB.x <= MaxA.x && MinA.y <= MaxB.y && MinB.y <= MaxA.y &&
         MinA.z <= MaxB.z && MinB.z <= MaxA.z;
}

vkr_CEngJobsBox ToJobsBox(const Box& B) {
  if (B.m_Oriented) return vkr_CEngJobsBox::FromEntry(B.m_Pos, B.m_Rot, B.m_Ext);
  return vkr_CEngJobsBox::FromBounds({B.m_Min.x, B.m_Min.y, B.m_Min.z},
                                     {B.m_Max.x, B.m_Max.y, B.m_Max.z});
}

using PairKey = std::tuple<std::uint32_t, std::uint32_t, Handle, Handle>;

PairKey KeyOf(const vkr_CEngJobsTrackedPair& P) {
  return {P.m_FirstId, P.m_SecondId, P.m_First, P.m_Second};
}

/// Drives a tracker through a scene while keeping the shadows, and checks
/// every Update against brute force.
class Harness {
 public:
  Harness(const vkr_CEngJobsPairTrackerOptions& Options, vkr_CEngSpace& Space)
      : m_Options(Options), m_Tracker(Space, Options) {}

  Shadow& Add(std::uint32_t Id, std::uint32_t Group = 1, std::uint32_t Mask = 0xFFFFFFFFu) {
    Shadow S;
    S.m_Id = Id;
    S.m_Group = Group;
    S.m_Mask = Mask;
    S.m_Handle = m_Tracker.AddEntry(Id, Group, Mask);
    EXPECT_NE(S.m_Handle, vkr_EngJobsTrackerNoHandle);
    m_Shadows.push_back(S);
    return m_Shadows.back();
  }

  void Place(Shadow& S, const Box& B) {
    if (B.m_Oriented) {
      m_Tracker.PlaceBox(S.m_Handle, B.m_Pos, B.m_Rot, B.m_Ext);
      vkr_EngJobsCalcTreeBounds(S.m_BoundMin, S.m_BoundMax, B.m_Pos, B.m_Rot, B.m_Ext);
    } else {
      m_Tracker.PlaceBounds(S.m_Handle, B.m_Min, B.m_Max);
      S.m_BoundMin = B.m_Min;
      S.m_BoundMax = B.m_Max;
    }
    Vec FatMin, FatMax;
    m_Tracker.GetFatBounds(FatMin, FatMax, S.m_Handle);
    // The placing rule: an entry placed anew gets its bounds as fat box; a
    // fat box is kept while it holds the box's bounds, and is otherwise the
    // bounds widened by the margin. The tracker widens an oriented box's bounds a little for
    // rounding, so there only containment is checked.
    const bool Holds = S.m_Placed && S.m_FatMin.x <= S.m_BoundMin.x &&
                       S.m_FatMin.y <= S.m_BoundMin.y && S.m_FatMin.z <= S.m_BoundMin.z &&
                       S.m_BoundMax.x <= S.m_FatMax.x && S.m_BoundMax.y <= S.m_FatMax.y &&
                       S.m_BoundMax.z <= S.m_FatMax.z;
    const Vec Margin(m_Options.m_Margin);
    if (B.m_Oriented) {
      EXPECT_TRUE(FatMin.x <= S.m_BoundMin.x && FatMin.y <= S.m_BoundMin.y &&
                  FatMin.z <= S.m_BoundMin.z && S.m_BoundMax.x <= FatMax.x &&
                  S.m_BoundMax.y <= FatMax.y && S.m_BoundMax.z <= FatMax.z);
    } else if (Holds) {
      EXPECT_EQ(FatMin, S.m_FatMin);
      EXPECT_EQ(FatMax, S.m_FatMax);
    } else if (!S.m_Placed) {
      EXPECT_EQ(FatMin, B.m_Min);
      EXPECT_EQ(FatMax, B.m_Max);
    } else {
      EXPECT_EQ(FatMin, B.m_Min - Margin);
      EXPECT_EQ(FatMax, B.m_Max + Margin);
    }
    S.m_FatMin = FatMin;
    S.m_FatMax = FatMax;
    S.m_Box = B;
    S.m_Placed = true;
  }

  void TakeOut(Shadow& S) {
    m_Tracker.TakeOut(S.m_Handle);
    S.m_Placed = false;
  }

  void Remove(std::size_t i) {
    m_Tracker.RemoveEntry(m_Shadows[i].m_Handle);
    m_Shadows.erase(m_Shadows.begin() + static_cast<std::ptrdiff_t>(i));
  }

  /// The pairs brute force finds among the shadows.
  std::set<PairKey> FindPairs() const {
    std::set<PairKey> Pairs;
    for (std::size_t i = 0; i < m_Shadows.size(); ++i) {
      for (std::size_t j = i + 1; j < m_Shadows.size(); ++j) {
        const Shadow* A = &m_Shadows[i];
        const Shadow* B = &m_Shadows[j];
        if (B->m_Id < A->m_Id || (B->m_Id == A->m_Id && B->m_Handle < A->m_Handle)) std::swap(A, B);
        if (!A->m_Placed || !B->m_Placed) continue;
        if (!(A->m_Group & B->m_Mask) || !(B->m_Group & A->m_Mask)) continue;
        if (m_Options.m_Filter &&
            !m_Options.m_Filter(m_Options.m_FilterContext, A->m_Id, B->m_Id)) {
          continue;
        }
        if (!TestPair(*A, *B)) continue;
        Pairs.insert({A->m_Id, B->m_Id, A->m_Handle, B->m_Handle});
      }
    }
    return Pairs;
  }

  /// Runs Update and checks the lists and the pairs they lead to.
  void UpdateAndCheck() {
    if (m_Alternate) {
      m_Tracker.SetPass(m_Log.size() % 4 ? vkr_EEngJobsPairPass::kQueries
                                         : vkr_EEngJobsPairPass::kWholeSet);
    }
    m_Tracker.Update();
    const auto& Begun = m_Tracker.GetBegun();
    const auto& Ended = m_Tracker.GetEnded();
    const auto ByKey = [](const vkr_CEngJobsTrackedPair& A, const vkr_CEngJobsTrackedPair& B) {
      return KeyOf(A) < KeyOf(B);
    };
    EXPECT_TRUE(std::is_sorted(Begun.begin(), Begun.end(), ByKey));
    EXPECT_TRUE(std::is_sorted(Ended.begin(), Ended.end(), ByKey));
    for (const auto& P : Ended) {
      EXPECT_EQ(m_Pairs.erase(KeyOf(P)), 1u)
          << "ended but not current: " << P.m_FirstId << " " << P.m_SecondId;
    }
    for (const auto& P : Begun) {
      EXPECT_TRUE(m_Pairs.insert(KeyOf(P)).second)
          << "begun but current: " << P.m_FirstId << " " << P.m_SecondId;
    }
    const std::set<PairKey> Want = FindPairs();
    EXPECT_EQ(m_Pairs, Want);
    EXPECT_EQ(m_Tracker.GetPairCnt(), Want.size());
    EXPECT_EQ(m_Tracker.GetEntryCnt(), m_Shadows.size());
    CheckPartners(Want);
    m_Log.push_back(Begun);
    m_Log.push_back(Ended);
  }

  vkr_CEngJobsPairTrackerOptions m_Options;
  vkr_CEngJobsPairTracker m_Tracker;
  /// Switches between the two ways of finding pairs from Update to Update.
  bool m_Alternate = false;
  std::vector<Shadow> m_Shadows;
  std::set<PairKey> m_Pairs;
  /// Every begun and ended list, in turn.
  std::vector<std::vector<vkr_CEngJobsTrackedPair>> m_Log;

 private:
  // Every entry's partners are those of its pairs.
  void CheckPartners(const std::set<PairKey>& Pairs) const {
    std::map<Handle, std::multiset<Handle>> Want;
    for (const PairKey& P : Pairs) {
      Want[std::get<2>(P)].insert(std::get<3>(P));
      Want[std::get<3>(P)].insert(std::get<2>(P));
    }
    for (const Shadow& S : m_Shadows) {
      const vkr_CEngJobsPartnerList List = m_Tracker.GetPartners(S.m_Handle);
      EXPECT_EQ(std::multiset<Handle>(List.begin(), List.end()), Want[S.m_Handle])
          << "partners of id " << S.m_Id;
    }
  }

  bool TestPair(const Shadow& A, const Shadow& B) const {
    if (m_Options.m_PairsOnFatBoxes) return Overlap(A.m_FatMin, A.m_FatMax, B.m_FatMin, B.m_FatMax);
    if (!A.m_Box.m_Oriented && !B.m_Box.m_Oriented) {
      return Overlap(A.m_Box.m_Min, A.m_Box.m_Max, B.m_Box.m_Min, B.m_Box.m_Max);
    }
    return vkr_EngJobsBoxesOverlap(ToJobsBox(A.m_Box), ToJobsBox(B.m_Box));
  }
};

/// Runs a scene: places every box, then for Steps frames moves the moving
/// ones; every seventh frame removes an entry and adds a new one, takes one
/// out or puts one back, and refilters one.
void RunScene(Harness& H, Scene& S, int Steps) {
  for (std::size_t i = 0; i < S.GetCount(); ++i) {
    H.Add(static_cast<std::uint32_t>(1000 - i));
    H.Place(H.m_Shadows.back(), S.GetBox(i));
  }
  H.UpdateAndCheck();
  std::vector<std::size_t> BodyOf(S.GetCount());
  for (std::size_t i = 0; i < BodyOf.size(); ++i) BodyOf[i] = i;
  std::uint32_t NextId = 2000;
  for (int Step = 1; Step <= Steps; ++Step) {
    SCOPED_TRACE(testing::Message() << "step " << Step);
    S.Step();
    for (std::size_t i = 0; i < H.m_Shadows.size(); ++i) {
      if (S.IsMoving(BodyOf[i]) && H.m_Shadows[i].m_Placed) {
        H.Place(H.m_Shadows[i], S.GetBox(BodyOf[i]));
      }
    }
    if (Step % 7 == 0) {
      const std::size_t Gone = (static_cast<std::size_t>(Step) * 13) % H.m_Shadows.size();
      const std::size_t Body = BodyOf[Gone];
      H.Remove(Gone);
      BodyOf.erase(BodyOf.begin() + static_cast<std::ptrdiff_t>(Gone));
      H.Add(NextId++);
      H.Place(H.m_Shadows.back(), S.GetBox(Body));
      BodyOf.push_back(Body);
      Shadow& Out = H.m_Shadows[(static_cast<std::size_t>(Step) * 5) % H.m_Shadows.size()];
      if (Out.m_Placed) {
        H.TakeOut(Out);
      }
      Shadow& Re = H.m_Shadows[(static_cast<std::size_t>(Step) * 3) % H.m_Shadows.size()];
      Re.m_Group = Re.m_Group == 1 ? 2 : 1;
      Re.m_Mask = Re.m_Mask == 0xFFFFFFFFu ? 2 : 0xFFFFFFFFu;
      H.m_Tracker.Refilter(Re.m_Handle, Re.m_Group, Re.m_Mask);
    }
    H.UpdateAndCheck();
    if (testing::Test::HasFailure()) return;
  }
}

bool RejectSumsOfSeven(void*, std::uint32_t A, std::uint32_t B) { return (A + B) % 7 != 0; }

/// How a case makes Update find its pairs: as it chooses, forced one way,
/// or forced each way in turn.
enum class PassRule { kChoose, kQueries, kWholeSet, kAlternate };

struct SceneCase {
  const char* m_Name;
  float m_Margin;
  bool m_OnFat;
  bool m_Oriented;
  bool m_Filter;
  std::size_t m_Count = 150;
  int m_Steps = 40;
  PassRule m_Pass = PassRule::kChoose;
};

/// Options and harness set up for a pass rule.
void ApplyPassRule(vkr_CEngJobsPairTrackerOptions& Options, PassRule Rule) {
  Options.m_Pass = Rule == PassRule::kQueries    ? vkr_EEngJobsPairPass::kQueries
                   : Rule == PassRule::kWholeSet ? vkr_EEngJobsPairPass::kWholeSet
                                                 : vkr_EEngJobsPairPass::kChoose;
}

void PrintTo(const SceneCase& C, std::ostream* Out) { *Out << C.m_Name; }

class PairTrackerSceneTest : public testing::TestWithParam<SceneCase> {};

TEST_P(PairTrackerSceneTest, PairsAfterEveryStepAreThoseOfBruteForce) {
  const SceneCase& C = GetParam();
  vkr_CEngJobsPairTrackerOptions Options;
  Options.m_Margin = C.m_Margin;
  Options.m_PairsOnFatBoxes = C.m_OnFat;
  if (C.m_Filter) Options.m_Filter = &RejectSumsOfSeven;
  ApplyPassRule(Options, C.m_Pass);
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  Harness H(Options, *Space);
  H.m_Alternate = C.m_Pass == PassRule::kAlternate;
  Scene S(42, C.m_Count, C.m_Oriented);
  RunScene(H, S, C.m_Steps);
  EXPECT_GT(H.m_Pairs.size(), 20u) << "the scene should make pairs";
}

INSTANTIATE_TEST_SUITE_P(Scenes, PairTrackerSceneTest,
                         testing::Values(SceneCase{"Exact", 0.0f, false, false, false},
                                         SceneCase{"ExactWithMargin", 0.4f, false, false, false},
                                         SceneCase{"FatBoxes", 0.4f, true, false, false},
                                         SceneCase{"FatBoxesNoMargin", 0.0f, true, false, false},
                                         SceneCase{"OrientedExact", 0.2f, false, true, false},
                                         SceneCase{"OrientedFat", 0.2f, true, true, false},
                                         SceneCase{"Filtered", 0.1f, false, true, true}),
                         [](const testing::TestParamInfo<SceneCase>& Info) {
                           return Info.param.m_Name;
                         });

// Each scene kind with Update forced to query, to sweep, and to switch
// between the two: the pairs are brute force's whichever way found them.
INSTANTIATE_TEST_SUITE_P(
    Passes, PairTrackerSceneTest,
    testing::Values(
        SceneCase{"ExactQueries", 0.0f, false, false, false, 150, 40, PassRule::kQueries},
        SceneCase{"ExactWholeSet", 0.0f, false, false, false, 150, 40, PassRule::kWholeSet},
        SceneCase{"ExactAlternate", 0.4f, false, false, false, 150, 40, PassRule::kAlternate},
        SceneCase{"FatQueries", 0.4f, true, false, false, 150, 40, PassRule::kQueries},
        SceneCase{"FatWholeSet", 0.4f, true, false, false, 150, 40, PassRule::kWholeSet},
        SceneCase{"FatAlternate", 0.4f, true, false, false, 150, 40, PassRule::kAlternate},
        SceneCase{"OrientedWholeSet", 0.2f, false, true, false, 150, 40, PassRule::kWholeSet},
        SceneCase{"OrientedAlternate", 0.2f, true, true, false, 150, 40, PassRule::kAlternate},
        SceneCase{"FilteredWholeSet", 0.1f, false, true, true, 150, 40, PassRule::kWholeSet},
        SceneCase{"FilteredAlternate", 0.1f, true, true, true, 150, 40, PassRule::kAlternate}),
    [](const testing::TestParamInfo<SceneCase>& Info) { return Info.param.m_Name; });

// The same on bigger scenes for longer: for the slow run only.
INSTANTIATE_TEST_SUITE_P(
    SlowScenes, PairTrackerSceneTest,
    testing::Values(SceneCase{"Exact", 0.0f, false, false, false, 1500, 150},
                    SceneCase{"FatBoxes", 0.3f, true, false, false, 1500, 150},
                    SceneCase{"OrientedExact", 0.2f, false, true, false, 1000, 150},
                    SceneCase{"OrientedFatFiltered", 0.2f, true, true, true, 1000, 150}),
    [](const testing::TestParamInfo<SceneCase>& Info) { return Info.param.m_Name; });

class PairTrackerTest : public testing::Test {
 protected:
  static Box Cube(float X, float Y, float Z, float Half = 1.0f) {
    Box B;
    B.m_Min = Vec(X - Half, Y - Half, Z - Half);
    B.m_Max = Vec(X + Half, Y + Half, Z + Half);
    return B;
  }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space = vkr_EngMiscSpaceCreate();
};

// Touching faces pair; a gap of one unit in the last place does not.
TEST_F(PairTrackerTest, ClosedBoxesPairWhenTheyTouch) {
  Harness H({}, *m_Space);
  H.Place(H.Add(1), Cube(0, 0, 0));
  H.Place(H.Add(2), Cube(2, 0, 0));
  H.UpdateAndCheck();
  ASSERT_EQ(H.m_Pairs.size(), 1u);
  Box Apart = Cube(2, 0, 0);
  Apart.m_Min.x = std::nextafter(1.0f, 2.0f);
  H.Place(H.m_Shadows[1], Apart);
  H.UpdateAndCheck();
  EXPECT_TRUE(H.m_Pairs.empty());
}

// Group and mask bits decide before the box test, both ways round.
TEST_F(PairTrackerTest, GroupsAndMasksMustAcceptEachOther) {
  struct Case {
    std::uint32_t m_GroupA, m_MaskA, m_GroupB, m_MaskB;
    bool m_Pairs;
  };
  const Case Cases[] = {
      {1, 1, 1, 1, true},  {1, 2, 2, 1, true},   {1, 2, 2, 2, false},
      {1, 0, 1, 1, false}, {4, ~0u, 8, 4, true}, {4, ~0u, 8, 8, false},
  };
  for (const Case& C : Cases) {
    Harness H({}, *m_Space);
    H.Place(H.Add(1, C.m_GroupA, C.m_MaskA), Cube(0, 0, 0));
    H.Place(H.Add(2, C.m_GroupB, C.m_MaskB), Cube(1, 0, 0));
    H.UpdateAndCheck();
    EXPECT_EQ(H.m_Pairs.size(), C.m_Pairs ? 1u : 0u)
        << C.m_GroupA << " " << C.m_MaskA << " " << C.m_GroupB << " " << C.m_MaskB;
  }
}

// Pairs carry the caller's ids, lower first, and the lists are in id order
// whatever order the entries were added in.
TEST_F(PairTrackerTest, PairsAreNamedAndOrderedByIds) {
  Harness H({}, *m_Space);
  const std::uint32_t Ids[] = {70, 10, 0xFFFFFFFFu, 30, 5};
  for (std::uint32_t Id : Ids) H.Place(H.Add(Id), Cube(0, 0, 0));
  H.UpdateAndCheck();
  const auto& Begun = H.m_Tracker.GetBegun();
  ASSERT_EQ(Begun.size(), 10u);
  EXPECT_EQ(Begun.front().m_FirstId, 5u);
  EXPECT_EQ(Begun.front().m_SecondId, 10u);
  EXPECT_EQ(Begun.back().m_FirstId, 70u);
  EXPECT_EQ(Begun.back().m_SecondId, 0xFFFFFFFFu);
  for (const auto& P : Begun) {
    EXPECT_LT(P.m_FirstId, P.m_SecondId);
    EXPECT_EQ(H.m_Tracker.GetId(P.m_First), P.m_FirstId);
    EXPECT_EQ(H.m_Tracker.GetId(P.m_Second), P.m_SecondId);
  }
}

// The same calls give the same lists, entry records and space entries at
// other addresses notwithstanding.
TEST_F(PairTrackerTest, TwoRunsAtDifferentAddressesGiveTheSameLists) {
  // Runs at two places in memory for every way of finding pairs: every
  // run's lists are the first's.
  std::vector<std::vector<std::vector<vkr_CEngJobsTrackedPair>>> Logs;
  std::vector<std::unique_ptr<char[]>> Padding;
  for (const PassRule Rule : {PassRule::kQueries, PassRule::kWholeSet, PassRule::kAlternate}) {
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.3f;
    ApplyPassRule(Options, Rule);
    for (int Run = 0; Run < 2; ++Run) {
      // The second run's space holds unplaced entries of its own, made
      // between blocks of padding, so that its tracker's entries land elsewhere.
      vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
      std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Spare;
      for (int i = 0; Run == 1 && i < 300; ++i) {
        Padding.emplace_back(new char[64 + 16 * (i % 5)]);
        Spare.push_back(Space->CreateEntry());
      }
      Harness H(Options, *Space);
      H.m_Alternate = Rule == PassRule::kAlternate;
      Scene S(7, 120, true);
      RunScene(H, S, 25);
      Logs.push_back(H.m_Log);
    }
  }
  for (std::size_t Run = 1; Run < Logs.size(); ++Run) {
    ASSERT_EQ(Logs[0].size(), Logs[Run].size());
    for (std::size_t i = 0; i < Logs[0].size(); ++i) {
      ASSERT_EQ(Logs[0][i].size(), Logs[Run][i].size()) << "run " << Run << " list " << i;
      for (std::size_t k = 0; k < Logs[0][i].size(); ++k) {
        EXPECT_EQ(KeyOf(Logs[0][i][k]), KeyOf(Logs[Run][i][k]))
            << "run " << Run << " list " << i << " pair " << k;
      }
    }
  }
}

// Removing an entry ends its pairs at the next Update; its handle may come
// back for a new entry, whose pairs begin in the same Update.
TEST_F(PairTrackerTest, RemovingAnEntryEndsItsPairs) {
  Harness H({}, *m_Space);
  for (std::uint32_t Id = 1; Id <= 4; ++Id) H.Place(H.Add(Id), Cube(0.75f * Id, 0, 0));
  H.UpdateAndCheck();
  ASSERT_EQ(H.m_Pairs.size(), 5u);  // all but (1, 4) touch
  const Handle Gone = H.m_Shadows[1].m_Handle;
  H.Remove(1);
  H.Place(H.Add(9), Cube(1.0f, 0, 0));
  EXPECT_EQ(vkr_EngJobsTrackerIndex(H.m_Shadows.back().m_Handle), vkr_EngJobsTrackerIndex(Gone));
  EXPECT_NE(H.m_Shadows.back().m_Handle, Gone);
  H.UpdateAndCheck();
  const auto& Ended = H.m_Tracker.GetEnded();
  ASSERT_EQ(Ended.size(), 3u);
  for (const auto& P : Ended) EXPECT_TRUE(P.m_FirstId == 2 || P.m_SecondId == 2);
  EXPECT_EQ(H.m_Tracker.GetBegun().size(), 3u);
  H.Remove(0);
  H.UpdateAndCheck();
  EXPECT_EQ(H.m_Tracker.GetEnded().size(), 2u);
}

// A tracker that sweeps first and then queries for long gives the sweep's
// order back at Update 64; a sweep after that builds it anew from every
// placed entry, and the pairs stay brute force's.
TEST_F(PairTrackerTest, ASweepAfterLongQueriesFindsEveryPair) {
  vkr_CEngJobsPairTrackerOptions Options;
  Options.m_Margin = 0.2f;
  Options.m_PairsOnFatBoxes = true;
  Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  Harness H(Options, *Space);
  Scene S(5, 300, false);
  for (std::size_t i = 0; i < S.GetCount(); ++i) {
    H.Add(static_cast<std::uint32_t>(i));
    H.Place(H.m_Shadows.back(), S.GetBox(i));
  }
  H.UpdateAndCheck();
  for (int Step = 1; Step <= 80 && !testing::Test::HasFailure(); ++Step) {
    SCOPED_TRACE(testing::Message() << "step " << Step);
    H.m_Tracker.SetPass(Step < 70 ? vkr_EEngJobsPairPass::kQueries
                                  : vkr_EEngJobsPairPass::kWholeSet);
    S.Step();
    for (std::size_t i = 0; i < S.GetCount(); ++i) {
      if (S.IsMoving(i)) H.Place(H.m_Shadows[i], S.GetBox(i));
    }
    H.UpdateAndCheck();
  }
}

// Boxes that jump anywhere between Updates scramble the sweep's order: all
// of them at once (the order mended in place gives up and sorts whole), or
// a few (sorted apart and merged in). The pairs stay brute force's.
TEST_F(PairTrackerTest, SweepsOfBoxesThatJumpFindEveryPair) {
  for (const bool OnFat : {false, true}) {
    SCOPED_TRACE(OnFat ? "fat boxes" : "exact");
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.1f;
    Options.m_PairsOnFatBoxes = OnFat;
    Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    Harness H(Options, *Space);
    std::mt19937 Rng(11);
    std::uniform_real_distribution<float> Coord(0.0f, 30.0f);
    const auto Jump = [&](std::size_t i) {
      const Vec Pos(Coord(Rng), Coord(Rng), Coord(Rng));
      H.Place(H.m_Shadows[i], Cube(Pos.x, Pos.y, Pos.z, 1.0f));
    };
    for (std::uint32_t i = 0; i < 600; ++i) {
      H.Add(i);
      Jump(i);
    }
    H.UpdateAndCheck();
    for (int Step = 0; Step < 8 && !testing::Test::HasFailure(); ++Step) {
      SCOPED_TRACE(testing::Message() << "step " << Step);
      const std::size_t Every = Step % 2 ? 1 : 20;
      for (std::size_t i = 0; i < H.m_Shadows.size(); i += Every) Jump(i);
      H.UpdateAndCheck();
    }
    EXPECT_GT(H.m_Pairs.size(), 100u) << "the boxes should make pairs";
  }
}

// A sweep over a wide field cuts it into strips across a second axis, and a
// box that reaches over a strip's border is swept in both: the pairs stay
// brute force's, each once. The field holds cubes touching face to face on
// a lattice, loose boxes, a floor under everything (in every strip) and
// boxes far beyond the others (in the outer strips).
TEST_F(PairTrackerTest, SweepsOverAWideFieldFindEveryPairOnce) {
  for (const bool OnFat : {false, true}) {
    SCOPED_TRACE(OnFat ? "fat boxes" : "exact");
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.25f;
    Options.m_PairsOnFatBoxes = OnFat;
    Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    Harness H(Options, *Space);
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> Coord(-100.0f, 100.0f), Half(0.2f, 0.8f);
    std::vector<Box> Boxes;
    for (int i = 0; i < 1600; ++i) {
      Boxes.push_back(
          Cube(static_cast<float>(i % 40) - 20.0f, 0.5f, static_cast<float>(i / 40), 0.5f));
    }
    for (int i = 0; i < 1600; ++i) {
      const Vec Pos(Coord(Rng), 1.0f + Half(Rng), Coord(Rng));
      const Vec Ext(Half(Rng), Half(Rng), Half(Rng));
      Boxes.push_back({false, Pos - Ext, Pos + Ext, {}, {}, {}});
    }
    Boxes.push_back({false, Vec(-120.0f, -1.0f, -120.0f), Vec(120.0f, 0.0f, 120.0f), {}, {}, {}});
    for (const float Far : {-1e6f, 1e6f}) {
      Boxes.push_back(Cube(Far, 0.0f, Far));
      Boxes.push_back(Cube(Far + 1.5f, 0.0f, Far));
      Boxes.push_back(Cube(0.0f, 0.0f, Far, 2.0f));
    }
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
      H.Add(static_cast<std::uint32_t>(i));
      H.Place(H.m_Shadows.back(), Boxes[i]);
    }
    H.UpdateAndCheck();
    // The loose boxes drift across the strips' borders.
    for (int Step = 0; Step < 6 && !testing::Test::HasFailure(); ++Step) {
      SCOPED_TRACE(testing::Message() << "step " << Step);
      for (std::size_t i = 1600; i < 3200; i += 1 + static_cast<std::size_t>(Step)) {
        Boxes[i].m_Min = Boxes[i].m_Min + Vec(0.3f, 0.0f, 0.7f);
        Boxes[i].m_Max = Boxes[i].m_Max + Vec(0.3f, 0.0f, 0.7f);
        H.Place(H.m_Shadows[i], Boxes[i]);
      }
      H.UpdateAndCheck();
    }
    EXPECT_GT(H.m_Pairs.size(), 5000u) << "the field should make pairs";
  }
}

// Entries that gather into one heap and scatter again, half of them
// replaced each round: partner lists grow from nothing to every other entry
// and back, records are reused, and the shared room for the lists is packed
// rather than grown once it has been large enough: after two rounds no
// buffer of the tracker grows.
TEST_F(PairTrackerTest, PartnerListsFollowEntriesThatGatherAndScatter) {
  Harness H({}, *m_Space);
  const int Count = 40;
  for (int i = 0; i < Count; ++i) H.Add(static_cast<std::uint32_t>(i));
  std::uint32_t NextId = Count;
  const auto PlaceAll = [&](float Spread) {
    for (std::size_t i = 0; i < H.m_Shadows.size(); ++i) {
      const float X = Spread * static_cast<float>(i % 8), Y = Spread * static_cast<float>(i / 8);
      H.Place(H.m_Shadows[i], Cube(X, Y, 0, 1.0f + 0.01f * static_cast<float>(i)));
    }
    H.UpdateAndCheck();
  };
  std::size_t BytesAfterWarm = 0;
  for (int Round = 0; Round < 4; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    PlaceAll(3.0f);
    PlaceAll(0.1f);
    ASSERT_EQ(H.m_Pairs.size(), std::size_t{Count} * (Count - 1) / 2);
    PlaceAll(3.0f);
    for (int k = 0; k < Count / 2; ++k) {
      H.Remove(static_cast<std::size_t>(k));
      H.Add(NextId++);
    }
    if (Round == 1) BytesAfterWarm = H.m_Tracker.CountBytes();
  }
  EXPECT_EQ(H.m_Tracker.CountBytes(), BytesAfterWarm);
}

// Corners that are not a box take the entry out, even inside its fat box;
// its pairs end, and a later box brings them back. Handles that name no
// entry change nothing.
TEST_F(PairTrackerTest, BadCornersAndStaleHandlesGetTheirDocumentedResult) {
  vkr_CEngJobsPairTrackerOptions Fat;
  Fat.m_Margin = 0.1f;
  Fat.m_PairsOnFatBoxes = true;
  for (const vkr_CEngJobsPairTrackerOptions& Options : {vkr_CEngJobsPairTrackerOptions{}, Fat}) {
    Harness H(Options, *m_Space);
    H.Place(H.Add(1), Cube(0, 0, 0));
    H.Place(H.Add(2), Cube(1, 0, 0));
    H.UpdateAndCheck();
    Box Inverted = Cube(1, 0, 0);
    std::swap(Inverted.m_Min.y, Inverted.m_Max.y);
    Box NotFinite = Cube(1, 0, 0);
    NotFinite.m_Max.z = std::nanf("");
    for (const Box& Bad : {Inverted, NotFinite}) {
      H.m_Tracker.PlaceBounds(H.m_Shadows[1].m_Handle, Bad.m_Min, Bad.m_Max);
      H.m_Shadows[1].m_Placed = false;
      EXPECT_FALSE(H.m_Tracker.IsPlaced(H.m_Shadows[1].m_Handle));
      H.UpdateAndCheck();
      EXPECT_EQ(H.m_Tracker.GetEnded().size(), 1u);
      H.Place(H.m_Shadows[1], Cube(1, 0, 0));
      H.UpdateAndCheck();
      EXPECT_EQ(H.m_Tracker.GetBegun().size(), 1u);
    }
  }
  Harness H({}, *m_Space);
  H.Place(H.Add(1), Cube(0, 0, 0));
  H.Place(H.Add(2), Cube(1, 0, 0));
  H.UpdateAndCheck();
  const Handle Stale = H.m_Shadows[1].m_Handle;
  H.Remove(1);
  H.m_Tracker.PlaceBounds(Stale, Vec(0), Vec(1));
  H.m_Tracker.PlaceBounds(12345, Vec(0), Vec(1));
  H.m_Tracker.RemoveEntry(Stale);
  H.m_Tracker.Refilter(vkr_EngJobsTrackerNoHandle, 1, 1);
  EXPECT_FALSE(H.m_Tracker.IsPlaced(Stale));
  EXPECT_TRUE(H.m_Tracker.GetPartners(Stale).empty());
  H.UpdateAndCheck();
  EXPECT_TRUE(H.m_Pairs.empty());
}

// A handle whose index was handed out again names no entry: it acts on
// nothing, whatever entry has that index now, and an index whose
// generations are used up is never handed out again.
TEST_F(PairTrackerTest, StaleHandlesNeverActOnTheEntryThatReusedTheirIndex) {
  vkr_CEngJobsPairTracker Tracker(*m_Space, {});
  const Handle B = Tracker.AddEntry(2, 1, 1);
  Tracker.PlaceBounds(B, Vec(0), Vec(1));
  const Handle A = Tracker.AddEntry(1, 1, 1);
  Tracker.RemoveEntry(A);
  const Handle C = Tracker.AddEntry(3, 1, 1);
  ASSERT_EQ(vkr_EngJobsTrackerIndex(C), vkr_EngJobsTrackerIndex(A));
  ASSERT_NE(C, A);
  Tracker.PlaceBounds(C, Vec(0.5f), Vec(2));
  Tracker.Update();
  ASSERT_EQ(Tracker.GetPairCnt(), 1u);

  Tracker.RemoveEntry(A);
  Tracker.TakeOut(A);
  Tracker.PlaceBounds(A, Vec(100), Vec(101));
  Tracker.PlaceBox(A, Vec(100), Quat(0, 0, 0, 1), Vec(1));
  Tracker.Refilter(A, 0, 0);
  EXPECT_EQ(Tracker.GetEntryCnt(), 2u);
  EXPECT_FALSE(Tracker.IsPlaced(A));
  EXPECT_TRUE(Tracker.GetPartners(A).empty());
  EXPECT_TRUE(Tracker.IsPlaced(C));
  EXPECT_EQ(Tracker.GetId(C), 3u);
  Tracker.Update();
  EXPECT_TRUE(Tracker.GetBegun().empty());
  EXPECT_TRUE(Tracker.GetEnded().empty());
  EXPECT_EQ(Tracker.GetPairCnt(), 1u);

  // Every handle an index was ever handed out as stays distinct.
  std::set<Handle> Seen{A, C};
  Handle Last = C;
  for (int i = 0; i < 300; ++i) {
    Tracker.RemoveEntry(Last);
    Last = Tracker.AddEntry(4, 1, 1);
    ASSERT_NE(Last, vkr_EngJobsTrackerNoHandle);
    EXPECT_TRUE(Seen.insert(Last).second) << "handle " << Last << " handed out twice";
  }
  EXPECT_EQ(Tracker.GetEntryCnt(), 2u);
}

// Placing the box an entry holds is no change: no query, so the filter is
// never asked, and no pair begins or ends.
TEST_F(PairTrackerTest, PlacingTheSameBoxAgainIsNoChange) {
  struct Counter {
    static bool Count(void* Context, std::uint32_t, std::uint32_t) {
      ++*static_cast<int*>(Context);
      return true;
    }
  };
  for (const bool OnFat : {false, true}) {
    int Calls = 0;
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.1f;
    Options.m_PairsOnFatBoxes = OnFat;
    Options.m_Filter = &Counter::Count;
    Options.m_FilterContext = &Calls;
    vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
    const Handle A = Tracker.AddEntry(1, 1, 1), B = Tracker.AddEntry(2, 1, 1);
    const Quat Turn(0.0f, 0.0f, 0.38268343f, 0.92387953f);
    Tracker.PlaceBounds(A, Vec(0), Vec(1));
    Tracker.PlaceBox(B, Vec(1.2f, 0.5f, 0.5f), Turn, Vec(0.5f));
    Tracker.Update();
    ASSERT_EQ(Tracker.GetBegun().size(), 1u);
    ASSERT_GT(Calls, 0);
    Calls = 0;
    for (int Step = 0; Step < 3; ++Step) {
      Tracker.PlaceBounds(A, Vec(0), Vec(1));
      Tracker.PlaceBox(B, Vec(1.2f, 0.5f, 0.5f), Turn, Vec(0.5f));
      Tracker.Update();
      EXPECT_TRUE(Tracker.GetBegun().empty());
      EXPECT_TRUE(Tracker.GetEnded().empty());
    }
    EXPECT_EQ(Calls, 0) << (OnFat ? "fat boxes" : "exact");
    EXPECT_EQ(Tracker.GetPairCnt(), 1u);
  }
}

// Oriented boxes with finite components whose float bounds would overflow
// stay placed, and pair as vkr_EngJobsBoxesOverlap says, in both pair rules.
TEST_F(PairTrackerTest, BoxesBeyondTheFloatRangeStayPlaced) {
  struct Row {
    const char* m_Name;
    Vec m_Pos;
    Quat m_Rot;
    Vec m_Ext;
  };
  const Quat Turn(0.0f, 0.0f, 0.38268343f, 0.92387953f);
  const Row Rows[] = {
      {"huge turned plate at the origin", Vec(0), Turn, Vec(3e38f, 3e38f, 1)},
      {"far turned box", Vec(3e38f, 0, 0), Turn, Vec(1e38f, 1, 1)},
      {"far box reaching the origin", Vec(3e38f, 0, 0), Quat(0, 0, 0, 1), Vec(3.4e38f, 1, 1)},
      {"largest extents", Vec(-1e38f, 1e38f, 0), Turn, Vec(3.4028235e38f)},
  };
  for (const Row& R : Rows) {
    for (const bool OnFat : {false, true}) {
      SCOPED_TRACE(testing::Message() << R.m_Name << (OnFat ? ", fat boxes" : ", exact"));
      vkr_CEngJobsPairTrackerOptions Options;
      Options.m_Margin = 0.1f;
      Options.m_PairsOnFatBoxes = OnFat;
      vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
      const Handle A = Tracker.AddEntry(1, 1, 1), B = Tracker.AddEntry(2, 1, 1);
      Tracker.PlaceBox(A, R.m_Pos, R.m_Rot, R.m_Ext);
      Tracker.PlaceBounds(B, Vec(-0.5f), Vec(0.5f));
      Tracker.Update();
      EXPECT_TRUE(Tracker.IsPlaced(A));
      bool Want;
      if (OnFat) {
        Vec MinA, MaxA, MinB, MaxB;
        Tracker.GetFatBounds(MinA, MaxA, A);
        Tracker.GetFatBounds(MinB, MaxB, B);
        EXPECT_TRUE(IsFinite(MinA) && IsFinite(MaxA));
        Want = Overlap(MinA, MaxA, MinB, MaxB);
      } else {
        Want = vkr_EngJobsBoxesOverlap(
            vkr_CEngJobsBox::FromEntry(R.m_Pos, R.m_Rot, R.m_Ext),
            vkr_CEngJobsBox::FromBounds({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}));
      }
      EXPECT_EQ(Tracker.GetBegun().size(), Want ? 1u : 0u);
      // Moving the huge box away keeps it placed; its pair follows the test.
      const Vec Away = R.m_Pos + Vec(0, 0, 1e38f);
      Tracker.PlaceBox(A, Away, R.m_Rot, R.m_Ext);
      Tracker.Update();
      EXPECT_TRUE(Tracker.IsPlaced(A));
      if (!OnFat) {
        Want = vkr_EngJobsBoxesOverlap(
            vkr_CEngJobsBox::FromEntry(Away, R.m_Rot, R.m_Ext),
            vkr_CEngJobsBox::FromBounds({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}));
        EXPECT_EQ(Tracker.GetPairCnt(), Want ? 1u : 0u);
      }
    }
  }
}

// When the space cannot create an entry, AddEntry hands out no handle and
// the tracker is as before; once memory is back, adding works again. When
// it cannot place one, the entry stays out until it is placed again.
TEST_F(PairTrackerTest, WithoutMemoryEntriesAreNotAddedOrStayOut) {
  vkr_CEngJobsPairTracker Tracker(*m_Space, {});
  const Handle A = Tracker.AddEntry(1, 1, 1);
  Tracker.PlaceBounds(A, Vec(0), Vec(1));
  {
    vkr_CTestAllocProbe Probe;
    Probe.FailFrom(0, vkr_CTestAllocProbe::kForever);
    EXPECT_EQ(Tracker.AddEntry(2, 1, 1), vkr_EngJobsTrackerNoHandle);
    EXPECT_GT(Probe.GetFailCount(), 0u);
  }
  EXPECT_EQ(Tracker.GetEntryCnt(), 1u);
  const Handle B = Tracker.AddEntry(2, 1, 1);
  ASSERT_NE(B, vkr_EngJobsTrackerNoHandle);
  Tracker.PlaceBounds(B, Vec(1), Vec(2));
  Tracker.Update();
  EXPECT_EQ(Tracker.GetBegun().size(), 1u);

  // A box the space has no node for leaves the entry out, with its pairs.
  const Handle C = Tracker.AddEntry(3, 1, 1);
  {
    vkr_CTestAllocProbe Probe;
    Probe.FailFrom(0, vkr_CTestAllocProbe::kForever);
    Tracker.PlaceBounds(C, Vec(1000), Vec(1001));
    EXPECT_GT(Probe.GetFailCount(), 0u);
  }
  EXPECT_FALSE(Tracker.IsPlaced(C));
  Tracker.PlaceBounds(C, Vec(1.5f), Vec(3));
  EXPECT_TRUE(Tracker.IsPlaced(C));
  Tracker.Update();
  EXPECT_EQ(Tracker.GetBegun().size(), 1u);
  EXPECT_EQ(Tracker.GetPairCnt(), 2u);
}

// An Update whose buffers cannot grow throws and changes nothing: the next
// one reports everything.
TEST_F(PairTrackerTest, UpdateWithoutMemoryThrowsAndKeepsTheChangesPending) {
  Harness H({}, *m_Space);
  for (std::uint32_t Id = 0; Id < 200; ++Id) {
    H.Place(H.Add(Id), Cube(static_cast<float>(Id % 20), static_cast<float>(Id / 20), 0));
  }
  g_NewFails = true;
  EXPECT_THROW(H.m_Tracker.Update(), std::bad_alloc);
  g_NewFails = false;
  EXPECT_EQ(H.m_Tracker.GetPairCnt(), 0u);
  EXPECT_TRUE(H.m_Tracker.GetBegun().empty());
  H.UpdateAndCheck();
  EXPECT_GT(H.m_Pairs.size(), 500u);
}

/// A host that runs its tasks on threads of its own, started per call.
class ThreadHost : public vkr_CEngJobsTaskHost {
 public:
  unsigned GetTaskCount() const override { return 4; }
  void RunTasks(TaskFunc Task, void* Context, unsigned Count) override {
    std::vector<std::thread> Threads;
    for (unsigned i = 1; i < Count; ++i) Threads.emplace_back(Task, Context, i);
    Task(Context, 0);
    for (std::thread& T : Threads) T.join();
    ++m_Calls;
  }
  int m_Calls = 0;
};

/// A host that runs its tasks one after another, last first.
class BackwardHost : public vkr_CEngJobsTaskHost {
 public:
  unsigned GetTaskCount() const override { return 5; }
  void RunTasks(TaskFunc Task, void* Context, unsigned Count) override {
    for (unsigned i = Count; i-- > 0;) Task(Context, i);
  }
};

// The host's threads, the library's pool and the calling thread alone give
// the same lists.
TEST_F(PairTrackerTest, TaskHostsAndThePoolGiveTheResultOfOneThread) {
  ThreadHost Threads;
  BackwardHost Backward;
  std::vector<std::vector<std::vector<vkr_CEngJobsTrackedPair>>> Logs;
  // Runs 0 to 3 query, runs 4 and 5 sweep with a host and with the pool.
  for (int Run = 0; Run < 6; ++Run) {
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.2f;
    Options.m_TaskHost = Run == 1 || Run == 4 ? &Threads
                         : Run == 2           ? static_cast<vkr_CEngJobsTaskHost*>(&Backward)
                                              : nullptr;
    Options.m_ThreadCount = Run == 3 || Run == 5 ? 3 : 1;
    Options.m_Pass = Run < 4 ? vkr_EEngJobsPairPass::kQueries : vkr_EEngJobsPairPass::kWholeSet;
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    Harness H(Options, *Space);
    Scene S(11, 400, true);
    RunScene(H, S, 12);
    Logs.push_back(H.m_Log);
  }
  EXPECT_GT(Threads.m_Calls, 0);
  for (int Run = 1; Run < 6; ++Run) {
    ASSERT_EQ(Logs[0].size(), Logs[Run].size());
    for (std::size_t i = 0; i < Logs[0].size(); ++i) {
      ASSERT_EQ(Logs[0][i].size(), Logs[Run][i].size()) << "run " << Run << " list " << i;
      for (std::size_t k = 0; k < Logs[0][i].size(); ++k) {
        EXPECT_EQ(KeyOf(Logs[0][i][k]), KeyOf(Logs[Run][i][k])) << "run " << Run;
      }
    }
  }
}

// Counts the tracker's entries whose box in the space is not yet their fat
// box (a move is far more than rounding).
class vkr_CWaitingCounter : public vkr_CEngSpaceJob {
 public:
  explicit vkr_CWaitingCounter(const vkr_CEngJobsPairTracker& Tracker) : m_Tracker(Tracker) {}
  bool PreferFirst(const Vec&, const Vec&, const Vec&, const Vec&) override { return true; }
  bool CheckBound(const void*, const Vec&, const Vec&) override { return true; }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const Vec& Pos, const Quat&, const Vec& Ext) override {
    Vec FatMin, FatMax;
    m_Tracker.GetFatBounds(FatMin, FatMax, m_Tracker.FindHandle(Entry));
    // The space keeps a box as centre and extent: its corners may round.
    const auto Near = [](const Vec& A, const Vec& B) {
      return std::abs(A.x - B.x) < 1e-3f && std::abs(A.y - B.y) < 1e-3f &&
             std::abs(A.z - B.z) < 1e-3f;
    };
    m_Count += !(Near(Pos - Ext, FatMin) && Near(Pos + Ext, FatMax));
    return false;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {}

  const vkr_CEngJobsPairTracker& m_Tracker;
  std::size_t m_Count = 0;
};

// Sweeps do not read the space, yet each re-places a few of the entries
// that left their fat boxes: while fewer leave per Update than that, the
// space stays in step, and a later query Update has little to re-place.
TEST_F(PairTrackerTest, SweepsKeepTheSpaceNearlyInStep) {
  vkr_CEngJobsPairTrackerOptions Options;
  Options.m_Margin = 0.1f;
  Options.m_PairsOnFatBoxes = true;
  Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
  vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
  const int Count = 1024, PerStep = 16;
  std::vector<Handle> Handles;
  std::vector<float> Shift(Count, 0.0f);
  const auto Place = [&](int i) {
    const Vec Pos(static_cast<float>(i % 32) * 2.0f + Shift[static_cast<std::size_t>(i)],
                  static_cast<float>(i / 32) * 2.0f, 0.0f);
    Tracker.PlaceBounds(Handles[static_cast<std::size_t>(i)], Pos - Vec(0.6f), Pos + Vec(0.6f));
  };
  for (int i = 0; i < Count; ++i) {
    Handles.push_back(Tracker.AddEntry(static_cast<std::uint32_t>(i), 1, 1));
    Place(i);
  }
  Tracker.Update();
  // Each step moves other entries out of their fat boxes.
  for (int Step = 0; Step < 40; ++Step) {
    for (int k = 0; k < PerStep; ++k) {
      const int i = (Step * PerStep + k * 37) % Count;
      Shift[static_cast<std::size_t>(i)] += 0.5f;
      Place(i);
    }
    Tracker.Update();
    vkr_CWaitingCounter Waiting(Tracker);
    m_Space->Enum(&Waiting);
    ASSERT_EQ(Waiting.m_Count, 0u) << "step " << Step;
  }
}

// Once a looping motion has been through a few loops, further loops allocate
// nothing, whichever way Update finds pairs: not through operator new, not
// through the space's hooks. (The way forced: a switch from sweeps back to
// queries re-places what the sweeps left pending, and the space may need
// nodes for the boxes of that moment, as pair_tracker.h says.)
TEST_F(PairTrackerTest, WarmStepsAllocateNothing) {
  struct Case {
    float m_Margin;
    bool m_OnFat;
    vkr_CEngJobsTaskHost* m_Host;
    unsigned m_Threads;
  };
  BackwardHost Backward;
  const Case Cases[] = {{0.0f, false, nullptr, 1},
                        {0.3f, true, nullptr, 1},
                        {0.3f, false, &Backward, 1},
                        {0.0f, false, nullptr, 3}};
  for (const Case& C : Cases) {
    for (const vkr_EEngJobsPairPass Pass :
         {vkr_EEngJobsPairPass::kQueries, vkr_EEngJobsPairPass::kWholeSet}) {
      vkr_CEngJobsPairTrackerOptions Options;
      Options.m_Margin = C.m_Margin;
      Options.m_PairsOnFatBoxes = C.m_OnFat;
      Options.m_TaskHost = C.m_Host;
      Options.m_ThreadCount = C.m_Threads;
      Options.m_Pass = Pass;
      vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
      const int Count = 300, Loop = 16;
      std::vector<Handle> Handles;
      for (int i = 0; i < Count; ++i) {
        Handles.push_back(Tracker.AddEntry(static_cast<std::uint32_t>(i), 1, 1));
      }
      // Each box swings along x, the odd ones turning as they go.
      const auto StepTo = [&](int Step) {
        for (int i = 0; i < Count; ++i) {
          const float Phase = 6.2831853f * static_cast<float>((Step + i) % Loop) / Loop;
          const Vec Pos(static_cast<float>(i % 20) * 1.5f + 2.0f * std::sin(Phase),
                        static_cast<float>(i / 20) * 1.5f, 0.0f);
          if (i % 2) {
            Tracker.PlaceBox(Handles[static_cast<std::size_t>(i)], Pos,
                             Quat(0.0f, 0.0f, std::sin(Phase * 0.5f), std::cos(Phase * 0.5f)),
                             Vec(0.5f));
          } else {
            Tracker.PlaceBounds(Handles[static_cast<std::size_t>(i)], Pos - Vec(0.6f),
                                Pos + Vec(0.6f));
          }
        }
        Tracker.Update();
      };
      // Past Update 64, when the room of the first is given back.
      for (int Step = 0; Step < 5 * Loop; ++Step) StepTo(Step % Loop);
      // A removed entry and its successor reuse what the removed one had.
      Tracker.RemoveEntry(Handles[0]);
      Handles[0] = Tracker.AddEntry(0, 1, 1);
      StepTo(0);
      vkr_CTestAllocProbe Probe;
      const std::size_t NewBefore = g_NewCount.load();
      std::size_t Changes = 0;
      for (int Step = 0; Step < 5 * Loop; ++Step) {
        StepTo(Step % Loop);
        Changes += Tracker.GetBegun().size() + Tracker.GetEnded().size();
      }
      Tracker.RemoveEntry(Handles[0]);
      Handles[0] = Tracker.AddEntry(0, 1, 1);
      StepTo(0);
      EXPECT_EQ(g_NewCount.load() - NewBefore, 0u)
          << "margin " << C.m_Margin << " threads " << C.m_Threads;
      EXPECT_EQ(Probe.GetRequestCount(), 0u)
          << "margin " << C.m_Margin << " threads " << C.m_Threads;
      EXPECT_GT(Changes, 0u) << "the loop should change pairs";
    }
  }
}

// A scene in which every box moves for long and then almost all come to
// rest: the sweeps of the resting steps, which take other ways (the few
// changed boxes refreshed apart and given lanes of their own), allocate
// nothing either, though the scene first needs them long after its start.
TEST_F(PairTrackerTest, SweepsOfAFewMovedAfterManyAllocateNothing) {
  for (const bool OnFat : {false, true}) {
    vkr_CEngJobsPairTrackerOptions Options;
    Options.m_Margin = 0.1f;
    Options.m_PairsOnFatBoxes = OnFat;
    Options.m_Pass = vkr_EEngJobsPairPass::kWholeSet;
    vkr_CEngJobsPairTracker Tracker(*m_Space, Options);
    const int Count = 2000;
    std::vector<Handle> Handles;
    for (int i = 0; i < Count; ++i) {
      Handles.push_back(Tracker.AddEntry(static_cast<std::uint32_t>(i), 1, 1));
    }
    // Boxes on a wide floor, swinging along x; Moving says which swing.
    const auto StepTo = [&](int Step, int Moving) {
      for (int i = 0; i < Count; ++i) {
        if (i >= Moving) continue;
        const float Phase = 6.2831853f * static_cast<float>((Step + i) % 16) / 16.0f;
        const Vec Pos(static_cast<float>(i % 50) * 1.5f + 2.0f * std::sin(Phase), 0.0f,
                      static_cast<float>(i / 50) * 1.5f);
        Tracker.PlaceBounds(Handles[static_cast<std::size_t>(i)], Pos - Vec(0.6f), Pos + Vec(0.6f));
      }
      Tracker.Update();
    };
    for (int Step = 0; Step < 80; ++Step) StepTo(Step, Count);
    vkr_CTestAllocProbe Probe;
    const std::size_t NewBefore = g_NewCount.load();
    std::size_t Changes = 0;
    for (int Step = 80; Step < 120; ++Step) {
      StepTo(Step, 40);
      Changes += Tracker.GetBegun().size() + Tracker.GetEnded().size();
    }
    EXPECT_EQ(g_NewCount.load() - NewBefore, 0u) << (OnFat ? "fat boxes" : "exact");
    EXPECT_EQ(Probe.GetRequestCount(), 0u) << (OnFat ? "fat boxes" : "exact");
    EXPECT_GT(Changes, 0u) << "the moving boxes should change pairs";
  }
}

}  // namespace
