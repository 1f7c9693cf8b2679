// The smallest use of a space: create one, place a few boxes, run a job that
// accepts every box it is shown, and report what it received.
#include <velkor/eng_misc.h>

#include <cstdio>
#include <vector>

namespace {

class AllJob : public vkr_CEngSpaceJob {
 public:
  bool PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                   const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBound(const void*, const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBox(vkr_CEngSpaceEntry*, const vkr_CUtilVec3<float>&, const vkr_CUtilQuat<float>&,
                const vkr_CUtilVec3<float>&) override {
    return true;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override { ++m_Taken; }

  int m_Taken = 0;
};

}  // namespace

int main() {
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  AllJob Empty;
  Space->Enum(&Empty);
  std::printf("empty space: the job received %d entries\n", Empty.m_Taken);

  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  for (int i = 0; i < 5; ++i) {
    Entries.push_back(Space->CreateEntry());
    Entries.back()->Appoint(vkr_CUtilVec3<float>(float(i), 0.0f, 0.0f),
                            vkr_CUtilQuat<float>(0.0f, 0.0f, 0.0f, 1.0f),
                            vkr_CUtilVec3<float>(0.25f));
  }
  AllJob All;
  Space->Enum(&All);
  std::printf("five boxes placed: the job received %d entries\n", All.m_Taken);
  return All.m_Taken == 5 ? 0 : 1;
}
