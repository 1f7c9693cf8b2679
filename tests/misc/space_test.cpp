// The space object and its entries: lifetime, the nodes they give back, the
// box an entry keeps, and the user reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "space_probe.h"
#include "test_support.h"
#include "velkor/eng_interf/space_bounds.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using I = vkr_CEngMiscSpaceProbe;
const Quat kId(0, 0, 0, 1);

class SpaceTest : public ::testing::Test {
 protected:
  vkr_CEngMiscSpace* Space() const { return I::Space(m_Space); }
  // Destroys the space within the test, so that its teardown assertions fail it.
  void TearDown() override { m_Space = nullptr; }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space = vkr_EngMiscSpaceCreate();
};

TEST_F(SpaceTest, EmptySpaceCallsNoJobAndExtractAllChangesNothing) {
  vkr_CTestRecordJob Job;
  m_Space->Enum(&Job);
  m_Space->ExtractAll();
  m_Space->Enum(&Job);
  EXPECT_TRUE(Job.m_Calls.empty());
  EXPECT_EQ(I::RootNode(Space()), nullptr);
  EXPECT_EQ(I::FreeNodeList(Space()), nullptr);
}

TEST_F(SpaceTest, TwoSpacesAreIndependent) {
  vkr_CUtilPtr<vkr_CEngSpace> Other = vkr_EngMiscSpaceCreate();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = Other->CreateEntry();
  E->Appoint(Vec(0.0f), kId, Vec(1.0f));
  vkr_CTestRecordJob Job;
  m_Space->Enum(&Job);
  EXPECT_TRUE(Job.m_Calls.empty());
}

TEST_F(SpaceTest, EntriesKeepTheSpaceAliveUntilTheLastGoes) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  E->Appoint(Vec(1.0f), kId, Vec(0.5f));
  vkr_CEngMiscSpace* Raw = Space();
  m_Space = nullptr;
  EXPECT_EQ(Raw->RefCnt(), 1);
  vkr_CTestBoxJob Job(Vec(0.0f), Vec(2.0f));
  Raw->Enum(&Job);
  EXPECT_EQ(Job.m_Taken.size(), 1u);
  E = nullptr;  // destroys the entry, then the space; teardown assertions hold
}

TEST_F(SpaceTest, NewEntryHoldsTheZeroBox) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  Vec Pos(1.0f), Ext(1.0f);
  Quat Rot(1.0f);
  E->GetBox(Pos, Rot, Ext);
  EXPECT_FALSE(E->IsInserted());
  EXPECT_EQ(Pos, Vec(0.0f));
  EXPECT_EQ(Ext, Vec(0.0f));
  EXPECT_EQ(Rot.w, 0.0f);
  EXPECT_EQ(E->GetUser(), nullptr);
}

TEST_F(SpaceTest, AppointStoresTheBoxExactlyEvenNegativeOrUnnormalised) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  const Vec InPos(1e-45f, -3e38f, 7.5f), InExt(-2.0f, 0.0f, 1e30f);
  const Quat InRot(0.0f, 3.0f, 0.0f, 0.5f);
  E->Appoint(InPos, InRot, InExt);
  Vec Pos, Ext;
  Quat Rot;
  E->GetBox(Pos, Rot, Ext);
  EXPECT_TRUE(E->IsInserted());
  EXPECT_EQ(Pos, InPos);
  EXPECT_EQ(Ext, InExt);
  EXPECT_EQ(Rot.y, 3.0f);
  EXPECT_EQ(Rot.w, 0.5f);
  EXPECT_EQ(vkr_TestValidate(Space()), "");
}

TEST_F(SpaceTest, AnyNonFiniteComponentTakesTheEntryOut) {
  const float kBad[] = {NAN, INFINITY, -INFINITY};
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  for (int Component = 0; Component < 10; ++Component) {
    for (float Bad : kBad) {
      E->Appoint(Vec(1.0f), kId, Vec(1.0f));
      ASSERT_TRUE(E->IsInserted());
      float Values[10] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 1};
      Values[Component] = Bad;
      E->Appoint(Vec(Values[0], Values[1], Values[2]),
                 Quat(Values[3], Values[4], Values[5], Values[6]),
                 Vec(Values[7], Values[8], Values[9]));
      EXPECT_FALSE(E->IsInserted()) << "component " << Component;
      Vec Pos, Ext;
      Quat Rot;
      E->GetBox(Pos, Rot, Ext);
      EXPECT_EQ(Pos, Vec(0.0f));
      EXPECT_EQ(Ext, Vec(0.0f));
      EXPECT_EQ(Rot.w, 0.0f);
      EXPECT_EQ(I::RootNode(Space()), nullptr);
    }
  }
}

