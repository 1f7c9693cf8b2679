// The FCL manager's distance queries in their three forms: one object against
// the manager, the manager against itself, and against another manager (a
// fast path when both are ours), each pruned by the callback's minimum.
#include <limits>
#include <vector>

#include "fcl_query.h"
#include "fcl_slot.h"
#include "velkor/fcl/manager.h"

// Runs FCL distance queries by turning each form into one or more FindNear calls on a
// vkr_CFclQuery, which hands candidate slots to a lambda that calls the user's callback. One
// MinDist per call is shared by reference between the search and the callback, so whatever the
// callback lowers it to narrows the rest of the search, including later loop passes. A callback
// that returns true ends the whole query.
template <class S>
void vkr_CFclManager<S>::distance(Object* Obj, void* Data, DistanceCallBack Callback) const {
  if (empty()) return;
  S MinDist = std::numeric_limits<S>::max();
  vkr_CFclQuery<S>(*this).FindNear(Obj->getAABB(), Obj, 0, MinDist, [&](Slot& Item) {
    return Callback(Obj, Item.m_Object, Data, MinDist);
  });
}

template <class S>
void vkr_CFclManager<S>::distance(void* Data, DistanceCallBack Callback) const {
  const vkr_CFclQuery<S> Query(*this);
  // Declared outside the loop so that a minimum found for one slot prunes the searches of those
  // after it.
  S MinDist = std::numeric_limits<S>::max();
  for (Slot* First : m_Slots) {
    // Passing First's m_Seq admits only slots registered later, so each pair comes up once:
    // sequences 1, 2, 3 can give (1,2), (1,3) and (2,3), never (2,1).
    const bool Stopped = Query.FindNear(
        First->m_Aabb, First->m_Object, First->m_Seq, MinDist,
        [&](Slot& Second) { return Callback(First->m_Object, Second.m_Object, Data, MinDist); });
    if (Stopped) return;
  }
}

template <class S>
void vkr_CFclManager<S>::distance(Manager* Other, void* Data, DistanceCallBack Callback) const {
  if (Other == this) return distance(Data, Callback);
  if (empty() || Other->size() == 0) return;  // not empty(): SaP answers it the wrong way round
  S MinDist = std::numeric_limits<S>::max();
  if (const auto* Ours = dynamic_cast<const vkr_CFclManager*>(Other)) {
    // The smaller side drives the loop: 3 slots against 1000 make 3 searches, not 1000.
    if (size() <= Ours->size()) {
      const vkr_CFclQuery<S> Query(*Ours);
      for (Slot* Mine : m_Slots) {
        // Sequences start at 1, so 0 admits every slot.
        const bool Stopped = Query.FindNear(
            Mine->m_Aabb, Mine->m_Object, 0, MinDist,
            [&](Slot& Theirs) { return Callback(Mine->m_Object, Theirs.m_Object, Data, MinDist); });
        if (Stopped) return;
      }
      return;
    }
    const vkr_CFclQuery<S> Query(*this);
    for (Slot* Theirs : Ours->m_Slots) {
      const bool Stopped = Query.FindNear(
          Theirs->m_Aabb, Theirs->m_Object, 0, MinDist,
          [&](Slot& Mine) { return Callback(Mine.m_Object, Theirs->m_Object, Data, MinDist); });
      if (Stopped) return;
    }
    return;
  }
  // Another manager type exposes no slots, so its objects are listed and their own AABBs used.
  std::vector<Object*> Objects;
  Other->getObjects(Objects);
  const vkr_CFclQuery<S> Query(*this);
  for (Object* Theirs : Objects) {
    const bool Stopped = Query.FindNear(Theirs->getAABB(), Theirs, 0, MinDist, [&](Slot& Mine) {
      return Callback(Mine.m_Object, Theirs, Data, MinDist);
    });
    if (Stopped) return;
  }
}

// The members defined here; the class itself is instantiated in fcl_manager.cpp.
template void vkr_CFclManager<double>::distance(Object*, void*, DistanceCallBack) const;
template void vkr_CFclManager<double>::distance(void*, DistanceCallBack) const;
template void vkr_CFclManager<double>::distance(Manager*, void*, DistanceCallBack) const;
template void vkr_CFclManager<float>::distance(Object*, void*, DistanceCallBack) const;
template void vkr_CFclManager<float>::distance(void*, DistanceCallBack) const;
template void vkr_CFclManager<float>::distance(Manager*, void*, DistanceCallBack) const;
