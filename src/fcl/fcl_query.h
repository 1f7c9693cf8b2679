// fcl_query.h - how the FCL manager's queries find its objects: the jobs its
// space's walks run (the AABBs that overlap a box; the AABBs nearer a box than
// the callback's minimum distance), and vkr_CFclQuery<S>, which
// picks the walk (the view's when it is current, else the space's) and tests
// the slots kept aside. Not installed.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fcl_entry_space.h"
#include "fcl_slot.h"
#include "velkor/eng_misc/space_view.h"
#include "velkor/fcl/manager.h"

namespace vkr_fcl {

template <class S>
vkr_CFclSlot<S>& SlotOf(vkr_CEngSpaceEntry* Entry) {
  return *static_cast<vkr_CFclSlot<S>*>(Entry->GetUser());
}

// The squared distance from Box to float bounds, by the steps of
// fcl::AABB<S>::distance with the bounds as its first box.
template <class S>
S CalcSquaredDist(const fcl::AABB<S>& Box, const vkr_CUtilVec3<float>& Min,
                  const vkr_CUtilVec3<float>& Max) {
  S Sum = 0;
  for (int Axis = 0; Axis < 3; ++Axis) {
    const S Lo = (&Min.x)[Axis], Hi = (&Max.x)[Axis];
    if (Lo > Box.max_[Axis]) {
      const S Delta = Box.max_[Axis] - Lo;
      Sum += Delta * Delta;
    } else if (Box.min_[Axis] > Hi) {
      const S Delta = Hi - Box.min_[Axis];
      Sum += Delta * Delta;
    }
  }
  return Sum;
}

// Whether float bounds may hold an AABB nearer Box than MinDist, by
// fcl::AABB<S>::distance: never false when one does. Each step of the
// distance is monotone in the faces, and the result is lowered by a few
// units in the last place, so that it stays below FCL's own figure even where
// FCL was compiled to round differently.
template <class S>
bool MayBeNearer(const fcl::AABB<S>& Box, const vkr_CUtilVec3<float>& Min,
                 const vkr_CUtilVec3<float>& Max, S MinDist) {
  constexpr S kSlack = S(1) - 16 * std::numeric_limits<S>::epsilon();
  return std::sqrt(CalcSquaredDist(Box, Min, Max)) * kSlack < MinDist;
}

// What both query jobs share: which slots a query may pair with (not the
// query's own object, and with AfterSeq, only those registered later), the
// slot CheckBox accepted for the TakeEntry that follows, and the stop.
template <class S, class Emit>
class vkr_CFclQueryJob : public vkr_CEngSpaceJob {
 public:
  vkr_CFclQueryJob(const fcl::AABB<S>& Box, const fcl::CollisionObject<S>* Self,
                   std::uint64_t AfterSeq, Emit& Emitter)
      : m_Box(Box), m_Self(Self), m_AfterSeq(AfterSeq), m_Emit(Emitter) {}

  void TakeEntry(vkr_CEngSpaceEntry*) override {
    if (!m_Stopped) m_Stopped = m_Emit(*m_Found);
  }
  bool IsStopped() const { return m_Stopped; }

 protected:
  bool MayPair(const vkr_CFclSlot<S>& Item) const {
    return Item.m_Seq > m_AfterSeq && Item.m_Object != m_Self;
  }

  const fcl::AABB<S>& m_Box;
  const fcl::CollisionObject<S>* m_Self;
  std::uint64_t m_AfterSeq;
  Emit& m_Emit;
  vkr_CFclSlot<S>* m_Found = nullptr;
  bool m_Stopped = false;
};

// The entries whose AABB overlaps Box, found through the reach walk: the
// space rejects in float what lies clear of the box's float bounds.
template <class S, class Emit>
class vkr_CFclOverlapJob final : public vkr_CFclQueryJob<S, Emit> {
  using Base = vkr_CFclQueryJob<S, Emit>;

 public:
  vkr_CFclOverlapJob(const fcl::AABB<S>& Box, const vkr_CUtilVec3<float>& Min,
                     const vkr_CUtilVec3<float>& Max, const fcl::CollisionObject<S>* Self,
                     std::uint64_t AfterSeq, Emit& Emitter)
      : Base(Box, Self, AfterSeq, Emitter), m_Min(Min), m_Max(Max) {}

  bool PreferFirst(const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&,
                   const vkr_CUtilVec3<float>&, const vkr_CUtilVec3<float>&) override {
    return true;
  }
  bool CheckBound(const void*, const vkr_CUtilVec3<float>& Min,
                  const vkr_CUtilVec3<float>& Max) override {
    return Min.x <= m_Max.x && Min.y <= m_Max.y && Min.z <= m_Max.z && Max.x >= m_Min.x &&
           Max.y >= m_Min.y && Max.z >= m_Min.z;
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>&, const vkr_CUtilQuat<float>&,
                const vkr_CUtilVec3<float>&) override {
    if (this->m_Stopped) return false;
    vkr_CFclSlot<S>& Item = SlotOf<S>(Entry);
    if (!this->MayPair(Item) || !Overlaps(Item.m_Aabb, this->m_Box)) return false;
    this->m_Found = &Item;
    return true;
  }

