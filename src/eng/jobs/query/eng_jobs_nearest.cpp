// The k nearest entries to a point.
#include <algorithm>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/nearest_job.h"
#include "velkor/eng_jobs/query_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

double SquaredOutside(double Value, double Lo, double Hi) {
  const double d = Value < Lo ? Lo - Value : (Value > Hi ? Value - Hi : 0.0);
  return d * d;
}

double CalcBoundsDistSq(const vkr_CEngJobsBounds& Bounds, const Vec& Point) {
  return SquaredOutside(Point.x, Bounds.m_Min.x, Bounds.m_Max.x) +
         SquaredOutside(Point.y, Bounds.m_Min.y, Bounds.m_Max.y) +
         SquaredOutside(Point.z, Bounds.m_Min.z, Bounds.m_Max.z);
}

}  // namespace

double vkr_EngJobsCalcDistSq(const vkr_CEngJobsBox& Box, const vkr_CUtilVec3<double>& Point) {
  const Vec D = Point - Box.m_Cen;
  return SquaredOutside(Dot(D, Box.m_Axis[0]), -Box.m_Half.x, Box.m_Half.x) +
         SquaredOutside(Dot(D, Box.m_Axis[1]), -Box.m_Half.y, Box.m_Half.y) +
         SquaredOutside(Dot(D, Box.m_Axis[2]), -Box.m_Half.z, Box.m_Half.z);
}

vkr_CEngJobsNearestJob::vkr_CEngJobsNearestJob(const vkr_CUtilVec3<float>& Point, std::size_t Count,
                                               float MaxDist)
    : m_Point(ToDouble(Point)), m_Count(Count), m_MaxDistSq(double(MaxDist) * double(MaxDist)) {
  m_WantsNothing = !IsFinite(Point) || Count == 0 || !(MaxDist >= 0.0f);
  m_Heap.reserve(std::min<std::size_t>(Count, 64));
}

bool vkr_CEngJobsNearestJob::IsBefore(const Candidate& a, const Candidate& b) {
  if (a.m_DistSq != b.m_DistSq) return a.m_DistSq < b.m_DistSq;
  for (int i = 0; i < 10; ++i) {
    if (a.m_Key[i] != b.m_Key[i]) return a.m_Key[i] < b.m_Key[i];
  }
  return a.m_Seq < b.m_Seq;
}

double vkr_CEngJobsNearestJob::GetReachSq() const {
  return m_Heap.size() < m_Count ? m_MaxDistSq : m_Heap.front().m_DistSq;
}

double vkr_CEngJobsNearestJob::CalcWidenedDistSq(const vkr_CUtilVec3<float>& Min,
                                                 const vkr_CUtilVec3<float>& Max) const {
  return CalcBoundsDistSq(vkr_CEngJobsQueryJob::WidenBounds(Min, Max), m_Point);
}

bool vkr_CEngJobsNearestJob::PreferFirst(const vkr_CUtilVec3<float>& BoundMin1,
                                         const vkr_CUtilVec3<float>& BoundMax1,
                                         const vkr_CUtilVec3<float>& BoundMin2,
                                         const vkr_CUtilVec3<float>& BoundMax2) {
  m_Branches[0] = {BoundMin1, BoundMax1, CalcWidenedDistSq(BoundMin1, BoundMax1)};
  m_Branches[1] = {BoundMin2, BoundMax2, CalcWidenedDistSq(BoundMin2, BoundMax2)};
  return m_Branches[0].m_DistSq <= m_Branches[1].m_DistSq;
}

bool vkr_CEngJobsNearestJob::CheckBound(const void*, const vkr_CUtilVec3<float>& BoundMin,
                                        const vkr_CUtilVec3<float>& BoundMax) {
  if (m_WantsNothing) return false;
  // A branch's bounds come here right after PreferFirst measured them; the
  // values are compared, so a match is always the same bounds.
  double DistSq = -1.0;
  for (const BoundsDist& B : m_Branches) {
    if (B.m_Min == BoundMin && B.m_Max == BoundMax) DistSq = B.m_DistSq;
  }
  if (DistSq < 0.0) DistSq = CalcWidenedDistSq(BoundMin, BoundMax);
  // Inclusive: a box exactly at the reach may still win on its key.
  return DistSq <= GetReachSq();
}

bool vkr_CEngJobsNearestJob::CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                                      const vkr_CUtilQuat<float>& Rot,
                                      const vkr_CUtilVec3<float>& Ext) {
  if (m_WantsNothing) return false;
  // The widened bounds the space keeps for the entry hold its box, and the
  // walk's check of an accepted entry widens these same bounds further: it
  // passes whenever this one does. The reach changes only in TakeEntry,
  // after that check.
  vkr_CUtilVec3<float> Min, Max;
  Entry->GetBounds(Min, Max);
  if (!(CalcWidenedDistSq(Min, Max) <= GetReachSq())) return false;
  Candidate C;
  C.m_DistSq = vkr_EngJobsCalcDistSq(vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext), m_Point);
  if (!(C.m_DistSq <= GetReachSq())) return false;
  C.m_Seq = m_NextSeq;
  C.m_Entry = Entry;
  // Copied now, so that ordering the results later never reads the entry.
  const float Key[10] = {Pos.x, Pos.y, Pos.z, Rot.x, Rot.y, Rot.z, Rot.w, Ext.x, Ext.y, Ext.z};
  std::copy(Key, Key + 10, C.m_Key);
  if (m_Heap.size() == m_Count && !IsBefore(C, m_Heap.front())) return false;
  m_Pending = C;
  return true;
}

void vkr_CEngJobsNearestJob::TakeEntry(vkr_CEngSpaceEntry*) {
  ++m_NextSeq;
  if (m_Heap.size() == m_Count) {
    std::pop_heap(m_Heap.begin(), m_Heap.end(), IsBefore);
    m_Heap.pop_back();
  }
  m_Heap.push_back(m_Pending);
  std::push_heap(m_Heap.begin(), m_Heap.end(), IsBefore);
  m_HitsCurrent = false;
}

const std::vector<vkr_CEngJobsNearHit>& vkr_CEngJobsNearestJob::GetHits() const {
  if (m_HitsCurrent) return m_Hits;
  std::vector<Candidate> Sorted = m_Heap;
  std::sort(Sorted.begin(), Sorted.end(), IsBefore);
  m_Hits.clear();
  m_Hits.reserve(Sorted.size());
  for (const Candidate& C : Sorted) {
    m_Hits.push_back({C.m_Entry, static_cast<float>(std::sqrt(C.m_DistSq))});
  }
  m_HitsCurrent = true;
  return m_Hits;
}

void vkr_CEngJobsNearestJob::Reset() {
  m_Heap.clear();
  m_NextSeq = 0;
  m_HitsCurrent = false;
}
