// The FCL collision manager: objects as entries of a space, queries as jobs.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

#include "velkor/eng_misc.h"
#include "velkor/fcl/manager.h"
#include "velkor/sys/alloc.h"

// Class allocation operators through the engine's hooks, with the source
// position of each allocation.
#define VKR_FCL_ALLOC_OPERATORS                                                      \
  static void* operator new(std::size_t Size, const char* File, int Line) noexcept { \
    return vkr_SysNewInfoFunc(Size, File, Line);                                     \
  }                                                                                  \
  static void operator delete(void* Mem) noexcept { vkr_SysDeleteFunc(Mem); }        \
  static void operator delete(void* Mem, const char* File, int Line) noexcept {      \
    vkr_SysDeleteInfoFunc(Mem, File, Line);                                          \
  }
#define VKR_FCL_NEW new (__FILE__, __LINE__)

/// One registered object: its AABB as last read, and the entry that holds it
/// rounded outward to float. The entry watches the slot, so a job gets from
/// an entry to its object through GetUser.
template <class S>
class vkr_CFclSlot final : public vkr_CUtilRecogEyeBase {
 public:
  VKR_FCL_ALLOC_OPERATORS

  fcl::CollisionObject<S>* m_Object = nullptr;
  fcl::AABB<S> m_Aabb;
  vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;  ///< null when the space could not make one
  std::uint64_t m_Seq = 0;                   ///< registration order, from 1
  std::size_t m_Index = 0;                   ///< place in the manager's slots
  std::size_t m_AsideIndex = kNotAside;      ///< place among the slots kept aside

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

template <class S>
bool IsSame(const fcl::AABB<S>& A, const fcl::AABB<S>& B) {
  return (A.min_.array() == B.min_.array()).all() && (A.max_.array() == B.max_.array()).all();
}

template <class S>
vkr_CFclSlot<S>& SlotOf(vkr_CEngSpaceEntry* Entry) {
  return *static_cast<vkr_CFclSlot<S>*>(Entry->GetUser());
}

// The float bounds as an AABB in S, exactly. Their distance to a box is never
// above that of any AABB the bounds hold: AABB::distance is monotone in the
// boxes' faces, rounding included.
template <class S>
fcl::AABB<S> ToAabb(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) {
  fcl::AABB<S> Box;
  Box.min_ = fcl::Vector3<S>(Min.x, Min.y, Min.z);
  Box.max_ = fcl::Vector3<S>(Max.x, Max.y, Max.z);
  return Box;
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
    if (!this->MayPair(Item) || !Item.m_Aabb.overlap(this->m_Box)) return false;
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

// The entries whose AABB lies nearer Box than the current minimum distance,
// nearer branches first; bounds no nearer than it are pruned, so the walk
// narrows as the callback lowers the minimum.
template <class S, class Emit>
class vkr_CFclNearJob final : public vkr_CFclQueryJob<S, Emit> {
  using Base = vkr_CFclQueryJob<S, Emit>;

 public:
  vkr_CFclNearJob(const fcl::AABB<S>& Box, const fcl::CollisionObject<S>* Self,
                  std::uint64_t AfterSeq, S& MinDist, Emit& Emitter)
      : Base(Box, Self, AfterSeq, Emitter), m_MinDist(MinDist) {}

  bool PreferFirst(const vkr_CUtilVec3<float>& Min1, const vkr_CUtilVec3<float>& Max1,
                   const vkr_CUtilVec3<float>& Min2, const vkr_CUtilVec3<float>& Max2) override {
    return CalcDist(Min1, Max1) <= CalcDist(Min2, Max2);
  }
  bool CheckBound(const void*, const vkr_CUtilVec3<float>& Min,
                  const vkr_CUtilVec3<float>& Max) override {
    return !this->m_Stopped && CalcDist(Min, Max) < m_MinDist;
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>&, const vkr_CUtilQuat<float>&,
                const vkr_CUtilVec3<float>&) override {
    if (this->m_Stopped) return false;
    vkr_CFclSlot<S>& Item = SlotOf<S>(Entry);
    if (!this->MayPair(Item) || !(Item.m_Aabb.distance(this->m_Box) < m_MinDist)) return false;
    this->m_Found = &Item;
    return true;
  }

 private:
  S CalcDist(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const {
    return ToAabb<S>(Min, Max).distance(this->m_Box);
  }

  S& m_MinDist;
};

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
      return Item.m_Seq > AfterSeq && Item.m_Object != Self && Item.m_Aabb.overlap(Box);
    };
    vkr_CUtilVec3<float> Min, Max;
    if (!CalcFloatBox(Min, Max, Box)) return Scan(m_Owner.m_Slots, Wanted, Emitter);
    vkr_CFclOverlapJob<S, Emit> Job(Box, Min, Max, Self, AfterSeq, Emitter);
    const vkr_CEngSpaceReach Reach = Job.GetReach();
    vkr_CEngSpaceJob* Jobs[] = {&Job};
    m_Owner.m_Space->EnumReach(Jobs, &Reach, 1);
    return Job.IsStopped() || Scan(m_Owner.m_Unplaced, Wanted, Emitter);
  }