  /// What the reach walk needs to know: the bounds alone decide the bound
  /// tests, and no box is taken without its test.
  vkr_CEngSpaceReach GetReach() const {
    return {m_Min,
            m_Max,
            vkr_CUtilVec3<float>(HUGE_VALF),
            vkr_CUtilVec3<float>(-HUGE_VALF),
            vkr_CUtilVec3<float>(0.0f),
            -1.0f,
            true};
  }

 private:
  vkr_CUtilVec3<float> m_Min, m_Max;
};

// The entries whose AABB lies nearer Box than the current minimum distance
// and within a ring of AABB distances: farther than Inside (negative: no
// inner edge), whose entries an earlier walk has looked at, and no farther
// than Outside. Bounds no nearer than the minimum are pruned, so the walk
// narrows as the callback lowers it. Nearest: nearer branches first, for the
// pruning walk; otherwise the branches in the walk's own order, as the reach
// walk needs.
template <class S, class Emit>
class vkr_CFclNearJob final : public vkr_CFclQueryJob<S, Emit> {
  using Base = vkr_CFclQueryJob<S, Emit>;

 public:
  vkr_CFclNearJob(const fcl::AABB<S>& Box, const fcl::CollisionObject<S>* Self,
                  std::uint64_t AfterSeq, S& MinDist, S Inside, S Outside, bool Nearest,
                  Emit& Emitter)
      : Base(Box, Self, AfterSeq, Emitter),
        m_MinDist(MinDist),
        m_Inside(Inside),
        m_Outside(Outside),
        m_Nearest(Nearest) {}

  bool PreferFirst(const vkr_CUtilVec3<float>& Min1, const vkr_CUtilVec3<float>& Max1,
                   const vkr_CUtilVec3<float>& Min2, const vkr_CUtilVec3<float>& Max2) override {
    return !m_Nearest ||
           CalcSquaredDist(this->m_Box, Min1, Max1) <= CalcSquaredDist(this->m_Box, Min2, Max2);
  }
  // A minimum of zero leaves nothing nearer: the rest of the walk is pruned
  // without a distance.
  bool CheckBound(const void*, const vkr_CUtilVec3<float>& Min,
                  const vkr_CUtilVec3<float>& Max) override {
    return !this->m_Stopped && m_MinDist > 0 && MayBeNearer(this->m_Box, Min, Max, m_MinDist);
  }
  // The entry's float box (its centre -/+ half extent holds its AABB) is
  // tested first, so that most entries are rejected without their slot.
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                const vkr_CUtilQuat<float>&, const vkr_CUtilVec3<float>& Ext) override {
    if (this->m_Stopped || !(m_MinDist > 0) ||
        !MayBeNearer(this->m_Box, Pos - Ext, Pos + Ext, m_MinDist))
      return false;
    vkr_CFclSlot<S>& Item = SlotOf<S>(Entry);
    if (!this->MayPair(Item)) return false;
    const S Dist = Item.m_Aabb.distance(this->m_Box);
    if (!(Dist < m_MinDist) || !(Dist > m_Inside) || !(Dist <= m_Outside)) return false;
    this->m_Found = &Item;
    return true;
  }

 private:
  S& m_MinDist;
  S m_Inside;
  S m_Outside;
  bool m_Nearest;
};

// The float bounds that hold every AABB within Dist of Box by
// fcl::AABB<S>::distance: each axis's gap is at most the distance, up to a
// few roundings, which the relative widening covers. False when there are
// none (Dist not finite, or the bounds beyond the float range).
template <class S>
bool CalcReachBox(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max, const fcl::AABB<S>& Box,
                  S Dist) {
  if (!(Dist >= 0) || !(Dist < std::numeric_limits<S>::max())) return false;
  const double Pad = double(Dist) * (1.0 + 0x1p-20);
  fcl::AABB<double> Wide;
  for (int Axis = 0; Axis < 3; ++Axis) {
    Wide.min_[Axis] = double(Box.min_[Axis]) - Pad;
    Wide.max_[Axis] = double(Box.max_[Axis]) + Pad;
  }
  return CalcFloatBox(Min, Max, Wide);
}

}  // namespace vkr_fcl

/// The queries of one manager, each calling Emit(Slot) for every slot it
/// finds until Emit returns true; each returns whether it was stopped so.
/// A friend of the manager, for the walks over its space and its slots.
template <class S>
class vkr_CFclQuery {
 public:
  using Object = fcl::CollisionObject<S>;
  using Slot = vkr_CFclSlot<S>;

  explicit vkr_CFclQuery(const vkr_CFclManager<S>& Owner) : m_Owner(Owner) {}