TEST_F(SpaceTest, ExtractOfAnEntryNotInsertedOnlyClearsItsBox) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  E->Appoint(Vec(1.0f), kId, Vec(1.0f));
  m_Space->ExtractAll();
  const std::int32_t Cnt = I::EntryCnt(I::AsEntry(E));
  E->Extract();
  Vec Pos, Ext;
  Quat Rot;
  E->GetBox(Pos, Rot, Ext);
  EXPECT_EQ(Pos, Vec(0.0f));
  EXPECT_EQ(I::EntryCnt(I::AsEntry(E)), Cnt);
  EXPECT_EQ(I::EntryBoundMax(I::AsEntry(E)), Vec(2.0f));
}

// What a job reads from GetBounds: the entry's world box when it is alone,
// the union with the entries below it otherwise, and the zero box whenever it
// is out of the tree, even after ExtractAll left its tree fields stale.
TEST_F(SpaceTest, GetBoundsIsTheTreesBoundsWhileInsertedAndZeroOtherwise) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> A = m_Space->CreateEntry();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> B = m_Space->CreateEntry();
  Vec Min, Max;
  A->GetBounds(Min, Max);
  EXPECT_EQ(Min, Vec(0.0f));
  EXPECT_EQ(Max, Vec(0.0f));

  A->Appoint(Vec(5, 0, 0), kId, Vec(0.25f));
  A->GetBounds(Min, Max);
  EXPECT_EQ(Min, Vec(4.75f, -0.25f, -0.25f));
  EXPECT_EQ(Max, Vec(5.25f, 0.25f, 0.25f));

  // Same cell, so B joins A's entry tree as its child.
  B->Appoint(Vec(5.125f, 0, 0), kId, Vec(0.25f));
  ASSERT_EQ(I::EntryParent(I::AsEntry(B)), I::AsEntry(A));
  A->GetBounds(Min, Max);
  EXPECT_EQ(Min, Vec(4.75f, -0.25f, -0.25f));
  EXPECT_EQ(Max, Vec(5.375f, 0.25f, 0.25f));
  B->GetBounds(Min, Max);
  EXPECT_EQ(Min, Vec(4.875f, -0.25f, -0.25f));
  EXPECT_EQ(Max, Vec(5.375f, 0.25f, 0.25f));

  m_Space->ExtractAll();
  A->GetBounds(Min, Max);
  EXPECT_EQ(Min, Vec(0.0f));
  EXPECT_EQ(Max, Vec(0.0f));
}

// The walk and a job's bound test read the entry's links, node and bounds;
// they must share the cache line of the vtable pointer.
TEST_F(SpaceTest, WhatTheWalkReadsOfAnEntrySitsInItsFirstCacheLine) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  const I::Entry* Record = I::AsEntry(E.Get());
  const auto* Start = reinterpret_cast<const char*>(Record);
  const auto* BoundsEnd = reinterpret_cast<const char*>(&I::EntryBoundMax(Record) + 1);
  EXPECT_LE(BoundsEnd - Start, 64);
}

class User : public vkr_CUtilRecogEyeBase {};

TEST_F(SpaceTest, UserReferenceTurnsNullWhenTheUserGoes) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  {
    User U;
    E->SetUser(&U);
    EXPECT_EQ(E->GetUser(), &U);
  }
  EXPECT_EQ(E->GetUser(), nullptr);
  User V;
  E->SetUser(&V);
  E->SetUser(nullptr);
  EXPECT_EQ(E->GetUser(), nullptr);
}

// The caller's tag: 0 on a new entry, and what was given through placing,
// moving, extracting and the space's ExtractAll.
TEST_F(SpaceTest, TagIsKeptThroughEveryChangeOfTheBox) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  EXPECT_EQ(E->GetTag(), 0u);
  const std::uintptr_t Tag = ~std::uintptr_t{0} - 7;
  E->SetTag(Tag);
  E->Appoint(Vec(1, 2, 3), kId, Vec(0.5f));
  E->AppointBounds(Vec(0), Vec(1));
  EXPECT_EQ(E->GetTag(), Tag);
  m_Space->ExtractAll();
  EXPECT_EQ(E->GetTag(), Tag);
  E->Extract();
  EXPECT_EQ(E->GetTag(), Tag);
  E->SetTag(0);
  EXPECT_EQ(E->GetTag(), 0u);
}

