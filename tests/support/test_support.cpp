/*
 * Collects fired assertions through a replaceable global handler, returns the module's diagnostics
 * as values, and turns recorded walk calls into letters. The box job bounds each entry with the
 * module's own arithmetic, then tests overlap.
 */
#include "test_support.h"

#include <algorithm>

#include "velkor/eng_interf/space_bounds.h"

namespace {

// The handler receives no context argument, so Record finds its watch here; only one watch may
// live at a time.
vkr_CTestAssertWatch* g_Watch = nullptr;

}  // namespace

vkr_CTestAssertWatch::vkr_CTestAssertWatch() : m_Saved(vkr_SysAssertFunc) {
  g_Watch = this;
  vkr_SysAssertFunc = Record;
}

vkr_CTestAssertWatch::~vkr_CTestAssertWatch() {
  vkr_SysAssertFunc = m_Saved;
  g_Watch = nullptr;
}

void vkr_CTestAssertWatch::Record(const char* Expr, const char* File, int Line) {
  g_Watch->m_Fired.push_back({Expr, File, Line});
}

std::string vkr_TestValidate(const vkr_CEngMiscSpace* Space) {
  const char* Reason;
  return Space->Validate(Reason) ? std::string() : std::string(Reason);
}

vkr_CEngMiscSpaceStats vkr_TestStats(const vkr_CEngMiscSpace* Space) {
  vkr_CEngMiscSpaceStats Stats;
  Space->GetStats(Stats);
  return Stats;
}

void vkr_TestWorldBox(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max,
                      const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                      const vkr_CUtilVec3<float>& Ext) {
  vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
}

bool vkr_TestOverlaps(const vkr_CUtilVec3<float>& MinA, const vkr_CUtilVec3<float>& MaxA,
                      const vkr_CUtilVec3<float>& MinB, const vkr_CUtilVec3<float>& MaxB) {
  // Touching boxes count as overlapping: on one axis, [0,1] and [1,2] pass because 0 <= 2 and 1 <=
  // 1.
  return IsCompLessEqual(MinA, MaxB) && IsCompLessEqual(MinB, MaxA);
}

bool vkr_CTestBoxJob::CheckBox(vkr_CEngSpaceEntry*, const vkr_CUtilVec3<float>& Pos,
                               const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) {
  vkr_CUtilVec3<float> Min, Max;
  vkr_TestWorldBox(Min, Max, Pos, Rot, Ext);
  return vkr_TestOverlaps(Min, Max, m_Min, m_Max);
}

std::string vkr_TestWalkTrace(std::string Trace) {
#if defined(VKR_DISABLE_ASSERT)
  Trace.erase(std::remove(Trace.begin(), Trace.end(), 'C'), Trace.end());
#endif
  return Trace;
}

std::string vkr_CTestRecordJob::Trace() const {
  std::string Out;
  const void* Accepted = nullptr;
  for (const Call& C : m_Calls) {
    const bool Check = C.m_Kind == Kind::CheckBound && C.m_Id == Accepted;
    // The letters follow the order of Kind's enumerators.
    Out += Check ? 'C' : "PBXT"[static_cast<int>(C.m_Kind)];
    // Only the call right after an accepted CheckBox can become C: box, bound and take of one
    // entry give XCT. m_BoxResult is read now, so it must still hold the walk's value.
    Accepted = C.m_Kind == Kind::CheckBox && m_BoxResult ? C.m_Id : nullptr;
  }
  return Out;
}
