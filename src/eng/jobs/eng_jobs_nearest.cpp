// The k nearest entries to a point.
#include <algorithm>

#include "eng_jobs_geom.h"
#include "velkor/eng_jobs/nearest_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

// Keeps the m_Count boxes nearest to a point in a heap ordered by IsBefore, whose front is the
// worst hit kept. OverlapsBox measures a box and either rejects it or leaves it in m_Pending;
// TakeEntry must then follow to move it into the heap. Once the heap is full its front sets the
// reach, so taking near boxes early, which PreferFirst favours, lets OverlapsBounds reject more of
// the later ones. Distances stay squared until GetHits.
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

// Measured along the box's own axes: with a half extent of 2, an offset of 5 adds 9 and an offset
// of -1 adds 0, so a point inside gives 0.
double vkr_EngJobsCalcDistSq(const vkr_CEngJobsBox& Box, const vkr_CUtilVec3<double>& Point) {
  const Vec D = Point - Box.m_Cen;
  return SquaredOutside(Dot(D, Box.m_Axis[0]), -Box.m_Half.x, Box.m_Half.x) +
         SquaredOutside(Dot(D, Box.m_Axis[1]), -Box.m_Half.y, Box.m_Half.y) +
         SquaredOutside(Dot(D, Box.m_Axis[2]), -Box.m_Half.z, Box.m_Half.z);
}

vkr_CEngJobsNearestJob::vkr_CEngJobsNearestJob(const vkr_CUtilVec3<float>& Point, std::size_t Count,
                                               float MaxDist)
    : m_Point(ToDouble(Point)), m_Count(Count), m_MaxDistSq(double(MaxDist) * double(MaxDist)) {
  // The negated comparison also refuses a NaN distance. A zero Count must be refused because
  // GetReachSq would read the front of an empty heap.
  if (!IsFinite(Point) || Count == 0 || !(MaxDist >= 0.0f)) SetWantsNothing();
  m_Heap.reserve(std::min<std::size_t>(Count, 64));
}

// Equal distances are settled by the box's own numbers, so the visiting order decides only between
// identical boxes.
bool vkr_CEngJobsNearestJob::IsBefore(const Candidate& a, const Candidate& b) {
  if (a.m_DistSq != b.m_DistSq) return a.m_DistSq < b.m_DistSq;
  for (int i = 0; i < 10; ++i) {
    if (a.m_Key[i] != b.m_Key[i]) return a.m_Key[i] < b.m_Key[i];
  }
  return a.m_Seq < b.m_Seq;
}

// With m_Count 2 and squared distances 1 and 4 held, the reach is 4; taking a box at 2.25 drops
// the 4 and shrinks it to 2.25.
double vkr_CEngJobsNearestJob::GetReachSq() const {
  return m_Heap.size() < m_Count ? m_MaxDistSq : m_Heap.front().m_DistSq;
}

bool vkr_CEngJobsNearestJob::PreferFirst(const vkr_CUtilVec3<float>& BoundMin1,
                                         const vkr_CUtilVec3<float>& BoundMax1,
                                         const vkr_CUtilVec3<float>& BoundMin2,
                                         const vkr_CUtilVec3<float>& BoundMax2) {
  return CalcBoundsDistSq(WidenBounds(BoundMin1, BoundMax1), m_Point) <=
         CalcBoundsDistSq(WidenBounds(BoundMin2, BoundMax2), m_Point);
}

bool vkr_CEngJobsNearestJob::OverlapsBounds(const vkr_CEngJobsBounds& Bounds) {
  // Inclusive: a box exactly at the reach may still win on its key.
  return CalcBoundsDistSq(Bounds, m_Point) <= GetReachSq();
}

bool vkr_CEngJobsNearestJob::OverlapsBox(vkr_CEngSpaceEntry* Entry, const vkr_CEngJobsBox& Box) {
  // The reach changes only in TakeEntry, after the walk's own check of this
  // box's bounds, which therefore sees the reach this test saw.
  Candidate C;
  C.m_DistSq = vkr_EngJobsCalcDistSq(Box, m_Point);
  if (!(C.m_DistSq <= GetReachSq())) return false;
  vkr_CUtilVec3<float> Pos, Ext;
  vkr_CUtilQuat<float> Rot;
  Entry->GetBox(Pos, Rot, Ext);
  const float Key[10] = {Pos.x, Pos.y, Pos.z, Rot.x, Rot.y, Rot.z, Rot.w, Ext.x, Ext.y, Ext.z};
  std::copy(Key, Key + 10, C.m_Key);
  C.m_Seq = m_NextSeq;
  C.m_Entry = Entry;
  if (m_Heap.size() == m_Count && !IsBefore(C, m_Heap.front())) return false;
  m_Pending = C;
  return true;
}

void vkr_CEngJobsNearestJob::TakeEntry(vkr_CEngSpaceEntry*) {
  ++m_NextSeq;
  if (m_Heap.size() == m_Count) {
    // Moves the worst hit to the back, where pop_back can drop it.
    std::pop_heap(m_Heap.begin(), m_Heap.end(), IsBefore);
    m_Heap.pop_back();
  }
  m_Heap.push_back(m_Pending);
  std::push_heap(m_Heap.begin(), m_Heap.end(), IsBefore);
}

std::vector<vkr_CEngJobsNearHit> vkr_CEngJobsNearestJob::GetHits() const {
  // Sorting a copy leaves the heap order intact for further TakeEntry calls.
  std::vector<Candidate> Sorted = m_Heap;
  std::sort(Sorted.begin(), Sorted.end(), IsBefore);
  std::vector<vkr_CEngJobsNearHit> Hits;
  Hits.reserve(Sorted.size());
  for (const Candidate& C : Sorted) {
    Hits.push_back({C.m_Entry, static_cast<float>(std::sqrt(C.m_DistSq))});
  }
  return Hits;
}

void vkr_CEngJobsNearestJob::ClearHits() {
  m_Heap.clear();
  m_NextSeq = 0;
}