TEST_F(SpaceTest, DestroyingAnInsertedEntryTakesItOutFirst) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> Keep = m_Space->CreateEntry();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> Gone = m_Space->CreateEntry();
  Keep->Appoint(Vec(5, 0, 0), kId, Vec(0.25f));
  Gone->Appoint(Vec(6, 0, 0), kId, Vec(0.25f));
  Gone = nullptr;
  EXPECT_EQ(vkr_TestValidate(Space()), "");
  vkr_CTestBoxJob Job(Vec(-100.0f), Vec(100.0f));
  m_Space->Enum(&Job);
  ASSERT_EQ(Job.m_Taken.size(), 1u);
  EXPECT_EQ(Job.m_Taken[0], Keep.Get());
}

TEST_F(SpaceTest, DestroyingAnEntryReleasesUpToTwoFreeNodes) {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> A = m_Space->CreateEntry();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> B = m_Space->CreateEntry();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> Idle = m_Space->CreateEntry();
  A->Appoint(Vec(5, 0, 0), kId, Vec(0.25f));
  B->Appoint(Vec(6, 0, 0), kId, Vec(0.25f));
  m_Space->ExtractAll();
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, 3u);
  Idle = nullptr;
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, 1u);
  A = nullptr;
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, 0u);
  B = nullptr;  // an empty free list: nothing to release
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, 0u);
}

TEST_F(SpaceTest, ExtractAllRecyclesEveryNodeAndKeepsTheEntriesBoxes) {
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  for (int i = 0; i < 20; ++i) {
    Entries.push_back(m_Space->CreateEntry());
    Entries.back()->Appoint(Vec(float(i * 3 % 7), float(i % 4), 0.0f), kId, Vec(0.1f * i));
  }
  vkr_CEngMiscSpaceNode* OldRoot = I::RootNode(Space());
  const std::size_t Nodes = vkr_TestStats(Space()).m_NodeCount;
  m_Space->ExtractAll();
  EXPECT_EQ(I::RootNode(Space()), nullptr);
  EXPECT_EQ(vkr_TestStats(Space()).m_FreeNodeCount, Nodes);
  EXPECT_EQ(I::FreeNodeList(Space()), OldRoot);
  for (auto& E : Entries) {
    EXPECT_FALSE(E->IsInserted());
    EXPECT_EQ(I::ValidateEntry(I::AsEntry(E)), "");
    Vec Pos, Ext;
    Quat Rot;
    E->GetBox(Pos, Rot, Ext);
    EXPECT_EQ(Rot.w, 1.0f);
  }
  // Placing them again takes recycled nodes only.
  for (int i = 0; i < 20; ++i) {
    Entries[i]->Appoint(Vec(float(i * 3 % 7), float(i % 4), 0.0f), kId, Vec(0.1f * i));
  }
  const vkr_CEngMiscSpaceStats Stats = vkr_TestStats(Space());
  EXPECT_EQ(Stats.m_NodeCount + Stats.m_FreeNodeCount, Nodes);
  EXPECT_EQ(vkr_TestValidate(Space()), "");
}

// Placing by corners: the world box the space computes from the stored centre
// and half extent contains the corners bit for bit, and is wider only by a
// few units in the last place of the larger corner, near the origin or far
// from it, for a point, a box of one unit in the last place or nearly the
// whole float range.
float Ulps(float a, int n) {
  for (; n > 0; --n) a = std::nextafter(a, HUGE_VALF);
  for (; n < 0; ++n) a = std::nextafter(a, -HUGE_VALF);
  return a;
}

void ExpectHoldsCorners(vkr_CEngSpaceEntry& E, const Vec& Min, const Vec& Max) {
  SCOPED_TRACE(testing::Message() << Min.x << " " << Min.y << " " << Min.z << " / " << Max.x << " "
                                  << Max.y << " " << Max.z);
  E.AppointBounds(Min, Max);
  ASSERT_TRUE(E.IsInserted());
  Vec Pos, Ext, WMin, WMax, BMin, BMax;
  Quat Rot;
  E.GetBox(Pos, Rot, Ext);
  EXPECT_EQ(Rot.x, 0.0f);
  EXPECT_EQ(Rot.w, 1.0f);
  vkr_TestWorldBox(WMin, WMax, Pos, Rot, Ext);
  E.GetBounds(BMin, BMax);
  EXPECT_EQ(BMin, WMin);
  EXPECT_EQ(BMax, WMax);
  const float Lo[3] = {Min.x, Min.y, Min.z}, Hi[3] = {Max.x, Max.y, Max.z};
  const float WLo[3] = {WMin.x, WMin.y, WMin.z}, WHi[3] = {WMax.x, WMax.y, WMax.z};
  for (int k = 0; k < 3; ++k) {
    EXPECT_LE(WLo[k], Lo[k]) << "axis " << k;
    EXPECT_GE(WHi[k], Hi[k]) << "axis " << k;
    // Slack in units of the larger corner's last place.
    const float Big = std::max(std::fabs(Lo[k]), std::fabs(Hi[k]));
    const float Ulp = std::nextafter(Big, HUGE_VALF) - Big;
    EXPECT_LE(Lo[k] - WLo[k], 4 * Ulp) << "axis " << k;
    EXPECT_LE(WHi[k] - Hi[k], 4 * Ulp) << "axis " << k;
  }
}

