// The engine-library stand-ins: counted pointers, weak references, the
// allocation hooks as the module uses them, and the assertion handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "space_probe.h"
#include "test_support.h"
#include "velkor/sys/float.h"

namespace {

// The counter belongs to the test and must outlive the object, because the destructor writes
// through the pointer.
class Counted : public vkr_CUtilPtrBase {
 public:
  explicit Counted(int* Destroyed) : m_Destroyed(Destroyed) {}
  ~Counted() override { ++*m_Destroyed; }
  int* m_Destroyed;
};

TEST(CountedPointer, CountsThroughCopyAssignAndRelease) {
  int Destroyed = 0;
  Counted* Obj = new Counted(&Destroyed);
  EXPECT_EQ(Obj->RefCnt(), 0);
  {
    vkr_CUtilPtr<Counted> A(Obj);
    vkr_CUtilPtr<Counted> B = A;
    vkr_CUtilPtr<vkr_CUtilPtrBase> Base = A;  // conversion counts as a copy
    // A, B and Base hold one reference each, whatever pointer type they were declared with.
    EXPECT_EQ(Obj->RefCnt(), 3);
    B = Obj;  // assigning the held pointer leaves the count unchanged
    EXPECT_EQ(Obj->RefCnt(), 3);
    B = nullptr;
    Base = nullptr;
    // Two of the three holders have let go, so A alone keeps the object alive until the block
    // ends.
    EXPECT_EQ(Obj->RefCnt(), 1);
    EXPECT_TRUE(A == Obj);
    EXPECT_EQ(Destroyed, 0);
  }
  EXPECT_EQ(Destroyed, 1);
}

TEST(CountedPointer, StaticOperationsIgnoreNull) {
  // These three calls have no result to compare; the test passes if they return and the default
  // pointer below compares equal to null.
  vkr_CUtilPtrBase::RefAddOf(nullptr);
  vkr_CUtilPtrBase::RefReleaseOf(nullptr);
  vkr_CUtilPtrBase::RefAddReleaseOf(nullptr, nullptr);
  vkr_CUtilPtr<Counted> Empty;
  EXPECT_TRUE(Empty == nullptr);
}

class Watched : public vkr_CUtilRecogEyeBase {};

TEST(EyeReference, DetachesWhenTheWatchedObjectGoes) {
  vkr_CUtilEyeRefTyped<vkr_CUtilRecogEyeBase> Ref1, Ref2;
  {
    Watched Obj;
    Ref1 = &Obj;
    Ref2 = &Obj;
    EXPECT_EQ(Ref1.Get(), &Obj);
  }
  // Obj was destroyed at the end of the block, and its two watchers must both read null rather
  // than its old address.
  EXPECT_EQ(Ref1.Get(), nullptr);
  EXPECT_EQ(Ref2.Get(), nullptr);
  EXPECT_EQ(Ref1.EyeGet(), nullptr);
}

TEST(EyeReference, ReattachesAndOutlivesNothing) {
  // Both objects are declared before the references, so they are destroyed after them.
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
  Late = &A;
  EXPECT_EQ(Late.Get(), &A);
}

TEST(EyeReference, ManyWatchersOfOneObjectComeAndGoInAnyOrder) {
  using Ref = vkr_CUtilEyeRefTyped<vkr_CUtilRecogEyeBase>;
  std::vector<std::unique_ptr<Ref>> Refs;
  auto Obj = std::make_unique<Watched>();
  for (int i = 0; i < 200; ++i) {
    Refs.push_back(std::make_unique<Ref>());
    *Refs.back() = Obj.get();
  }
  // Drops every third, then moves every fifth of the rest to another object
  // and back, so that removals hit every part of the watcher set.
  std::mt19937 Rng(3);
  // After the shuffle, index order no longer follows the order of attachment, so the strided loops
  // below pick watchers scattered over that order.
  std::shuffle(Refs.begin(), Refs.end(), Rng);
  for (std::size_t i = 0; i < Refs.size(); i += 3) Refs[i].reset();
  Watched Other;
  // Visits 1, 6, 11 up to 196. Indices divisible by 3, such as 6 and 21, were emptied above and
  // are skipped, so 27 references make the trip to Other and back.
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
  Obj.reset();
  for (const auto& R : Refs) {
    if (R) {
      EXPECT_EQ(R->Get(), nullptr);
    }
  }
}

// Counts every call of the allocation hooks by source file.
class HookRecorder {
 public:
  // The initialisers save the hooks in force before the body replaces them, so each replacement
  // can record a call and then forward it. Keep one recorder at a time, since all replacements
  // reach their state through s_This.
  HookRecorder()
      : m_New(vkr_SysNewFunc),
        m_NewInfo(vkr_SysNewInfoFunc),
        m_Delete(vkr_SysDeleteFunc),
        m_DeleteInfo(vkr_SysDeleteInfoFunc) {
    s_This = this;
    // A lambda without captures converts to a plain function pointer, which is why the recorder is
    // reached through a static member.
    vkr_SysNewFunc = [](std::size_t Size) {
      ++s_This->m_NewCalls;
      return s_This->m_New(Size);
    };
    vkr_SysNewInfoFunc = [](std::size_t Size, const char* File, int Line) -> void* {
      // A refusal returns before anything is counted, so it changes neither m_InfoCalls nor
      // m_Outstanding. Despite its name, the flag refuses every request through this hook until it
      // is cleared.
      if (s_This->m_FailNext) return nullptr;
      ++s_This->m_InfoCalls[Base(File)];
      ++s_This->m_Outstanding;
      s_This->m_LastFile = File;
      s_This->m_LastLine = Line;
      return s_This->m_NewInfo(Size, File, Line);
    };
    vkr_SysDeleteFunc = [](void* Mem) {
      --s_This->m_Outstanding;
      s_This->m_Delete(Mem);
    };
    // Keeps the position passed with the release, so a test can compare it with the position of
    // the allocation.
    vkr_SysDeleteInfoFunc = [](void* Mem, const char* File, int Line) {
      --s_This->m_Outstanding;
      s_This->m_DeleteInfoFile = File;
      s_This->m_DeleteInfoLine = Line;
      s_This->m_DeleteInfo(Mem, File, Line);
    };
  }
  // Puts the saved hooks back, because the replacements would otherwise go on using s_This after
  // the recorder is gone.
  ~HookRecorder() {
    vkr_SysNewFunc = m_New;
    vkr_SysNewInfoFunc = m_NewInfo;
    vkr_SysDeleteFunc = m_Delete;
    vkr_SysDeleteInfoFunc = m_DeleteInfo;
  }
  // Cuts the path after the last forward slash, so "a/b.cpp" gives "b.cpp"; a name without a slash
  // is returned whole.
  static std::string Base(const char* File) {
    const char* Slash = std::strrchr(File, '/');
    return Slash ? Slash + 1 : File;
  }