  /// The slots whose AABB lies nearer Box than MinDist, which Emit may lower,
  /// other than Self's and, with AfterSeq, registered after it.
  template <class Emit>
  bool FindNear(const fcl::AABB<S>& Box, const Object* Self, std::uint64_t AfterSeq, S& MinDist,
                Emit&& Emitter) const {
    const auto Wanted = [&](const Slot& Item) {
      return Item.m_Seq > AfterSeq && Item.m_Object != Self && Item.m_Aabb.distance(Box) < MinDist;
    };
    vkr_CUtilVec3<float> Min, Max;
    if (!CalcFloatBox(Min, Max, Box)) return Scan(m_Owner.m_Slots, Wanted, Emitter);
    vkr_CFclNearJob<S, Emit> Job(Box, Self, AfterSeq, MinDist, Emitter);
    m_Owner.m_Space->EnumPruned(&Job);
    return Job.IsStopped() || Scan(m_Owner.m_Unplaced, Wanted, Emitter);
  }

 private:
  template <class Test, class Emit>
  static bool Scan(const std::vector<Slot*>& Slots, const Test& Wanted, Emit& Emitter) {
    for (Slot* Item : Slots) {
      if (Wanted(*Item) && Emitter(*Item)) return true;
    }
    return false;
  }

  const vkr_CFclManager& m_Owner;
};

template <class S>
vkr_CFclManager<S>::vkr_CFclManager() : m_Space(vkr_EngMiscSpaceCreate()) {
  if (!m_Space) throw std::bad_alloc();
}

template <class S>
vkr_CFclManager<S>::~vkr_CFclManager() {
  clear();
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
  Slot* Item = VKR_FCL_NEW Slot();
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
  Place(*Item);
}

template <class S>
void vkr_CFclManager<S>::Place(Slot& Item) {
  if (!Item.m_Entry) {
    Item.m_Entry = m_Space->CreateEntry();
    if (Item.m_Entry) Item.m_Entry->SetUser(&Item);
  }
  if (!Item.m_Entry) return KeepAside(Item);
  vkr_CUtilVec3<float> Min, Max;
  if (!CalcFloatBox(Min, Max, Item.m_Aabb)) {
    Item.m_Entry->Extract();
    return KeepAside(Item);
  }
  Item.m_Entry->AppointBounds(Min, Max);
  if (Item.m_Entry->IsInserted()) return TakeFromAside(Item);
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
  m_Table.erase(It);
  TakeFromAside(*Item);
  Slot* Last = m_Slots.back();
  m_Slots[Item->m_Index] = Last;
  Last->m_Index = Item->m_Index;
  m_Slots.pop_back();
  Forget(*Item);
}

template <class S>
void vkr_CFclManager<S>::Forget(Slot& Item) {
  Item.m_Entry = nullptr;  // the last reference: the entry leaves the space
  delete &Item;
}

template <class S>
void vkr_CFclManager<S>::setup() {}

template <class S>
void vkr_CFclManager<S>::update() {
  for (Slot* Item : m_Slots) update(Item->m_Object);
}

template <class S>
void vkr_CFclManager<S>::update(Object* Obj) {
  const auto It = m_Table.find(Obj);
  if (It == m_Table.end()) return;
  Slot& Item = *It->second;
  const fcl::AABB<S>& Box = Obj->getAABB();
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
  for (Slot* Item : m_Slots) Forget(*Item);
  m_Slots.clear();
  m_Unplaced.clear();
  m_Table.clear();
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

// Each pair is found from the slot registered first, which queries for the
// slots registered after it.
template <class S>
void vkr_CFclManager<S>::collide(void* Data, CollisionCallBack Callback) const {
  const vkr_CQuery Query(*this);
  for (Slot* First : m_Slots) {
    const bool Stopped = Query.FindOverlapping(
        First->m_Aabb, First->m_Object, First->m_Seq,
        [&](Slot& Second) { return Callback(First->m_Object, Second.m_Object, Data); });
    if (Stopped) return;
  }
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
