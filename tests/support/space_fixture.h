// space_fixture.h - a GoogleTest fixture owning one space and its entries.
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