TEST_F(SpaceTest, AppointBoundsHoldsTheCornersExactly) {
  struct Case {
    Vec m_Min, m_Max;
  };
  const Case Cases[] = {
      {Vec(1, 2, 3), Vec(4, 5, 6)},
      {Vec(1, 1, 1), Vec(Ulps(1, 3), Ulps(1, 1), Ulps(1, 5))},
      {Vec(0.1f, -0.3f, 7.7f), Vec(0.70000005f, 1e-7f, Ulps(7.7f, 1))},
      {Vec(1e9f, -1e9f, 3e7f), Vec(Ulps(1e9f, 1), Ulps(-1e9f, 3), Ulps(3e7f, 7))},
      {Vec(123456.789f), Vec(123456.789f)},
      {Vec(-5e30f, 1e-30f, 0), Vec(Ulps(-5e30f, 1), 1e30f, Ulps(0, 1))},
      {Vec(1e-45f, -1e-38f, 0), Vec(3e-45f, 1e-38f, 1e-44f)},
      {Vec(-FLT_MAX), Vec(FLT_MAX)},
      {Vec(-FLT_MAX, 3e38f, -FLT_MAX), Vec(0.75f * FLT_MAX, FLT_MAX, Ulps(-FLT_MAX, 1))},
  };
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  for (const Case& C : Cases) ExpectHoldsCorners(*E, C.m_Min, C.m_Max);

  // Corners of every magnitude, near each other or far apart.
  std::mt19937 Rng(17);
  std::uniform_real_distribution<float> Mant(-1.0f, 1.0f);
  std::uniform_int_distribution<int> Exp(-40, 38), Gap(0, 40);
  for (int i = 0; i < 300; ++i) {
    Vec Min, Max;
    float* Lo[3] = {&Min.x, &Min.y, &Min.z};
    float* Hi[3] = {&Max.x, &Max.y, &Max.z};
    for (int k = 0; k < 3; ++k) {
      *Lo[k] = std::ldexp(Mant(Rng), Exp(Rng));
      *Hi[k] = Gap(Rng) < 20 ? Ulps(*Lo[k], Gap(Rng)) : *Lo[k] + std::ldexp(1.0f, Exp(Rng));
      if (!std::isfinite(*Hi[k])) *Hi[k] = FLT_MAX;
    }
    ExpectHoldsCorners(*E, Min, Max);
  }
  EXPECT_EQ(vkr_TestValidate(Space()), "");
}

TEST_F(SpaceTest, AppointBoundsWithNonFiniteOrInvertedCornersTakesTheEntryOut) {
  const float Nan = std::nanf("");
  struct Case2 {
    Vec m_Min, m_Max;
  };
  const Case2 Cases[] = {
      {Vec(0, Nan, 0), Vec(1)},     {Vec(0), Vec(1, 1, HUGE_VALF)}, {Vec(-HUGE_VALF), Vec(1)},
      {Vec(0, 2, 0), Vec(1, 1, 1)}, {Vec(0), Vec(1, 1, -1e-30f)},
  };
  vkr_CUtilPtr<vkr_CEngSpaceEntry> E = m_Space->CreateEntry();
  for (const Case2& C : Cases) {
    E->AppointBounds(Vec(0), Vec(1));
    ASSERT_TRUE(E->IsInserted());
    E->AppointBounds(C.m_Min, C.m_Max);
    EXPECT_FALSE(E->IsInserted());
    Vec Pos, Ext;
    Quat Rot;
    E->GetBox(Pos, Rot, Ext);
    EXPECT_EQ(Ext, Vec(0.0f));
  }
  EXPECT_EQ(vkr_TestValidate(Space()), "");
}

