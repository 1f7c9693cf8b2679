// Loads the module with the system loader, as the engine does: loading
// creates nothing, the factory works through the loaded symbol, and the
// module unloads once everything it made is released.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "alloc_probe.h"
#include "velkor/eng_interf/space.h"

namespace {

using FactoryFunc = vkr_CUtilPtr<vkr_CEngSpace> (*)();
using RawFactoryFunc = vkr_CEngSpace* (*)();

TEST(LoadableModule, LoadsCreatesAndUnloads) {
  vkr_CTestAllocProbe Probe;
  void* Module = dlopen(VELKOR_ENG_MISC_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(Module, nullptr) << dlerror();
  EXPECT_EQ(Probe.GetRequestCount(), 0u) << "loading the module must create nothing";

  // The factory is a C++ function; its mangled name is part of the ABI.
  auto Create = reinterpret_cast<FactoryFunc>(dlsym(Module, "_Z22vkr_EngMiscSpaceCreatev"));
  ASSERT_NE(Create, nullptr) << dlerror();
  {
    vkr_CUtilPtr<vkr_CEngSpace> Space = Create();
    ASSERT_TRUE(Space != nullptr);
    vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = Space->CreateEntry();
    Entry->Appoint(vkr_CUtilVec3<float>(1.0f), vkr_CUtilQuat<float>(0, 0, 0, 1),
                   vkr_CUtilVec3<float>(0.5f));
    EXPECT_TRUE(Entry->IsInserted());
    EXPECT_STREQ(Space->RttiTypeName(), "vkr_CCompObj");
  }
  EXPECT_EQ(Probe.GetRequestCount(), 3u);  // space, entry, node
  EXPECT_EQ(Probe.GetOutstanding(), 0u);
  EXPECT_EQ(dlclose(Module), 0);
  EXPECT_EQ(dlopen(VELKOR_ENG_MISC_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the module stayed loaded";
}

// The factory under its C name hands over a space nobody holds yet: the
// first counted pointer owns it, and releasing it frees everything.
TEST(LoadableModule, CreatesThroughTheCName) {
  vkr_CTestAllocProbe Probe;
  void* Module = dlopen(VELKOR_ENG_MISC_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(Module, nullptr) << dlerror();
  auto Create = reinterpret_cast<RawFactoryFunc>(dlsym(Module, "vkr_EngMiscSpaceCreateRaw"));
  ASSERT_NE(Create, nullptr) << dlerror();
  {
    vkr_CEngSpace* Raw = Create();
    ASSERT_NE(Raw, nullptr);
    EXPECT_EQ(Raw->RefCnt(), 0);
    vkr_CUtilPtr<vkr_CEngSpace> Space = Raw;
    EXPECT_EQ(Space->RefCnt(), 1);
    vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = Space->CreateEntry();
    Entry->Appoint(vkr_CUtilVec3<float>(1.0f), vkr_CUtilQuat<float>(0, 0, 0, 1),
                   vkr_CUtilVec3<float>(0.5f));
    EXPECT_TRUE(Entry->IsInserted());
  }
  EXPECT_EQ(Probe.GetOutstanding(), 0u);

  // Without memory it returns null.
  Probe.FailFrom(0);
  EXPECT_EQ(Create(), nullptr);
  Probe.Heal();
  EXPECT_EQ(dlclose(Module), 0);
}

}  // namespace
