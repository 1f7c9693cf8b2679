// The FCL collision manager: objects as entries of a space, queries as jobs.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "fcl_entry_space.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space_view.h"
#include "velkor/fcl/manager.h"
#include "velkor/sys/alloc.h"

/// One registered object: its AABB as last read, and the tracker entry that
/// holds it rounded outward to float. The entry watches the slot, so a job
/// gets from an entry to its object through GetUser.
template <class S>
class vkr_CFclSlot final : public vkr_CUtilRecogEyeBase {
 public:
  VKR_SYS_INLINE_ALLOC_OPERATORS

  fcl::CollisionObject<S>* m_Object = nullptr;
  fcl::AABB<S> m_Aabb;
  vkr_TEngJobsTrackerHandle m_Handle = vkr_EngJobsTrackerNoHandle;  ///< none: not attached
  std::uint64_t m_Seq = 0;                                          ///< registration order, from 1
  std::size_t m_Index = 0;               ///< place in the manager's slots
  std::size_t m_AsideIndex = kNotAside;  ///< place among the slots kept aside

  static constexpr std::size_t kNotAside = ~std::size_t{0};
};

namespace {

// A float just below or above a double, so that float bounds hold it.
float FloorFloat(double V) {
  const float F = static_cast<float>(V);
  return F > V ? std::nextafter(F, -HUGE_VALF) : F;
}
float CeilFloat(double V) {
  const float F = static_cast<float>(V);
  return F < V ? std::nextafter(F, HUGE_VALF) : F;
}

// The float box that holds Box, rounded outward; false when there is none:
// a component not finite or beyond the float range, or a minimum above its
// maximum.
template <class S>
bool CalcFloatBox(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max, const fcl::AABB<S>& Box) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    const double Lo = Box.min_[Axis], Hi = Box.max_[Axis];
    if (!(Lo <= Hi) || !(std::fabs(Lo) <= FLT_MAX) || !(std::fabs(Hi) <= FLT_MAX)) return false;
    (&Min.x)[Axis] = FloorFloat(Lo);
    (&Max.x)[Axis] = CeilFloat(Hi);
  }
  return true;
}

// fcl::AABB<S>::overlap, comparison for comparison (closed boxes; a NaN
// compares as FCL's test makes it), inline.
template <class S>
bool Overlaps(const fcl::AABB<S>& A, const fcl::AABB<S>& B) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (A.min_[Axis] > B.max_[Axis]) return false;
  }
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (A.max_[Axis] < B.min_[Axis]) return false;
  }
  return true;
}

template <class S>
bool IsSame(const fcl::AABB<S>& A, const fcl::AABB<S>& B) {
  return (A.min_.array() == B.min_.array()).all() && (A.max_.array() == B.max_.array()).all();
}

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

// Room for Count items, growing by doubling so that adding one at a time
// costs amortised constant time. Throws std::bad_alloc.
template <class T>
void Reserve(std::vector<T>& List, std::size_t Count) {
  if (List.capacity() < Count) List.reserve(std::max(Count, 2 * List.capacity()));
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

}  // namespace

/// The queries of one manager, each calling Emit(Slot) for every slot it
/// finds until Emit returns true; each returns whether it was stopped so.
template <class S>
class vkr_CFclManager<S>::vkr_CQuery {
 public:
  explicit vkr_CQuery(const vkr_CFclManager& Owner) : m_Owner(Owner) {}

