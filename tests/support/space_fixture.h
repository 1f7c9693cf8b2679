// space_fixture.h - GoogleTest fixtures owning one space and its entries.
//
// At the end of each test the tree must be valid; the entries and the space
// are destroyed within the test, so the test main reports an assertion of
// their teardown as well.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "space_probe.h"
#include "test_support.h"

class vkr_CTestSpaceFixture : public ::testing::Test {
 protected:
  vkr_CEngMiscSpace* Space() const { return vkr_CEngMiscSpaceProbe::Space(m_Space); }

  void TearDown() override {
    EXPECT_EQ(vkr_TestValidate(Space()), "");
    m_Entries.clear();
    m_Space = nullptr;
  }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space = vkr_EngMiscSpaceCreate();
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
};

// Places axis-aligned cubes and hands back the module's records, for the
// tests that read the tree's shape and the walk over it.
class vkr_CTestTreeFixture : public vkr_CTestSpaceFixture {
 protected:
  vkr_CEngMiscSpaceEntry* Make() {
    m_Entries.push_back(m_Space->CreateEntry());
    return vkr_CEngMiscSpaceProbe::AsEntry(m_Entries.back());
  }
  vkr_CEngMiscSpaceEntry* Place(const vkr_CUtilVec3<float>& Pos, float Half = 0.25f) {
    vkr_CEngMiscSpaceEntry* E = Make();
    E->Appoint(Pos, vkr_CUtilQuat<float>(0, 0, 0, 1), vkr_CUtilVec3<float>(Half));
    return E;
  }
  vkr_CEngMiscSpaceNode* Root() const { return vkr_CEngMiscSpaceProbe::RootNode(Space()); }
};
