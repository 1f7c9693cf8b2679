// fcl_manager_ops.h - what the FCL manager does behind its interface: placing
// each slot's tracker entry or keeping the slot aside, and self collision
// from the tracker's pairs. Not installed.
#pragma once

#include "fcl_slot.h"
#include "velkor/fcl/manager.h"

/// The manager's operations over its fields; a friend of the manager, every
/// member static. The placing ones are in fcl_manager.cpp, the collision
/// ones in fcl_manager_collide.cpp.
template <class S>
class vkr_CFclManagerOps {
 public:
  using Object = fcl::CollisionObject<S>;
  using Slot = vkr_CFclSlot<S>;
  using CollisionCallBack = fcl::CollisionCallBack<S>;

  /// Reads the object's AABB again and places the slot when it changed.
  static void Reread(vkr_CFclManager<S>& Owner, Slot& Item);
  /// Places the slot's tracker entry at its AABB, or keeps the slot aside.
  static void Place(vkr_CFclManager<S>& Owner, Slot& Item);
  /// Gives the slot a tracker entry; false when the tracker cannot make one.
  static bool Attach(vkr_CFclManager<S>& Owner, Slot& Item);
  static void KeepAside(vkr_CFclManager<S>& Owner, Slot& Item);
  static void TakeFromAside(vkr_CFclManager<S>& Owner, Slot& Item);
  static void DeleteSlots(vkr_CFclManager<S>& Owner);
  /// Brings the tracker's pairs up to date with every change since the last time.
  static void UpdatePairs(const vkr_CFclManager<S>& Owner);
  /// Self collision from the tracker's pairs, and for the slots kept aside
  /// by their AABB tests; true when the callback stopped it.
  static bool CollidePairs(const vkr_CFclManager<S>& Owner, void* Data, CollisionCallBack Callback);
  static bool CollideAside(const vkr_CFclManager<S>& Owner, void* Data, CollisionCallBack Callback);
};
