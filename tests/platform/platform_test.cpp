// The engine-library stand-ins: counted pointers, weak references, the
// assertion handler and the float functions' convention.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "velkor/sys/float.h"

namespace {

// Adds one to a counter owned by the test when destroyed, so the test can see the end of an object
// it may no longer touch.
class Counted : public vkr_CUtilPtrBase {
 public:
  explicit Counted(int* Destroyed) : m_Destroyed(Destroyed) {}
  ~Counted() override { ++*m_Destroyed; }
  int* m_Destroyed;
};

TEST(CountedPointer, CountsThroughCopyAssignAndRelease) {
  int Destroyed = 0;
  Counted* Obj = new Counted(&Destroyed);
  // A new object starts at zero, not one: the first counted pointer to take it raises the count to
  // 1.
  EXPECT_EQ(Obj->RefCnt(), 0);
  {
    vkr_CUtilPtr<Counted> A(Obj);
    vkr_CUtilPtr<Counted> B = A;
    vkr_CUtilPtr<vkr_CUtilPtrBase> Base = A;  // conversion counts as a copy
    EXPECT_EQ(Obj->RefCnt(), 3);
    B = Obj;  // assigning the held pointer leaves the count unchanged
    EXPECT_EQ(Obj->RefCnt(), 3);
    B = nullptr;
    Base = nullptr;
    EXPECT_EQ(Obj->RefCnt(), 1);
    EXPECT_TRUE(A == Obj);
    EXPECT_EQ(Destroyed, 0);
  }
  // A held the last reference, so Obj dangles from here on and only the counter may be read.
  EXPECT_EQ(Destroyed, 1);
}

TEST(CountedPointer, StaticOperationsIgnoreNull) {
  vkr_CUtilPtrBase::RefAddOf(nullptr);
  vkr_CUtilPtrBase::RefReleaseOf(nullptr);
  vkr_CUtilPtrBase::RefAddReleaseOf(nullptr, nullptr);
  vkr_CUtilPtr<Counted> Empty;
  EXPECT_TRUE(Empty == nullptr);
}

class Watched : public vkr_CUtilRecogEyeBase {};

TEST(EyeReference, DetachesWhenTheWatchedObjectGoes) {
  // Declared outside the block so that both references outlive Obj and can be asked after its
  // destructor has run.
  vkr_CUtilEyeRefTyped<vkr_CUtilRecogEyeBase> Ref1, Ref2;
  {
    Watched Obj;
    Ref1 = &Obj;
    Ref2 = &Obj;
    EXPECT_EQ(Ref1.Get(), &Obj);
  }
  EXPECT_EQ(Ref1.Get(), nullptr);
  EXPECT_EQ(Ref2.Get(), nullptr);
  EXPECT_EQ(Ref1.EyeGet(), nullptr);
}

TEST(EyeReference, ReattachesAndOutlivesNothing) {
  Watched A, B;
  {
    vkr_CUtilEyeRefTyped<vkr_CUtilRecogEyeBase> Ref;
    Ref = &A;
    Ref = &B;  // stops watching A
    EXPECT_EQ(Ref.Get(), &B);
    Ref = nullptr;
    EXPECT_EQ(Ref.Get(), nullptr);
    Ref = &A;
  }  // a reference that goes first takes itself off A's list
  vkr_CUtilEyeRefTyped<vkr_CUtilRecogEyeBase> Late;
  // Attaches to A once Ref is gone, so A must still accept a watcher after an earlier one has
  // left.
  Late = &A;
  EXPECT_EQ(Late.Get(), &A);
}

TEST(EyeReference, ManyWatchersOfOneObjectComeAndGoInAnyOrder) {
  using Ref = vkr_CUtilEyeRefTyped<vkr_CUtilRecogEyeBase>;
  // Each reference has its own allocation, so vector growth and the shuffle move only the owning
  // pointers, and the references keep their addresses.
  std::vector<std::unique_ptr<Ref>> Refs;
  auto Obj = std::make_unique<Watched>();
  for (int i = 0; i < 200; ++i) {
    Refs.push_back(std::make_unique<Ref>());
    *Refs.back() = Obj.get();
  }
  // Drops every third, then moves every fifth of the rest to another object
  // and back, so that removals hit every part of the watcher set.
  std::mt19937 Rng(3);
  std::shuffle(Refs.begin(), Refs.end(), Rng);
  for (std::size_t i = 0; i < Refs.size(); i += 3) Refs[i].reset();
  Watched Other;
  for (std::size_t i = 1; i < Refs.size(); i += 5) {
    if (!Refs[i]) continue;
    *Refs[i] = &Other;
    EXPECT_EQ(Refs[i]->Get(), &Other);
    *Refs[i] = Obj.get();
  }
  for (const auto& R : Refs) {
    if (R) {
      EXPECT_EQ(R->Get(), Obj.get());
    }
  }
  // 133 references still watch the object here: 200 less the 67 dropped at indices 0, 3, up to
  // 198.
  Obj.reset();
  for (const auto& R : Refs) {
    if (R) {
      EXPECT_EQ(R->Get(), nullptr);
    }
  }
}

TEST(AssertionHandler, ReceivesExpressionFileAndLine) {
  VKR_TEST_REQUIRE_ASSERTS();
  vkr_CTestAssertWatch Watch;
  // The assertion must stay on the line directly below this one, or the recorded line will not
  // match.
  const int Line = __LINE__ + 1;
  VKR_ASSERT(1 + 1 == 3);
  ASSERT_EQ(Watch.GetFired().size(), 1u);
  EXPECT_EQ(Watch.GetFired()[0].m_Expr, "1 + 1 == 3");
  EXPECT_EQ(Watch.GetFired()[0].m_File, __FILE__);
  EXPECT_EQ(Watch.GetFired()[0].m_Line, Line);
}

TEST(AssertionHandler, TestMainTurnsAFiredAssertionIntoAFailure) {
  VKR_TEST_REQUIRE_ASSERTS();
  // Intercepts the failure that the test main's handler adds, so this test passes only if exactly
  // one non-fatal failure containing this text is raised.
  EXPECT_NONFATAL_FAILURE(VKR_ASSERT(1 + 1 == 3), "VKR_ASSERT(1 + 1 == 3) fired");
}

TEST(AssertionHandler, DefaultPrintsAndAborts) {
  EXPECT_DEATH(vkr_SysAssertDefault("x", "file.cpp", 7), "file.cpp:7: assertion failed: x");
}

TEST(FloatFunctions, FrexpAndLdexpFollowTheirConvention) {
  float Mant;
  int Exp;
  // The mantissa lies in [0.5, 1): 0.25 is 0.5 * 2^-1, and 3 below is 0.75 * 2^2.
  vkr_SysFrexp(0.25f, Mant, Exp);
  EXPECT_EQ(Mant, 0.5f);
  EXPECT_EQ(Exp, -1);
  vkr_SysFrexp(3.0f, Mant, Exp);
  EXPECT_EQ(Mant, 0.75f);
  EXPECT_EQ(Exp, 2);
  EXPECT_EQ(vkr_SysLdexp(1.0f, -3), 0.125f);
  EXPECT_EQ(vkr_SysLdexp(1.0f, 100), 0x1p100f);
}

}  // namespace