  std::map<std::string, int> m_InfoCalls;
  int m_NewCalls = 0;
  // Raised by granted requests that carry a position and lowered by either release hook. Requests
  // through vkr_SysNewFunc are not added, so the balance relies on m_NewCalls staying 0.
  int m_Outstanding = 0;
  bool m_FailNext = false;
  std::string m_LastFile, m_DeleteInfoFile;
  int m_LastLine = 0, m_DeleteInfoLine = 0;

 private:
  static HookRecorder* s_This;
  vkr_SysNewFuncType m_New;
  vkr_SysNewInfoFuncType m_NewInfo;
  vkr_SysDeleteFuncType m_Delete;
  vkr_SysDeleteInfoFuncType m_DeleteInfo;
};
HookRecorder* HookRecorder::s_This = nullptr;

TEST(AllocationHooks, EveryModuleAllocationNamesItsFile) {
  HookRecorder Hooks;
  {
    // The inner block releases the entries and the space before the counts are read, which lets
    // the outstanding count return to 0.
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    vkr_CUtilPtr<vkr_CEngSpaceEntry> A = Space->CreateEntry();
    vkr_CUtilPtr<vkr_CEngSpaceEntry> B = Space->CreateEntry();
    A->Appoint(vkr_CUtilVec3<float>(5, 0, 0), vkr_CUtilQuat<float>(0, 0, 0, 1),
               vkr_CUtilVec3<float>(0.25f));
    B->Appoint(vkr_CUtilVec3<float>(6, 0, 0), vkr_CUtilQuat<float>(0, 0, 0, 1),
               vkr_CUtilVec3<float>(0.25f));
  }
  EXPECT_EQ(Hooks.m_NewCalls, 0);
  EXPECT_EQ(Hooks.m_InfoCalls["eng_misc.cpp"], 1);            // the space
  EXPECT_EQ(Hooks.m_InfoCalls["eng_misc_space.cpp"], 2 + 3);  // two entries, three nodes
  EXPECT_EQ(Hooks.m_Outstanding, 0);
}

TEST(AllocationHooks, NoMemoryMeansEmptyPointersAndNoConstruction) {
  HookRecorder Hooks;
  // Created before requests are refused, so this space is the one block still outstanding at the
  // end. It is declared after Hooks and therefore released while the recorder is still installed.
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  Hooks.m_FailNext = true;
  EXPECT_TRUE(vkr_EngMiscSpaceCreate() == nullptr);
  EXPECT_TRUE(Space->CreateEntry() == nullptr);
  Hooks.m_FailNext = false;
  EXPECT_EQ(Hooks.m_Outstanding, 1);
}

// An entry whose construction throws after its base was built.
class ThrowingEntry : public vkr_CEngMiscSpaceEntry {
 public:
  explicit ThrowingEntry(vkr_CEngMiscSpace* Space) : vkr_CEngMiscSpaceEntry(Space) {
    throw std::runtime_error("constructor failed");
  }
};

TEST(AllocationHooks, ThrowingConstructorReleasesWithTheAllocationsPosition) {
  HookRecorder Hooks;
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  const int Line = __LINE__ + 1;
  // When the constructor throws, the language destroys the finished base and calls the placement
  // delete that matches this new, with the same file and line. That is how the position reaches
  // the release hook.
  EXPECT_THROW(new (__FILE__, Line) ThrowingEntry(vkr_CEngMiscSpaceProbe::Space(Space)),
               std::runtime_error);
  EXPECT_EQ(Hooks.m_DeleteInfoFile, __FILE__);
  EXPECT_EQ(Hooks.m_DeleteInfoLine, Line);
  EXPECT_EQ(Hooks.m_Outstanding, 1);  // only the space
}

TEST(AssertionHandler, ReceivesExpressionFileAndLine) {
  VKR_TEST_REQUIRE_ASSERTS();
  vkr_CTestAssertWatch Watch;
  // Takes the number of the next line, so nothing may come between this line and the assertion.
  const int Line = __LINE__ + 1;
  VKR_ASSERT(1 + 1 == 3);
  // A fatal check, because the lines below index the first record and must not run on an empty
  // list.
  ASSERT_EQ(Watch.GetFired().size(), 1u);
  EXPECT_EQ(Watch.GetFired()[0].m_Expr, "1 + 1 == 3");
  EXPECT_EQ(Watch.GetFired()[0].m_File, __FILE__);
  EXPECT_EQ(Watch.GetFired()[0].m_Line, Line);
}

TEST(AssertionHandler, DefaultPrintsAndAborts) {
  // The statement runs in a child process, which must die with a matching message on standard
  // error, so the abort does not end the suite.
  EXPECT_DEATH(vkr_SysAssertDefault("x", "file.cpp", 7), "file.cpp:7: assertion failed: x");
}

TEST(FloatFunctions, FrexpAndLdexpFollowTheirConvention) {
  float Mant;
  int Exp;
  vkr_SysFrexp(0.25f, Mant, Exp);
  EXPECT_EQ(Mant, 0.5f);
  EXPECT_EQ(Exp, -1);
  // 3 is 0.75 * 2^2, since the mantissa is kept below 1; 1.5 * 2 would break the convention.
  vkr_SysFrexp(3.0f, Mant, Exp);
  EXPECT_EQ(Mant, 0.75f);
  EXPECT_EQ(Exp, 2);
  EXPECT_EQ(vkr_SysLdexp(1.0f, -3), 0.125f);
  // 2^100 is exactly representable and well inside float's range, so exact equality holds.
  EXPECT_EQ(vkr_SysLdexp(1.0f, 100), 0x1p100f);
}

}  // namespace