  /// The slots whose AABB overlaps Box, other than Self's and, with AfterSeq,
  /// registered after it.
  template <class Emit>
  bool FindOverlapping(const fcl::AABB<S>& Box, const Object* Self, std::uint64_t AfterSeq,
                       Emit&& Emitter) const {
    const auto Wanted = [&](const Slot& Item) {
      return Item.m_Seq > AfterSeq && Item.m_Object != Self && vkr_fcl::Overlaps(Item.m_Aabb, Box);
    };
    vkr_CUtilVec3<float> Min, Max;
    if (!vkr_fcl::CalcFloatBox(Min, Max, Box)) return Scan(m_Owner.m_Slots, Wanted, Emitter);
    vkr_fcl::vkr_CFclOverlapJob<S, Emit> Job(Box, Min, Max, Self, AfterSeq, Emitter);
    const vkr_CEngSpaceReach Reach = Job.GetReach();
    vkr_CEngSpaceJob* Jobs[] = {&Job};
    if (!m_Owner.m_View->EnumReach(Jobs, &Reach, 1))
      m_Owner.m_Space->GetInner().EnumReach(Jobs, &Reach, 1);
    return Job.IsStopped() || Scan(m_Owner.m_Unplaced, Wanted, Emitter);
  }

  /// The slots whose AABB lies nearer Box than MinDist, which Emit may lower,
  /// other than Self's and, with AfterSeq, registered after it. Without a
  /// minimum yet, the slots that touch Box come first, found by the reach
  /// walk of Box alone: their distance is zero, so they give a minimum that
  /// bounds the rest. Then the reach walk of Box widened by the minimum looks
  /// at the slots farther away; without a minimum still, the pruning walk
  /// looks at them nearest first.
  template <class Emit>
  bool FindNear(const fcl::AABB<S>& Box, const Object* Self, std::uint64_t AfterSeq, S& MinDist,
                Emit&& Emitter) const {
    const auto Wanted = [&](const Slot& Item) {
      return Item.m_Seq > AfterSeq && Item.m_Object != Self && Item.m_Aabb.distance(Box) < MinDist;
    };
    vkr_CUtilVec3<float> Min, Max;
    if (!vkr_fcl::CalcFloatBox(Min, Max, Box)) return Scan(m_Owner.m_Slots, Wanted, Emitter);
    constexpr S kNowhere = -1, kEverywhere = std::numeric_limits<S>::infinity();
    S Inside = kNowhere;
    // FCL's queries start from the largest finite value.
    if (!(MinDist < std::numeric_limits<S>::max())) {
      if (WalkNear(Box, Self, AfterSeq, MinDist, kNowhere, 0, Min, Max, Emitter)) return true;
      Inside = 0;
    }
    if (MinDist > Inside) {
      const bool Stopped =
          vkr_fcl::CalcReachBox(Min, Max, Box, MinDist)
              ? WalkNear(Box, Self, AfterSeq, MinDist, Inside, MinDist, Min, Max, Emitter)
              : WalkNearest(Box, Self, AfterSeq, MinDist, Inside, kEverywhere, Emitter);
      if (Stopped) return true;
    }
    return Scan(m_Owner.m_Unplaced, Wanted, Emitter);
  }

 private:
  // The reach walk of Min..Max, which hold every AABB within Outside of Box.
  template <class Emit>
  bool WalkNear(const fcl::AABB<S>& Box, const Object* Self, std::uint64_t AfterSeq, S& MinDist,
                S Inside, S Outside, const vkr_CUtilVec3<float>& Min,
                const vkr_CUtilVec3<float>& Max, Emit& Emitter) const {
    vkr_fcl::vkr_CFclNearJob<S, Emit> Job(Box, Self, AfterSeq, MinDist, Inside, Outside, false,
                                          Emitter);
    const vkr_CEngSpaceReach Reach{Min,
                                   Max,
                                   vkr_CUtilVec3<float>(HUGE_VALF),
                                   vkr_CUtilVec3<float>(-HUGE_VALF),
                                   vkr_CUtilVec3<float>(0.0f),
                                   -1.0f,
                                   false};
    vkr_CEngSpaceJob* Jobs[] = {&Job};
    if (!m_Owner.m_View->EnumReach(Jobs, &Reach, 1))
      m_Owner.m_Space->GetInner().EnumReach(Jobs, &Reach, 1);
    return Job.IsStopped();
  }

  template <class Emit>
  bool WalkNearest(const fcl::AABB<S>& Box, const Object* Self, std::uint64_t AfterSeq, S& MinDist,
                   S Inside, S Outside, Emit& Emitter) const {
    vkr_fcl::vkr_CFclNearJob<S, Emit> Job(Box, Self, AfterSeq, MinDist, Inside, Outside, true,
                                          Emitter);
    if (!m_Owner.m_View->EnumPruned(&Job)) m_Owner.m_Space->GetInner().EnumPruned(&Job);
    return Job.IsStopped();
  }

  template <class Test, class Emit>
  static bool Scan(const std::vector<Slot*>& Slots, const Test& Wanted, Emit& Emitter) {
    for (Slot* Item : Slots) {
      if (Wanted(*Item) && Emitter(*Item)) return true;
    }
    return false;
  }

  const vkr_CFclManager<S>& m_Owner;
};
