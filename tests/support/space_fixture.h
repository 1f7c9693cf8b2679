// space_fixture.h - a GoogleTest fixture owning one space and its entries.
//
// At the end of each test the tree must be valid, and after the entries and
// the space are destroyed no assertion may have fired, their teardown
// included; a test that expects an assertion clears the watch itself.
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
    EXPECT_TRUE(m_Watch.GetFired().empty());
  }

  vkr_CTestAssertWatch m_Watch;
  vkr_CUtilPtr<vkr_CEngSpace> m_Space = vkr_EngMiscSpaceCreate();
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
};