// The total bounds are the union of every inserted entry's world box, checked
// against the entries one by one as entries come and go.
TEST_F(SpaceTest, TotalBoundsAreTheUnionOfTheInsertedEntries) {
  Vec Min, Max;
  m_Space->GetTotalBounds(Min, Max);
  EXPECT_EQ(Min, Vec(vkr_EngSpaceEmptyBound));
  EXPECT_EQ(Max, Vec(-vkr_EngSpaceEmptyBound));

  std::mt19937 Rng(5);
  std::uniform_real_distribution<float> Coord(-1000.0f, 1000.0f), Size(0.0f, 50.0f);
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  for (int Step = 0; Step < 200; ++Step) {
    if (Entries.size() < 40 || Rng() % 3) {
      Entries.push_back(m_Space->CreateEntry());
      const Vec Lo(Coord(Rng), Coord(Rng), Coord(Rng));
      Entries.back()->AppointBounds(Lo, Lo + Vec(Size(Rng), Size(Rng), Size(Rng)));
    } else {
      Entries[Rng() % Entries.size()]->Extract();
    }
    Vec WantMin(vkr_EngSpaceEmptyBound), WantMax(-vkr_EngSpaceEmptyBound);
    for (const auto& E : Entries) {
      if (!E->IsInserted()) continue;
      Vec Pos, Ext, WMin, WMax;
      Quat Rot;
      E->GetBox(Pos, Rot, Ext);
      vkr_TestWorldBox(WMin, WMax, Pos, Rot, Ext);
      WantMin = Vec(std::min(WantMin.x, WMin.x), std::min(WantMin.y, WMin.y),
                    std::min(WantMin.z, WMin.z));
      WantMax = Vec(std::max(WantMax.x, WMax.x), std::max(WantMax.y, WMax.y),
                    std::max(WantMax.z, WMax.z));
    }
    m_Space->GetTotalBounds(Min, Max);
    ASSERT_EQ(Min, WantMin) << "step " << Step;
    ASSERT_EQ(Max, WantMax) << "step " << Step;
  }
  m_Space->ExtractAll();
  m_Space->GetTotalBounds(Min, Max);
  EXPECT_EQ(Min, Vec(vkr_EngSpaceEmptyBound));
  EXPECT_EQ(Max, Vec(-vkr_EngSpaceEmptyBound));
}

// Another implementation of the interface, as a wrapper or a test double is.
class vkr_COtherSpace : public vkr_CEngSpace {
 public:
  void ExtractAll() override {}
  vkr_CUtilPtr<vkr_CEngSpaceEntry> CreateEntry() override { return nullptr; }
  void Enum(vkr_CEngSpaceJob*) const override {}
  void AppointBatch(vkr_CEngSpaceEntry* const*, const Vec*, const Quat*, const Vec*,
                    std::size_t) override {}
  void EnumPruned(vkr_CEngSpaceJob*) const override {}
  void EnumBatch(vkr_CEngSpaceJob* const*, std::size_t, bool) const override {}
  void GetTotalBounds(Vec&, Vec&) const override {}
  bool Save(const char*&, vkr_CEngSpaceSink*, vkr_CEngSpaceEntry* const*, std::size_t) override {
    return false;
  }
  bool Restore(const char*&, const void*, std::size_t, vkr_CEngSpaceEntry* const*,
               std::size_t) override {
    return false;
  }
  bool Clone(const char*&, vkr_CUtilPtr<vkr_CEngSpace>&, vkr_CUtilPtr<vkr_CEngSpaceEntry>*,
             vkr_CEngSpaceEntry* const*, std::size_t, bool) override {
    return false;
  }
};

// The checked way from the interface to this module's space: the factory's
// spaces come back as themselves, anything else as null.
TEST(SpaceCastTest, GivesTheModulesSpaceAndNullForAnyOther) {
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  const vkr_CEngSpace* Const = Space.Get();
  vkr_CEngMiscSpace* Misc = vkr_EngMiscSpaceCast(Space.Get());
  ASSERT_NE(Misc, nullptr);
  EXPECT_EQ(static_cast<vkr_CEngSpace*>(Misc), Space.Get());
  EXPECT_EQ(vkr_EngMiscSpaceCast(Const), Misc);
  EXPECT_EQ(vkr_EngMiscSpaceCast(static_cast<vkr_CEngSpace*>(nullptr)), nullptr);
  vkr_CUtilPtr<vkr_CEngSpace> Other(new vkr_COtherSpace());
  EXPECT_EQ(vkr_EngMiscSpaceCast(Other.Get()), nullptr);
  const vkr_CEngSpace* ConstOther = Other.Get();
  EXPECT_EQ(vkr_EngMiscSpaceCast(ConstOther), nullptr);
}

}  // namespace
