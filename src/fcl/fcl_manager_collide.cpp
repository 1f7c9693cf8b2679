// The FCL manager's collision queries in their three forms: one object
// against the manager, the manager against itself (from the tracker's pairs),
// and against another manager (a fast path when both are ours).
#include <limits>
#include <vector>

#include "fcl_manager_ops.h"
#include "fcl_query.h"
#include "fcl_slot.h"
#include "velkor/fcl/manager.h"

using vkr_fcl::Overlaps;

template <class S>
void vkr_CFclManager<S>::collide(Object* Obj, void* Data, CollisionCallBack Callback) const {
  if (empty()) return;
  vkr_CFclQuery<S>(*this).FindOverlapping(
      Obj->getAABB(), Obj, 0, [&](Slot& Item) { return Callback(Obj, Item.m_Object, Data); });
}

// Each pair once, in the order the two were registered: the tracker's pairs
// of float boxes, tested by their AABBs, then the slots kept aside against
// all others.
template <class S>
void vkr_CFclManager<S>::collide(void* Data, CollisionCallBack Callback) const {
  using Ops = vkr_CFclManagerOps<S>;
  Ops::UpdatePairs(*this);
  if (!Ops::CollidePairs(*this, Data, Callback)) Ops::CollideAside(*this, Data, Callback);
}

// Each pair is in both partner lists: it is taken from the lower handle's.
// The partners' records are scattered over the dense array, so the loads of
// an entry's partners are all started before the first test waits on one.
template <class S>
bool vkr_CFclManagerOps<S>::CollidePairs(const vkr_CFclManager<S>& Owner, void* Data,
                                         CollisionCallBack Callback) {
  const vkr_CFclPairRec<S>* const Recs = Owner.m_PairRecs.data();
  for (std::size_t Index = 0; Index < Owner.m_ByHandle.size(); ++Index) {
    const Slot* One = Owner.m_ByHandle[Index];
    if (!One || One->m_AsideIndex != Slot::kNotAside) continue;
    const vkr_CEngJobsPartnerList Partners = Owner.m_Tracker->GetPartners(One->m_Handle);
    for (const vkr_TEngJobsTrackerHandle Handle : Partners)
      __builtin_prefetch(&Recs[vkr_EngJobsTrackerIndex(Handle)]);
    const vkr_CFclPairRec<S>& Mine = Recs[Index];
    for (const vkr_TEngJobsTrackerHandle Handle : Partners) {
      if (Handle < One->m_Handle) continue;
      const vkr_CFclPairRec<S>& Theirs = Recs[vkr_EngJobsTrackerIndex(Handle)];
      if (!Overlaps(Mine.m_Aabb, Theirs.m_Aabb)) continue;
      const bool MineFirst = Mine.m_Seq < Theirs.m_Seq;
      Object* First = (MineFirst ? Mine : Theirs).m_Object;
      Object* Second = (MineFirst ? Theirs : Mine).m_Object;
      if (Callback(First, Second, Data)) return true;
    }
  }
  return false;
}

// A pair of two slots aside is tested from the one registered first.
template <class S>
bool vkr_CFclManagerOps<S>::CollideAside(const vkr_CFclManager<S>& Owner, void* Data,
                                         CollisionCallBack Callback) {
  for (const Slot* Aside : Owner.m_Unplaced) {
    for (const Slot* Other : Owner.m_Slots) {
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

// Two managers of ours: the smaller one's slots query the larger one's space.
// Any other manager: its objects query this one's space.
template <class S>
void vkr_CFclManager<S>::collide(Manager* Other, void* Data, CollisionCallBack Callback) const {
  if (Other == this) return collide(Data, Callback);
  if (empty() || Other->size() == 0) return;  // not empty(): SaP answers it the wrong way round
  if (const auto* Ours = dynamic_cast<const vkr_CFclManager*>(Other)) {
    if (size() <= Ours->size()) {
      const vkr_CFclQuery<S> Query(*Ours);
      for (Slot* Mine : m_Slots) {
        const bool Stopped = Query.FindOverlapping(
            Mine->m_Aabb, Mine->m_Object, 0,
            [&](Slot& Theirs) { return Callback(Mine->m_Object, Theirs.m_Object, Data); });
        if (Stopped) return;
      }
      return;
    }
    const vkr_CFclQuery<S> Query(*this);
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
  const vkr_CFclQuery<S> Query(*this);
  for (Object* Theirs : Objects) {
    const bool Stopped = Query.FindOverlapping(Theirs->getAABB(), Theirs, 0, [&](Slot& Mine) {
      return Callback(Mine.m_Object, Theirs, Data);
    });
    if (Stopped) return;
  }
}

// The members defined here; the class itself is instantiated in fcl_manager.cpp.
template void vkr_CFclManager<double>::collide(Object*, void*, CollisionCallBack) const;
template void vkr_CFclManager<double>::collide(void*, CollisionCallBack) const;
template void vkr_CFclManager<double>::collide(Manager*, void*, CollisionCallBack) const;
template void vkr_CFclManager<float>::collide(Object*, void*, CollisionCallBack) const;
template void vkr_CFclManager<float>::collide(void*, CollisionCallBack) const;
template void vkr_CFclManager<float>::collide(Manager*, void*, CollisionCallBack) const;