  /// The slots whose AABB overlaps Box, other than Self's and, with AfterSeq,
  /// registered after it.
  template <class Emit>
  bool FindOverlapping(const fcl::AABB<S>& Box, const Object* Self, std::uint64_t AfterSeq,
                       Emit&& Emitter) const {
    const auto Wanted = [&](const Slot& Item) {
      return Item.m_Seq > AfterSeq && Item.m_Object != Self && Overlaps(Item.m_Aabb, Box);
    };
    vkr_CUtilVec3<float> Min, Max;
    if (!CalcFloatBox(Min, Max, Box)) return Scan(m_Owner.m_Slots, Wanted, Emitter);
    vkr_CFclOverlapJob<S, Emit> Job(Box, Min, Max, Self, AfterSeq, Emitter);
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
    if (!CalcFloatBox(Min, Max, Box)) return Scan(m_Owner.m_Slots, Wanted, Emitter);
    constexpr S kNowhere = -1, kEverywhere = std::numeric_limits<S>::infinity();
    S Inside = kNowhere;
    // FCL's queries start from the largest finite value.
    if (!(MinDist < std::numeric_limits<S>::max())) {
      if (WalkNear(Box, Self, AfterSeq, MinDist, kNowhere, 0, Min, Max, Emitter)) return true;
      Inside = 0;
    }
    if (MinDist > Inside) {
      const bool Stopped =
          CalcReachBox(Min, Max, Box, MinDist)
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
    vkr_CFclNearJob<S, Emit> Job(Box, Self, AfterSeq, MinDist, Inside, Outside, false, Emitter);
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
    vkr_CFclNearJob<S, Emit> Job(Box, Self, AfterSeq, MinDist, Inside, Outside, true, Emitter);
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

  const vkr_CFclManager& m_Owner;
};

namespace {

vkr_CUtilPtr<vkr_CFclEntrySpace> MakeSpace() {
  vkr_CUtilPtr<vkr_CEngSpace> Inner = vkr_EngMiscSpaceCreate();
  if (!Inner) throw std::bad_alloc();
  vkr_CUtilPtr<vkr_CFclEntrySpace> Space = VKR_SYS_NEW vkr_CFclEntrySpace(Inner);
  if (!Space) throw std::bad_alloc();
  return Space;
}

vkr_CEngJobsPairTrackerOptions MakeTrackerOptions() {
  vkr_CEngJobsPairTrackerOptions Options;
  Options.m_PairsOnFatBoxes = true;
  Options.m_ThreadCount = 1;
  return Options;
}

}  // namespace

template <class S>
vkr_CFclManager<S>::vkr_CFclManager()
    : m_Space(MakeSpace()),
      m_Tracker(std::make_unique<vkr_CEngJobsPairTracker>(*m_Space.Get(), MakeTrackerOptions())),
      m_View(std::make_unique<vkr_CEngMiscSpaceView>()) {}

template <class S>
vkr_CFclManager<S>::~vkr_CFclManager() {
  DeleteSlots();
}

template <class S>
void vkr_CFclManager<S>::registerObjects(const std::vector<Object*>& Objects) {
  Reserve(m_Slots, m_Slots.size() + Objects.size());
  Reserve(m_Unplaced, m_Slots.size() + Objects.size());
  m_Table.reserve(m_Slots.size() + Objects.size());
  for (Object* Obj : Objects) registerObject(Obj);
}

template <class S>
void vkr_CFclManager<S>::registerObject(Object* Obj) {
  if (!Obj || m_Table.count(Obj)) return;
  // Room to keep every slot aside, so that no later update needs memory.
  Reserve(m_Slots, m_Slots.size() + 1);
  Reserve(m_Unplaced, m_Slots.size() + 1);
  Slot* Item = VKR_SYS_NEW Slot();
  if (!Item) throw std::bad_alloc();
  try {
    m_Table.emplace(Obj, Item);
  } catch (...) {
    delete Item;
    throw;
  }
  Item->m_Object = Obj;
  Item->m_Seq = m_NextSeq++;
  Item->m_Index = m_Slots.size();
  m_Slots.push_back(Item);
  Item->m_Aabb = Obj->getAABB();
  try {
    Place(*Item);
  } catch (...) {
    unregisterObject(Obj);
    throw;
  }
}

template <class S>
bool vkr_CFclManager<S>::Attach(Slot& Item) {
  // A new handle is the next index, so one more place is all it can need.
  Reserve(m_ByHandle, m_ByHandle.size() + 1);
  Reserve(m_Entries, m_Entries.size() + 1);
  const vkr_TEngJobsTrackerHandle Handle =
      m_Tracker->AddEntry(static_cast<std::uint32_t>(Item.m_Seq), 1, 1);
  vkr_CEngSpaceEntry* Created = m_Space->TakeCreated();
  if (Handle == vkr_EngJobsTrackerNoHandle) return false;
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(Handle);
  if (Index == m_ByHandle.size()) {
    m_ByHandle.push_back(nullptr);
    m_Entries.push_back(nullptr);
  }
  // An index handed out again keeps the entry the tracker made for it first.
  if (Created) m_Entries[Index] = Created;
  m_Entries[Index]->SetUser(&Item);
  m_ByHandle[Index] = &Item;
  Item.m_Handle = Handle;
  return true;
}

template <class S>
void vkr_CFclManager<S>::Place(Slot& Item) {
  m_PairsStale = true;
  if (Item.m_Handle == vkr_EngJobsTrackerNoHandle && !Attach(Item)) return KeepAside(Item);
  vkr_CUtilVec3<float> Min, Max;
  if (!CalcFloatBox(Min, Max, Item.m_Aabb)) {
    m_Tracker->TakeOut(Item.m_Handle);
    return KeepAside(Item);
  }
  m_Tracker->PlaceBounds(Item.m_Handle, Min, Max);
  // The queries read the space (or its view) directly: it must hold the box now.
  m_Tracker->SyncSpace();
  if (m_Tracker->IsPlaced(Item.m_Handle)) return TakeFromAside(Item);
  KeepAside(Item);
}

template <class S>
void vkr_CFclManager<S>::KeepAside(Slot& Item) {
  if (Item.m_AsideIndex != Slot::kNotAside) return;
  Item.m_AsideIndex = m_Unplaced.size();
  m_Unplaced.push_back(&Item);  // never grows: room for every slot
}

template <class S>
void vkr_CFclManager<S>::TakeFromAside(Slot& Item) {
  if (Item.m_AsideIndex == Slot::kNotAside) return;
  Slot* Last = m_Unplaced.back();
  m_Unplaced[Item.m_AsideIndex] = Last;
  Last->m_AsideIndex = Item.m_AsideIndex;
  m_Unplaced.pop_back();
  Item.m_AsideIndex = Slot::kNotAside;
}

template <class S>
void vkr_CFclManager<S>::unregisterObject(Object* Obj) {
  const auto It = m_Table.find(Obj);
  if (It == m_Table.end()) return;
  Slot* Item = It->second;
  if (Item->m_Handle != vkr_EngJobsTrackerNoHandle) {
    m_Tracker->RemoveEntry(Item->m_Handle);  // may throw: nothing has changed then
    m_ByHandle[vkr_EngJobsTrackerIndex(Item->m_Handle)] = nullptr;
    Item->m_Handle = vkr_EngJobsTrackerNoHandle;
    m_PairsStale = true;
  }
  m_Table.erase(It);
  TakeFromAside(*Item);
  Slot* Last = m_Slots.back();
  m_Slots[Item->m_Index] = Last;
  Last->m_Index = Item->m_Index;
  m_Slots.pop_back();
  delete Item;  // its entry, kept by the tracker, watches nothing any more
}

template <class S>
void vkr_CFclManager<S>::setup() {
  UpdatePairs();
  // Without memory for the copy the queries read the space itself.
  if (!m_View->IsCurrent()) m_View->Build(m_Space->GetMiscSpace());
}

template <class S>
void vkr_CFclManager<S>::UpdatePairs() const {
  if (!m_PairsStale) return;
  m_Tracker->Update();
  m_PairsStale = false;
}

template <class S>
void vkr_CFclManager<S>::update() {
  for (Slot* Item : m_Slots) Reread(*Item);
}

template <class S>
void vkr_CFclManager<S>::update(Object* Obj) {
  const auto It = m_Table.find(Obj);
  if (It != m_Table.end()) Reread(*It->second);
}

template <class S>
void vkr_CFclManager<S>::Reread(Slot& Item) {
  const fcl::AABB<S>& Box = Item.m_Object->getAABB();
  // An object kept aside is placed again: its box may fit now, or memory be back.
  if (IsSame(Box, Item.m_Aabb) && Item.m_AsideIndex == Slot::kNotAside) return;
  Item.m_Aabb = Box;
  Place(Item);
}

template <class S>
void vkr_CFclManager<S>::update(const std::vector<Object*>& Objects) {
  for (Object* Obj : Objects) update(Obj);
}

template <class S>
void vkr_CFclManager<S>::clear() {
  // A new tracker, then the old one goes with its entries: nothing to remove one by one.
  auto Fresh = std::make_unique<vkr_CEngJobsPairTracker>(*m_Space.Get(), MakeTrackerOptions());
  DeleteSlots();
  m_Tracker = std::move(Fresh);
  m_PairsStale = false;
}

template <class S>
void vkr_CFclManager<S>::DeleteSlots() {
  for (Slot* Item : m_Slots) delete Item;
  m_Slots.clear();
  m_Unplaced.clear();
  m_Table.clear();
  m_ByHandle.clear();
  m_Entries.clear();
}

template <class S>
void vkr_CFclManager<S>::getObjects(std::vector<Object*>& Objects) const {
  Objects.resize(m_Slots.size());
  for (std::size_t I = 0; I < m_Slots.size(); ++I) Objects[I] = m_Slots[I]->m_Object;
}

template <class S>
void vkr_CFclManager<S>::collide(Object* Obj, void* Data, CollisionCallBack Callback) const {
  if (empty()) return;
  vkr_CQuery(*this).FindOverlapping(Obj->getAABB(), Obj, 0,
                                    [&](Slot& Item) { return Callback(Obj, Item.m_Object, Data); });
}

template <class S>
void vkr_CFclManager<S>::distance(Object* Obj, void* Data, DistanceCallBack Callback) const {
  if (empty()) return;
  S MinDist = std::numeric_limits<S>::max();
  vkr_CQuery(*this).FindNear(Obj->getAABB(), Obj, 0, MinDist, [&](Slot& Item) {
    return Callback(Obj, Item.m_Object, Data, MinDist);
  });
}

// Each pair once, in the order the two were registered: the tracker's pairs
// of float boxes, tested by their AABBs, then the slots kept aside against
// all others.
template <class S>
void vkr_CFclManager<S>::collide(void* Data, CollisionCallBack Callback) const {
  UpdatePairs();
  if (!CollidePairs(Data, Callback)) CollideAside(Data, Callback);
}

// Each pair is in both partner lists: it is taken from the lower handle's,
// so that the other slot is read only once.
template <class S>
bool vkr_CFclManager<S>::CollidePairs(void* Data, CollisionCallBack Callback) const {
  for (const Slot* One : m_ByHandle) {
    if (!One || One->m_AsideIndex != Slot::kNotAside) continue;
    for (const vkr_TEngJobsTrackerHandle Handle : m_Tracker->GetPartners(One->m_Handle)) {
      if (Handle < One->m_Handle) continue;
      const Slot* Other = m_ByHandle[vkr_EngJobsTrackerIndex(Handle)];
      if (!Overlaps(One->m_Aabb, Other->m_Aabb)) continue;
      const bool OneFirst = One->m_Seq < Other->m_Seq;
      Object* First = (OneFirst ? One : Other)->m_Object;
      Object* Second = (OneFirst ? Other : One)->m_Object;
      if (Callback(First, Second, Data)) return true;
    }
  }
  return false;
}

// A pair of two slots aside is tested from the one registered first.
template <class S>
bool vkr_CFclManager<S>::CollideAside(void* Data, CollisionCallBack Callback) const {
  for (const Slot* Aside : m_Unplaced) {
    for (const Slot* Other : m_Slots) {
      const bool OtherAside = Other->m_AsideIndex != Slot::kNotAside;
      if (Other == Aside || (OtherAside && Other->m_Seq < Aside->m_Seq)) continue;
      if (!Overlaps(Aside->m_Aabb, Other->m_Aabb)) continue;
      const bool AsideFirst = Aside->m_Seq < Other->m_Seq;
      Object* First = (AsideFirst ? Aside : Other)->m_Object;
      Object* Second = (AsideFirst ? Other : Aside)->m_Object;
      if (Callback(First, Second, Data)) return true;
    }
  }
  return false;
}

template <class S>
void vkr_CFclManager<S>::distance(void* Data, DistanceCallBack Callback) const {
  const vkr_CQuery Query(*this);
  S MinDist = std::numeric_limits<S>::max();
  for (Slot* First : m_Slots) {
    const bool Stopped = Query.FindNear(
        First->m_Aabb, First->m_Object, First->m_Seq, MinDist,
        [&](Slot& Second) { return Callback(First->m_Object, Second.m_Object, Data, MinDist); });
    if (Stopped) return;
  }
}

// Two managers of ours: the smaller one's slots query the larger one's space.
// Any other manager: its objects query this one's space.
template <class S>
void vkr_CFclManager<S>::collide(Manager* Other, void* Data, CollisionCallBack Callback) const {
  if (Other == this) return collide(Data, Callback);
  if (empty() || Other->size() == 0) return;  // not empty(): SaP answers it the wrong way round
  if (const auto* Ours = dynamic_cast<const vkr_CFclManager*>(Other)) {
    if (size() <= Ours->size()) {
      const vkr_CQuery Query(*Ours);
      for (Slot* Mine : m_Slots) {
        const bool Stopped = Query.FindOverlapping(
            Mine->m_Aabb, Mine->m_Object, 0,
            [&](Slot& Theirs) { return Callback(Mine->m_Object, Theirs.m_Object, Data); });
        if (Stopped) return;
      }
      return;
    }
    const vkr_CQuery Query(*this);
    for (Slot* Theirs : Ours->m_Slots) {
      const bool Stopped = Query.FindOverlapping(
          Theirs->m_Aabb, Theirs->m_Object, 0,
          [&](Slot& Mine) { return Callback(Mine.m_Object, Theirs->m_Object, Data); });
      if (Stopped) return;
    }
    return;
  }
  std::vector<Object*> Objects;
  Other->getObjects(Objects);
  const vkr_CQuery Query(*this);
  for (Object* Theirs : Objects) {
    const bool Stopped = Query.FindOverlapping(Theirs->getAABB(), Theirs, 0, [&](Slot& Mine) {
      return Callback(Mine.m_Object, Theirs, Data);
    });
    if (Stopped) return;
  }
}

template <class S>
void vkr_CFclManager<S>::distance(Manager* Other, void* Data, DistanceCallBack Callback) const {
  if (Other == this) return distance(Data, Callback);
  if (empty() || Other->size() == 0) return;  // not empty(): SaP answers it the wrong way round
  S MinDist = std::numeric_limits<S>::max();
  if (const auto* Ours = dynamic_cast<const vkr_CFclManager*>(Other)) {
    if (size() <= Ours->size()) {
      const vkr_CQuery Query(*Ours);
      for (Slot* Mine : m_Slots) {
        const bool Stopped = Query.FindNear(
            Mine->m_Aabb, Mine->m_Object, 0, MinDist,
            [&](Slot& Theirs) { return Callback(Mine->m_Object, Theirs.m_Object, Data, MinDist); });
        if (Stopped) return;
      }
      return;
    }
    const vkr_CQuery Query(*this);
    for (Slot* Theirs : Ours->m_Slots) {
      const bool Stopped = Query.FindNear(
          Theirs->m_Aabb, Theirs->m_Object, 0, MinDist,
          [&](Slot& Mine) { return Callback(Mine.m_Object, Theirs->m_Object, Data, MinDist); });
      if (Stopped) return;
    }
    return;
  }
  std::vector<Object*> Objects;
  Other->getObjects(Objects);
  const vkr_CQuery Query(*this);
  for (Object* Theirs : Objects) {
    const bool Stopped = Query.FindNear(Theirs->getAABB(), Theirs, 0, MinDist, [&](Slot& Mine) {
      return Callback(Mine.m_Object, Theirs, Data, MinDist);
    });
    if (Stopped) return;
  }
}

template class vkr_CFclManager<double>;
template class vkr_CFclManager<float>;
