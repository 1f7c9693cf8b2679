// What the pair tracker's tests share: a scene of falling boxes, the shadow
// of each entry the test keeps, and a harness that drives a tracker through
// a scene and checks every Update against brute force: the exact test, or
// the test of the fat boxes the tracker must keep by its placing rule. And
// the count of every operator new of the program (counted_new.cpp), which
// the allocation tests read and the memory tests make fail.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"

/// Every allocation of the program so far.
extern std::atomic<std::size_t> g_NewCount;
/// While set, operator new fails as an exhausted heap does.
extern std::atomic<bool> g_NewFails;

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

inline bool Overlap(const Vec& MinA, const Vec& MaxA, const Vec& MinB, const Vec& MaxB) {
  return MinA.x <= MaxB.x && MinB.x <= MaxA.x && MinA.y <= MaxB.y && MinB.y <= MaxA.y &&
         MinA.z <= MaxB.z && MinB.z <= MaxA.z;
}

inline vkr_CEngJobsBox ToJobsBox(const Box& B) {
  if (B.m_Oriented) return vkr_CEngJobsBox::FromEntry(B.m_Pos, B.m_Rot, B.m_Ext);
  return vkr_CEngJobsBox::FromBounds({B.m_Min.x, B.m_Min.y, B.m_Min.z},
                                     {B.m_Max.x, B.m_Max.y, B.m_Max.z});
}

using PairKey = std::tuple<std::uint32_t, std::uint32_t, Handle, Handle>;

inline PairKey KeyOf(const vkr_CEngJobsTrackedPair& P) {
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
inline void RunScene(Harness& H, Scene& S, int Steps) {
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

inline bool RejectSumsOfSeven(void*, std::uint32_t A, std::uint32_t B) { return (A + B) % 7 != 0; }

/// A host that runs its tasks one after another, last first.
class BackwardHost : public vkr_CEngJobsTaskHost {
 public:
  unsigned GetTaskCount() const override { return 5; }
  void RunTasks(TaskFunc Task, void* Context, unsigned Count) override {
    for (unsigned i = Count; i-- > 0;) Task(Context, i);
  }
};

/// How a case makes Update find its pairs: as it chooses, forced one way,
/// or forced each way in turn.
enum class PassRule { kChoose, kQueries, kWholeSet, kAlternate };

/// Options and harness set up for a pass rule.
inline void ApplyPassRule(vkr_CEngJobsPairTrackerOptions& Options, PassRule Rule) {
  Options.m_Pass = Rule == PassRule::kQueries    ? vkr_EEngJobsPairPass::kQueries
                   : Rule == PassRule::kWholeSet ? vkr_EEngJobsPairPass::kWholeSet
                                                 : vkr_EEngJobsPairPass::kChoose;
}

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
