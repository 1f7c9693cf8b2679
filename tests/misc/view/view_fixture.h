// What the view's tests share: a job that answers at random and folds every
// call into a hash, the walks run on the space and on a view, and a space
// filled with random trees.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "space_fixture.h"
#include "velkor/eng_misc/space_view.h"

// Folds every call, its Id, the bits of all its arguments and its answer
// into a hash. Answers are drawn at random from a seed, one per call, so two
// walks that make the same calls get the same answers. The bound test right
// after an accepted box is the consistency check and must accept.
class vkr_CTestTraceJob : public vkr_CEngSpaceJob {
 public:
  using Vec = vkr_CUtilVec3<float>;
  using Quat = vkr_CUtilQuat<float>;

  vkr_CTestTraceJob(std::uint64_t Seed, double Accept) : m_Rng(Seed), m_Accept(Accept) {}

  bool PreferFirst(const Vec& Min1, const Vec& Max1, const Vec& Min2, const Vec& Max2) override {
    Fold(1, nullptr, Min1, Max1);
    Fold(1, nullptr, Min2, Max2);
    return Answer(1, 0.5);
  }
  bool CheckBound(const void* Id, const Vec& Min, const Vec& Max) override {
    Fold(2, Id, Min, Max);
    if (Id == m_Accepted) {
      m_Accepted = nullptr;
      return Answer(2, 1.0);
    }
    return Answer(2, m_Accept);
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const Vec& Pos, const Quat& Rot,
                const Vec& Ext) override {
    Fold(3, Entry, Pos, Ext);
    Fold(3, nullptr, Vec(Rot.x, Rot.y, Rot.z), Vec(Rot.w, 0.0f, 0.0f));
    const bool Take = Answer(3, m_Accept);
    // The check names the entry as the walk knows it, the module's class.
    m_Accepted =
        Take ? static_cast<const void*>(static_cast<vkr_CEngMiscSpaceEntry*>(Entry)) : nullptr;
    return Take;
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    Fold(4, Entry, Vec(0.0f), Vec(0.0f));
    m_Accepted = nullptr;
    m_Taken.push_back(Entry);
  }

  std::uint64_t m_Hash = 0;
  std::size_t m_Calls = 0;
  std::vector<vkr_CEngSpaceEntry*> m_Taken;

 private:
  bool Answer(int Kind, double Accept) {
    const bool Yes = std::uniform_real_distribution<double>(0.0, 1.0)(m_Rng) < Accept;
    Mix(static_cast<std::uint64_t>(Kind * 2 + Yes));
    return Yes;
  }
  void Fold(int Kind, const void* Id, const Vec& A, const Vec& B) {
    ++m_Calls;
    Mix(static_cast<std::uint64_t>(Kind));
    Mix(reinterpret_cast<std::uintptr_t>(Id));
    for (float F : {A.x, A.y, A.z, B.x, B.y, B.z}) {
      std::uint32_t Bits;
      std::memcpy(&Bits, &F, sizeof Bits);
      Mix(Bits);
    }
  }
  void Mix(std::uint64_t V) { m_Hash = (m_Hash ^ V) * 0x100000001b3ull + (m_Hash >> 29); }

  std::mt19937_64 m_Rng;
  double m_Accept;
  const void* m_Accepted = nullptr;
};

// The three walks, each of the space and of the view, run with one job.
struct vkr_CTestViewWalk {
  const char* m_Name;
  std::function<void(vkr_CEngSpace&, vkr_CEngSpaceJob*)> m_Space;
  std::function<bool(const vkr_CEngMiscSpaceView&, vkr_CEngSpaceJob*)> m_View;
};

inline const vkr_CTestViewWalk kTestViewWalks[] = {
    {"Enum", [](vkr_CEngSpace& S, vkr_CEngSpaceJob* J) { S.Enum(J); },
     [](const vkr_CEngMiscSpaceView& V, vkr_CEngSpaceJob* J) { return V.Enum(J); }},
    {"EnumPruned", [](vkr_CEngSpace& S, vkr_CEngSpaceJob* J) { S.EnumPruned(J); },
     [](const vkr_CEngMiscSpaceView& V, vkr_CEngSpaceJob* J) { return V.EnumPruned(J); }},
    {"EnumBatch",
     [](vkr_CEngSpace& S, vkr_CEngSpaceJob* J) {
       vkr_CEngSpaceJob* Jobs[] = {J, nullptr};
       S.EnumBatch(Jobs, 2, true);
     },
     [](const vkr_CEngMiscSpaceView& V, vkr_CEngSpaceJob* J) {
       vkr_CEngSpaceJob* Jobs[] = {nullptr, J};
       return V.EnumBatch(Jobs, 2, true);
     }},
};

class ViewTest : public vkr_CTestSpaceFixture {
 protected:
  using Vec = vkr_CUtilVec3<float>;
  using Quat = vkr_CUtilQuat<float>;

  vkr_CEngSpaceEntry* Add() {
    m_Entries.push_back(m_Space->CreateEntry());
    return m_Entries.back();
  }
  Vec RandomPos(std::mt19937& Rng, float Offset) {
    std::uniform_real_distribution<float> Coord(-50.0f, 50.0f);
    return Vec(Offset + Coord(Rng), Offset + Coord(Rng), Coord(Rng));
  }
  // Boxes of sizes over four orders of magnitude, a few rotated, some in
  // clumps that share a node, then a shuffle of moves and extractions, so
  // that entry trees of every shape turn up.
  void PlaceRandom(std::mt19937& Rng, std::size_t Cnt, float Offset) {
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    for (std::size_t i = 0; i < Cnt; ++i) {
      const Vec Pos = i % 4 == 3 ? m_Clump : RandomPos(Rng, Offset);
      if (i % 16 == 0) m_Clump = Pos;
      const float Size = std::pow(10.0f, Unit(Rng) * 4.0f - 2.0f);
      Quat Rot(0.0f, 0.0f, 0.0f, 1.0f);
      if (i % 3 == 0) Rot = Quat(0.0f, std::sin(Unit(Rng)), 0.0f, std::cos(Unit(Rng)));
      Add()->Appoint(Pos, Rot, Vec(Size, Size * 0.5f, Size * 2.0f));
    }
    for (std::size_t i = 0; i < Cnt / 4; ++i) {
      vkr_CEngSpaceEntry* E = m_Entries[Rng() % m_Entries.size()];
      if (i % 3 == 0) {
        E->Extract();
      } else {
        E->Appoint(RandomPos(Rng, Offset), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(0.5f));
      }
    }
  }
  // Runs every walk of the space and of View with random answers: equal
  // hashes, call counts and deliveries.
  void ExpectSameWalks(const vkr_CEngMiscSpaceView& View, std::uint64_t Seed) {
    for (const vkr_CTestViewWalk& W : kTestViewWalks) {
      for (double Accept : {1.0, 0.9, 0.6}) {
        vkr_CTestTraceJob FromSpace(Seed, Accept), FromView(Seed, Accept);
        W.m_Space(*m_Space, &FromSpace);
        EXPECT_TRUE(W.m_View(View, &FromView)) << W.m_Name;
        EXPECT_EQ(FromView.m_Calls, FromSpace.m_Calls) << W.m_Name << ' ' << Accept;
        EXPECT_EQ(FromView.m_Hash, FromSpace.m_Hash) << W.m_Name << ' ' << Accept;
        EXPECT_EQ(FromView.m_Taken, FromSpace.m_Taken) << W.m_Name << ' ' << Accept;
      }
    }
  }

  Vec m_Clump{0.0f};
};
