// The bound margin for the tree's float rounding, the float test against a
// job's reach, and the gate that keeps box tests inside the bound tests.
#include <cmath>

#include "eng_jobs_geom.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_jobs/query_job.h"

using namespace vkr_eng_jobs_geom;

namespace {

// The tree's bounds of a box are Pos -/+ E in float. Rounding Pos -/+ E moves
// a corner by at most 2^-24 of its magnitude; E itself, summed from the float
// rotation matrix, is off by at most about 12 * 2^-24 of the box's largest
// edge (the matrix entries carry an error relative to the quaternion's
// squared norm, not to themselves). The margin is eight times both, plus a
// floor for boxes in the subnormal range: half the reach margin, term by
// term. Each term grows with the bounds, so widening keeps containment:
// larger bounds stay larger once widened.
constexpr double kMarginCoord = 0.5 * double(vkr_EngSpaceReachCoord);
constexpr double kMarginEdge = 0.5 * double(vkr_EngSpaceReachEdge);
constexpr double kMarginFloor = 0.5 * double(vkr_EngSpaceReachFloor);

vkr_CEngJobsBounds Widen(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max,
                         double Scale) {
  const Vec Lo = ToDouble(Min), Hi = ToDouble(Max);
  const double Edge = vkr_UtilMax(GetMaxComp(Hi - Lo), 0.0);
  const double Common = kMarginFloor + kMarginEdge * Edge;
  const Vec Mag = CompMax(CompAbs(Lo), CompAbs(Hi));
  const Vec Pad = (Mag * kMarginCoord + Vec(Common)) * Scale;
  return {Lo - Pad, Hi + Pad};
}

bool OverlapsOnAxis(float Lo, float Hi, float ReachLo, float ReachHi) {
  return Lo <= ReachHi && ReachLo <= Hi;
}

// One axis of the float reach test with the margin: whether [Lo - Pad,
// Hi + Pad] meets [ReachLo, ReachHi], with Pad the margin of this axis.
//
// Why the float test never rejects bounds the margin must keep: the margin
// in float, Pad, comes from at most four roundings of non-negative terms
// (the products by powers of two are exact, or below 2^-149 when they
// underflow, which the floor covers), so it is at least (1 - 2^-22) times
// the exact margin. Lo - Pad rounds by at most 2^-24 (|Lo| + Pad), and
// 2^-24 |Lo| is at most a quarter of Pad, since Pad holds 2^-21 |Lo| times
// Scale >= 1/2. So a rejection means the bounds stay clear of the reach by
// more than 0.7 Pad >= 0.35 times the full margin, about three times the
// largest rounding error of the tree's bounds. The box inside them, and
// every box below, then lies clear of the reach as well. Infinite bounds
// give an infinite Pad and are never rejected; comparisons with the
// infinite default reach never reject either.
bool MeetsOnAxisWithin(float Lo, float Hi, float ReachLo, float ReachHi, float Common,
                       float Scale) {
  const float Mag = vkr_UtilMax(std::fabs(Lo), std::fabs(Hi));
  const float Pad = (Mag * float(kMarginCoord) + Common) * Scale;
  return Lo - Pad <= ReachHi && ReachLo <= Hi + Pad;
}

}  // namespace

vkr_CEngJobsBounds vkr_CEngJobsQueryJob::WidenBounds(const vkr_CUtilVec3<float>& Min,
                                                     const vkr_CUtilVec3<float>& Max) {
  return Widen(Min, Max, 1.0);
}

bool vkr_CEngJobsQueryJob::MeetsReach(const vkr_CUtilVec3<float>& Min,
                                      const vkr_CUtilVec3<float>& Max, float Scale) const {
  // Overlap without the margin, the common case of a walk, needs no margin.
  if (OverlapsOnAxis(Min.x, Max.x, m_ReachMin.x, m_ReachMax.x) &&
      OverlapsOnAxis(Min.y, Max.y, m_ReachMin.y, m_ReachMax.y) &&
      OverlapsOnAxis(Min.z, Max.z, m_ReachMin.z, m_ReachMax.z)) {
    return true;
  }
  const float Edge = vkr_UtilMax(GetMaxComp(Max - Min), 0.0f);
  const float Common = float(kMarginFloor) + float(kMarginEdge) * Edge;
  return MeetsOnAxisWithin(Min.x, Max.x, m_ReachMin.x, m_ReachMax.x, Common, Scale) &&
         MeetsOnAxisWithin(Min.y, Max.y, m_ReachMin.y, m_ReachMax.y, Common, Scale) &&
         MeetsOnAxisWithin(Min.z, Max.z, m_ReachMin.z, m_ReachMax.z, Common, Scale);
}

bool vkr_CEngJobsQueryJob::OverlapsBounds(const vkr_CEngJobsBounds&) { return true; }

bool vkr_CEngJobsQueryJob::PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                                       const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) {
  return true;
}

bool vkr_CEngJobsQueryJob::CheckBound(const void*, const vkr_CUtilVec3<float>& BoundMin,
                                      const vkr_CUtilVec3<float>& BoundMax) {
  if (m_WantsNothing || !MeetsReach(BoundMin, BoundMax, 1.0f)) return false;
  return m_ReachDecides || OverlapsBounds(Widen(BoundMin, BoundMax, 1.0));
}

