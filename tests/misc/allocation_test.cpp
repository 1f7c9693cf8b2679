// The module's allocation operators: every allocation goes through the
// engine's hooks and names the file that made it, no memory means empty
// pointers and nothing constructed, and a constructor that throws releases
// its block with the position of its allocation.
#include <gtest/gtest.h>

#include <stdexcept>

#include "alloc_probe.h"
#include "space_probe.h"
#include "velkor/eng_misc.h"

namespace {

TEST(AllocationHooks, EveryModuleAllocationNamesItsFile) {
  vkr_CTestAllocProbe Probe;
  {
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    vkr_CUtilPtr<vkr_CEngSpaceEntry> A = Space->CreateEntry();
    vkr_CUtilPtr<vkr_CEngSpaceEntry> B = Space->CreateEntry();
    A->Appoint(vkr_CUtilVec3<float>(5, 0, 0), vkr_CUtilQuat<float>(0, 0, 0, 1),
               vkr_CUtilVec3<float>(0.25f));
    B->Appoint(vkr_CUtilVec3<float>(6, 0, 0), vkr_CUtilQuat<float>(0, 0, 0, 1),
               vkr_CUtilVec3<float>(0.25f));
  }
  EXPECT_EQ(Probe.GetUnplacedRequestCount(), 0u);
  EXPECT_EQ(Probe.GetRequestCountFrom("eng_misc.cpp"), 1u);             // the space
  EXPECT_EQ(Probe.GetRequestCountFrom("eng_misc_space.cpp"), 2u);       // two entries
  EXPECT_EQ(Probe.GetRequestCountFrom("eng_misc_space_node.cpp"), 3u);  // three nodes
  EXPECT_EQ(Probe.GetOutstanding(), 0u);
}

TEST(AllocationHooks, NoMemoryMeansEmptyPointersAndNoConstruction) {
  vkr_CTestAllocProbe Probe;
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  Probe.FailFrom(0, vkr_CTestAllocProbe::kForever);
  EXPECT_TRUE(vkr_EngMiscSpaceCreate() == nullptr);
  EXPECT_TRUE(Space->CreateEntry() == nullptr);
  Probe.Heal();
  EXPECT_EQ(Probe.GetOutstanding(), 1u);
}

// An entry whose construction throws after its base was built.
class ThrowingEntry : public vkr_CEngMiscSpaceEntry {
 public:
  explicit ThrowingEntry(vkr_CEngMiscSpace* Space) : vkr_CEngMiscSpaceEntry(Space) {
    throw std::runtime_error("constructor failed");
  }
};

TEST(AllocationHooks, ThrowingConstructorReleasesWithTheAllocationsPosition) {
  vkr_CTestAllocProbe Probe;
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  const int Line = __LINE__ + 1;
  EXPECT_THROW(new (__FILE__, Line) ThrowingEntry(vkr_CEngMiscSpaceProbe::Space(Space)),
               std::runtime_error);
  EXPECT_EQ(Probe.GetLastFailedConstructionFile(), __FILE__);
  EXPECT_EQ(Probe.GetLastFailedConstructionLine(), Line);
  EXPECT_EQ(Probe.GetOutstanding(), 1u);  // only the space
}

}  // namespace
