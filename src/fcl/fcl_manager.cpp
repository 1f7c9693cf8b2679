// The FCL collision manager: objects as entries of a space, queries as jobs.
// This file: registration, updates and clearing, which keep every object's
// slot and its tracker entry; the queries are in fcl_manager_collide.cpp and
// fcl_manager_distance.cpp, over the jobs of fcl_query.h.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "fcl_entry_space.h"
#include "fcl_manager_ops.h"
#include "fcl_slot.h"
#include "fcl_slot_table.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space_view.h"
#include "velkor/fcl/manager.h"
#include "velkor/sys/alloc.h"

namespace {

using vkr_fcl::CalcFloatBox;

template <class S>
using Ops = vkr_CFclManagerOps<S>;

template <class S>
bool IsSame(const fcl::AABB<S>& A, const fcl::AABB<S>& B) {
  return (A.min_.array() == B.min_.array()).all() && (A.max_.array() == B.max_.array()).all();
}

// Room for Count items, growing by doubling so that adding one at a time
// costs amortised constant time. Throws std::bad_alloc.
template <class T>
void Reserve(std::vector<T>& List, std::size_t Count) {
  if (List.capacity() < Count) List.reserve(std::max(Count, 2 * List.capacity()));
}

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
  Ops<S>::DeleteSlots(*this);
}

template <class S>
void vkr_CFclManager<S>::registerObjects(const std::vector<Object*>& Objects) {
  Reserve(m_Slots, m_Slots.size() + Objects.size());
  Reserve(m_Unplaced, m_Slots.size() + Objects.size());
  vkr_fcl::ReserveTable(m_Table, m_Slots.size() + Objects.size());
  for (Object* Obj : Objects) registerObject(Obj);
}

template <class S>
void vkr_CFclManager<S>::registerObject(Object* Obj) {
  if (!Obj || vkr_fcl::FindSlot(m_Table, Obj)) return;
  // Room to keep every slot aside, so that no later update needs memory.
  Reserve(m_Slots, m_Slots.size() + 1);
  Reserve(m_Unplaced, m_Slots.size() + 1);
  vkr_fcl::ReserveTable(m_Table, m_Slots.size() + 1);
  Slot* Item = VKR_SYS_NEW Slot();
  if (!Item) throw std::bad_alloc();
  vkr_fcl::InsertCell(m_Table, Obj, Item);
  Item->m_Object = Obj;
  Item->m_Seq = m_NextSeq++;
  Item->m_Index = m_Slots.size();
  m_Slots.push_back(Item);
  Item->m_Aabb = Obj->getAABB();
  try {
    Ops<S>::Place(*this, *Item);
  } catch (...) {
    unregisterObject(Obj);
    throw;
  }
}

template <class S>
bool vkr_CFclManagerOps<S>::Attach(vkr_CFclManager<S>& Owner, Slot& Item) {
  // A new handle is the next index, so one more place is all it can need.
  Reserve(Owner.m_ByHandle, Owner.m_ByHandle.size() + 1);
  Reserve(Owner.m_Entries, Owner.m_Entries.size() + 1);
  Reserve(Owner.m_PairRecs, Owner.m_PairRecs.size() + 1);
  const vkr_TEngJobsTrackerHandle Handle =
      Owner.m_Tracker->AddEntry(static_cast<std::uint32_t>(Item.m_Seq), 1, 1);
  vkr_CEngSpaceEntry* Created = Owner.m_Space->TakeCreated();
  if (Handle == vkr_EngJobsTrackerNoHandle) return false;
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(Handle);
  if (Index == Owner.m_ByHandle.size()) {
    Owner.m_ByHandle.push_back(nullptr);
    Owner.m_Entries.push_back(nullptr);
    Owner.m_PairRecs.emplace_back();
  }
  // An index handed out again keeps the entry the tracker made for it first.
  if (Created) Owner.m_Entries[Index] = Created;
  Owner.m_Entries[Index]->SetUser(&Item);
  Owner.m_ByHandle[Index] = &Item;
  Owner.m_PairRecs[Index].m_Object = Item.m_Object;
  Owner.m_PairRecs[Index].m_Seq = Item.m_Seq;
  Item.m_Handle = Handle;
  return true;
}

template <class S>
void vkr_CFclManagerOps<S>::Place(vkr_CFclManager<S>& Owner, Slot& Item) {
  Owner.m_PairsStale = true;
  if (Item.m_Handle == vkr_EngJobsTrackerNoHandle && !Attach(Owner, Item)) {
    return KeepAside(Owner, Item);
  }
  vkr_CUtilVec3<float> Min, Max;
  if (!CalcFloatBox(Min, Max, Item.m_Aabb)) {
    Owner.m_Tracker->TakeOut(Item.m_Handle);
    return KeepAside(Owner, Item);
  }
  Owner.m_PairRecs[vkr_EngJobsTrackerIndex(Item.m_Handle)].m_Aabb = Item.m_Aabb;
  Owner.m_Tracker->PlaceBounds(Item.m_Handle, Min, Max);
  // The queries read the space (or its view) directly: it must hold the box now.
  Owner.m_Tracker->SyncSpace();
  if (Owner.m_Tracker->IsPlaced(Item.m_Handle)) return TakeFromAside(Owner, Item);
  KeepAside(Owner, Item);
}

