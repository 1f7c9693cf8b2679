// Places two boxes, counts what a job of its own and a ready-made sphere job
// find near the first: 1 each expected.
#include <velkor/eng_jobs.h>
#include <velkor/eng_misc.h>

#include <cstdio>

// Linking the targets asks for C++17, whatever standard the consumer sets.
static_assert(__cplusplus >= 201703L, "the velkor targets did not raise the standard to C++17");

namespace {

class CountJob : public vkr_CEngSpaceJob {
 public:
  bool PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                   const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  // Tests x alone, against the range -1 to 1, with touching counted as overlap. That is enough
  // here because both boxes are centred on the x axis.
  bool CheckBound(const void*, const vkr_CUtilVec3<float>& Min,
                  const vkr_CUtilVec3<float>& Max) override {
    return Min.x <= 1.0f && Max.x >= -1.0f;
  }
  // The same range test on the box itself. Ignoring the rotation holds only because both entries
  // use the identity: Near spans 0.25 to 0.75 and passes, Far spans 49.75 to 50.25 and does not.
  bool CheckBox(vkr_CEngSpaceEntry*, const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>&,
                const vkr_CUtilVec3<float>& Ext) override {
    return Pos.x - Ext.x <= 1.0f && Pos.x + Ext.x >= -1.0f;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override { ++m_Count; }
  int m_Count = 0;
};

}  // namespace

int main() {
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> Near = Space->CreateEntry();
  vkr_CUtilPtr<vkr_CEngSpaceEntry> Far = Space->CreateEntry();
  const vkr_CUtilQuat<float> Id(0, 0, 0, 1);
  Near->Appoint(vkr_CUtilVec3<float>(0.5f, 0, 0), Id, vkr_CUtilVec3<float>(0.25f));
  Far->Appoint(vkr_CUtilVec3<float>(50, 0, 0), Id, vkr_CUtilVec3<float>(0.25f));
  CountJob Job;
  Space->Enum(&Job);
  // Near's closest point is 0.25 from the centre, well inside the radius of 1, while Far's is
  // 49.75 away.
  vkr_CEngJobsSphereJob Sphere(vkr_CUtilVec3<float>(0, 0, 0), 1.0f);
  Space->Enum(&Sphere);
  const size_t SphereCount = Sphere.GetFound().size();
  std::printf("consumer: %d entry found, %zu by the sphere job\n", Job.m_Count, SphereCount);
  return Job.m_Count == 1 && SphereCount == 1 ? 0 : 1;
}