bool vkr_CEngJobsQueryJob::CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                                    const vkr_CUtilQuat<float>& Rot,
                                    const vkr_CUtilVec3<float>& Ext) {
  if (m_WantsNothing) return false;
  // The walk checks an accepted entry's bounds, widened by 0.001 and then by
  // the full margin, with CheckBound. Passing the same bounds, or those of
  // its own box, which lie inside them, here with half the margin first
  // makes its reach test pass: it is monotone. Its OverlapsBounds then sees
  // bounds around the accepted box, which it must accept; a job without a
  // reach gets the OverlapsBounds its box test expects to follow. Over a
  // copy of the tree the own box's bounds come from the box the walk
  // passes, as the space computes them, so that the walk reads nothing of
  // the entry's record; over the space the record is at hand, and reading
  // its bounds is cheaper than computing them.
  vkr_CUtilVec3<float> Min, Max;
  if (m_OverCopy) {
    vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
  } else {
    Entry->GetBounds(Min, Max);
  }
  if (!MeetsReach(Min, Max, 0.5f)) return false;
  if (!m_HasReach && !OverlapsBounds(Widen(Min, Max, 0.5))) return false;
  return OverlapsBox(Entry, vkr_CEngJobsBox::FromEntry(Pos, Rot, Ext));
}

bool vkr_CEngJobsQueryJob::GetReach(vkr_CEngSpaceReach& Reach) const {
  // The reach test rejects bounds apart from the reach by more than the
  // margin above (in float, with its rounding, a little more), which is
  // half the interface's margin: within the three quarters it allows.
  if (!m_ReachWalk || !m_HasReach || m_WantsNothing) return false;
  Reach.m_Min = m_ReachMin;
  Reach.m_Max = m_ReachMax;
  Reach.m_SphereCentre = m_SphereCentre;
  Reach.m_SphereRadius = m_SphereRadius;
  Reach.m_BoundsByReach = m_ReachDecides || m_SphereRadius >= 0.0f;
  Reach.m_AcceptMin = m_AcceptMin;
  Reach.m_AcceptMax = m_AcceptMax;
  Reach.m_AlignedByBounds = m_AlignedByBounds;
  Reach.m_AlignedMin = m_AlignedMin;
  Reach.m_AlignedMax = m_AlignedMax;
  return true;
}

// Why float bounds that meet the shrunk box mean a box that overlaps: the
// space's bounds of an axis-aligned box are Pos -/+ |Ext| rounded to
// nearest, so a corner c of the box lies within 2^-24 |b| + 2^-150 of its
// bound b, and g(b) = b + 2^-24 |b| + 2^-150 grows with b. A lower bound at
// most Hi' = fl(Hi - d), d = 2^-21 m + 2^-126 with m the larger magnitude of
// Lo and Hi, puts the corner at most g(Hi') < Hi; likewise on the other side
// and axis by axis. So the box overlaps Min..Max by a margin of about 2^-22 m
// (for a point: holds it with that room), far more than the rounding of the
// exact tests, which then accept it.
void vkr_CEngJobsQueryJob::SetAlignedOverlap(const vkr_CUtilVec3<float>& Min,
                                             const vkr_CUtilVec3<float>& Max) {
  const float Lo[3] = {Min.x, Min.y, Min.z}, Hi[3] = {Max.x, Max.y, Max.z};
  float ShrunkLo[3], ShrunkHi[3];
  for (int i = 0; i < 3; ++i) {
    const float Room =
        float(kMarginCoord) * vkr_UtilMax(std::fabs(Lo[i]), std::fabs(Hi[i])) + float(kMarginFloor);
    ShrunkLo[i] = Lo[i] + Room;
    ShrunkHi[i] = Hi[i] - Room;
  }
  m_AlignedMin = vkr_CUtilVec3<float>(ShrunkLo[0], ShrunkLo[1], ShrunkLo[2]);
  m_AlignedMax = vkr_CUtilVec3<float>(ShrunkHi[0], ShrunkHi[1], ShrunkHi[2]);
  m_AlignedByBounds = IsFinite(Min) && IsFinite(Max);
}

void vkr_CEngJobsQueryJob::Run(const vkr_CEngSpace& Space) {
  if (m_WantsNothing) return;
  vkr_CEngSpaceReach Reach;
  vkr_CEngSpaceJob* Self = this;
  if (GetReach(Reach)) {
    Space.EnumReach(&Self, &Reach, 1);
  } else {
    Space.EnumPruned(this);
  }
}

bool vkr_CEngJobsQueryJob::Run(const vkr_CEngSpaceReader& Reader) {
  if (m_WantsNothing) return true;
  vkr_CEngSpaceReach Reach;
  vkr_CEngSpaceJob* Self = this;
  // Set for this walk alone, also when a call of the walk throws.
  struct vkr_COverCopy {
    bool& m_Flag;
    explicit vkr_COverCopy(bool& Flag) : m_Flag(Flag) { m_Flag = true; }
    ~vkr_COverCopy() { m_Flag = false; }
  } OverCopy(m_OverCopy);
  return GetReach(Reach) ? Reader.EnumReach(&Self, &Reach, 1) : Reader.EnumPruned(this);
}