template <class S>
void vkr_CFclManagerOps<S>::KeepAside(vkr_CFclManager<S>& Owner, Slot& Item) {
  if (Item.m_AsideIndex != Slot::kNotAside) return;
  Item.m_AsideIndex = Owner.m_Unplaced.size();
  Owner.m_Unplaced.push_back(&Item);  // never grows: room for every slot
}

template <class S>
void vkr_CFclManagerOps<S>::TakeFromAside(vkr_CFclManager<S>& Owner, Slot& Item) {
  if (Item.m_AsideIndex == Slot::kNotAside) return;
  Slot* Last = Owner.m_Unplaced.back();
  Owner.m_Unplaced[Item.m_AsideIndex] = Last;
  Last->m_AsideIndex = Item.m_AsideIndex;
  Owner.m_Unplaced.pop_back();
  Item.m_AsideIndex = Slot::kNotAside;
}

template <class S>
void vkr_CFclManager<S>::unregisterObject(Object* Obj) {
  Slot* Item = vkr_fcl::FindSlot(m_Table, Obj);
  if (!Item) return;
  if (Item->m_Handle != vkr_EngJobsTrackerNoHandle) {
    m_Tracker->RemoveEntry(Item->m_Handle);  // may throw: nothing has changed then
    m_ByHandle[vkr_EngJobsTrackerIndex(Item->m_Handle)] = nullptr;
    Item->m_Handle = vkr_EngJobsTrackerNoHandle;
    m_PairsStale = true;
  }
  vkr_fcl::EraseCell(m_Table, Obj);
  Ops<S>::TakeFromAside(*this, *Item);
  Slot* Last = m_Slots.back();
  m_Slots[Item->m_Index] = Last;
  Last->m_Index = Item->m_Index;
  m_Slots.pop_back();
  delete Item;  // its entry, kept by the tracker, watches nothing any more
}

template <class S>
void vkr_CFclManager<S>::setup() {
  Ops<S>::UpdatePairs(*this);
  // Without memory for the copy the queries read the space itself.
  if (!m_View->IsCurrent()) m_View->Build(m_Space->GetMiscSpace());
}

template <class S>
void vkr_CFclManagerOps<S>::UpdatePairs(const vkr_CFclManager<S>& Owner) {
  if (!Owner.m_PairsStale) return;
  Owner.m_Tracker->Update();
  Owner.m_PairsStale = false;
}

template <class S>
void vkr_CFclManager<S>::update() {
  for (Slot* Item : m_Slots) Ops<S>::Reread(*this, *Item);
}

template <class S>
void vkr_CFclManager<S>::update(Object* Obj) {
  if (Slot* Item = vkr_fcl::FindSlot(m_Table, Obj)) Ops<S>::Reread(*this, *Item);
}

template <class S>
void vkr_CFclManagerOps<S>::Reread(vkr_CFclManager<S>& Owner, Slot& Item) {
  const fcl::AABB<S>& Box = Item.m_Object->getAABB();
  // An object kept aside is placed again: its box may fit now, or memory be back.
  if (IsSame(Box, Item.m_Aabb) && Item.m_AsideIndex == Slot::kNotAside) return;
  Item.m_Aabb = Box;
  Place(Owner, Item);
}

// A lookup waits on memory twice, for its table cell and then for the slot:
// the cells are fetched two strides ahead, the slots one.
template <class S>
void vkr_CFclManager<S>::update(const std::vector<Object*>& Objects) {
  constexpr std::size_t kStride = 8;
  const std::size_t Count = Objects.size();
  for (std::size_t I = 0; I < Count; ++I) {
    if (I + 2 * kStride < Count) vkr_fcl::PrefetchCell(m_Table, Objects[I + 2 * kStride]);
    if (I + kStride < Count) {
      if (const Slot* Ahead = vkr_fcl::FindSlot(m_Table, Objects[I + kStride]))
        vkr_fcl::PrefetchSlot(*Ahead);
    }
    update(Objects[I]);
  }
}

template <class S>
void vkr_CFclManager<S>::clear() {
  // A new tracker, then the old one goes with its entries: nothing to remove one by one.
  auto Fresh = std::make_unique<vkr_CEngJobsPairTracker>(*m_Space.Get(), MakeTrackerOptions());
  Ops<S>::DeleteSlots(*this);
  m_Tracker = std::move(Fresh);
  m_PairsStale = false;
}

template <class S>
void vkr_CFclManagerOps<S>::DeleteSlots(vkr_CFclManager<S>& Owner) {
  for (Slot* Item : Owner.m_Slots) delete Item;
  Owner.m_Slots.clear();
  Owner.m_Unplaced.clear();
  vkr_fcl::ClearTable(Owner.m_Table);
  Owner.m_ByHandle.clear();
  Owner.m_Entries.clear();
  Owner.m_PairRecs.clear();
}

template <class S>
void vkr_CFclManager<S>::getObjects(std::vector<Object*>& Objects) const {
  Objects.resize(m_Slots.size());
  for (std::size_t I = 0; I < m_Slots.size(); ++I) Objects[I] = m_Slots[I]->m_Object;
}

// The class, with the members defined here; the queries instantiate their own.
template class vkr_CFclManager<double>;
template class vkr_CFclManager<float>;
// The placing operations, and UpdatePairs, which self collision calls too.
template class vkr_CFclManagerOps<double>;
template class vkr_CFclManagerOps<float>;
