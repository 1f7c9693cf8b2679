// placing_fixture.h - a space whose entries are named by number, for the
// cases that place a few boxes and query them.
#pragma once

#include <algorithm>
#include <vector>

#include "space_fixture.h"

class vkr_CTestPlacingFixture : public vkr_CTestSpaceFixture {
 protected:
  using Vec = vkr_CUtilVec3<float>;
  using Quat = vkr_CUtilQuat<float>;
  inline static const Quat kId{0, 0, 0, 1};
  inline static const Vec kX{5.0f, 0, 0}, kY{5.1f, 0, 0};  // two boxes that share a cell

  // Entry i, created with the entries before it where it is new.
  vkr_CEngSpaceEntry* Entry(int i) {
    while (int(m_Entries.size()) <= i) m_Entries.push_back(m_Space->CreateEntry());
    return m_Entries[i];
  }
  void Place(int i, const Vec& Pos, float Half = 0.25f, const Quat& Rot = kId) {
    Entry(i)->Appoint(Pos, Rot, Vec(Half));
  }
  // The entries a box query returns, by index.
  std::vector<int> Query(const Vec& Min, const Vec& Max) {
    vkr_CTestBoxJob Job(Min, Max);
    m_Space->Enum(&Job);
    std::vector<int> Found;
    for (vkr_CEngSpaceEntry* E : Job.m_Taken) {
      Found.push_back(int(std::find(m_Entries.begin(), m_Entries.end(), E) - m_Entries.begin()));
    }
    std::sort(Found.begin(), Found.end());
    return Found;
  }
};
