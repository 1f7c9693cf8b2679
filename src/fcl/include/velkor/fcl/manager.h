// velkor/fcl/manager.h - FCL's broad-phase collision manager over a space.
//
// vkr_CFclManager<S> is an fcl::BroadPhaseCollisionManager<S> (S double or
// float) that keeps each registered object as an entry of a space of its own,
// placed at the object's AABB rounded outward to float through a pair tracker
// (velkor/eng_jobs/pair_tracker.h), which keeps the pairs of overlapping float
// boxes from one self collision to the next at a cost in proportion to what
// moved. It drops in wherever
// FCL's own managers go (fcl::DynamicAABBTreeCollisionManager, the default).
// What always holds:
//
// - Pairs. A query calls the callback for exactly the pairs whose AABBs, as
//   last registered or updated, overlap by fcl::AABB<S>::overlap, the test of
//   fcl::NaiveCollisionManager's self and manager-against-manager collision.
//   The float boxes only decide what is looked at: they hold the AABBs, so no
//   pair is ever missed. (The naive manager's collide(obj) hands every object
//   to the callback without any test; here only the overlapping ones come.)
// - Distance. A distance query calls the callback for pairs whose AABB
//   distance (fcl::AABB<S>::distance) is below the current minimum distance,
//   the one the callback last set, as the naive manager does; the minimum
//   found is the naive manager's. The objects whose AABB touches the
//   query's come first, then the others within the minimum they left; when
//   none touches, nearest regions first. What lies beyond a minimum the
//   callback set is pruned, as in FCL's tree managers: a callback that raises
//   the minimum again does not bring it back.
// - The callback contract. A callback returning true ends the query at once:
//   no further call. Each pair is handed over once per query, and no object
//   is ever paired with itself (an object registered here and also queried,
//   or also in the other manager, is skipped against itself).
// - Argument order, the naive manager's: collide(obj) and distance(obj) call
//   callback(obj, managed object); self collision and self distance call
//   callback(first registered, later registered) of the two; against another
//   manager, callback(object of this manager, object of the other).
// - Other managers. The manager-against-manager forms take any FCL manager of
//   the same S (its objects are read with getObjects and queried here); two
//   vkr_CFclManagers query the larger's space with the smaller's objects.
//   Passing this manager itself is self collision (self distance).
// - Objects whose AABB is not a finite float box (an infinite or NaN
//   component, a coordinate beyond the float range, a minimum above its
//   maximum: a halfspace's or a plane's box, say) are kept aside and tested
//   against every query with the same AABB tests, so they get exactly FCL's
//   answers (an infinite box meets everything; a NaN compares as FCL's tests
//   make it). So does an object whose entry cannot be placed for want of
//   memory. They cost a test per query each.
// - Updates. AABBs are read from CollisionObject::getAABB at registration and
//   at update (call computeAABB after setTransform, as for every FCL
//   manager); update() re-reads every object, update(obj) and update(objs)
//   only those. The space is always ready for queries; the tracker's pairs
//   are brought up to date by setup(), or else by the next self collision.
// - Registering an object already registered, and unregistering or updating
//   one that is not, do nothing. Octrees are objects like any other: tested by
//   their AABB, not cell by cell.
// - Once the manager holds its objects, a query of one object against it
//   allocates nothing.
//
// Threading: the queries (collide, distance, getObjects, size, empty) change
// nothing, so several threads may query one manager at once while no thread
// registers, unregisters, updates or clears it; the one exception is self
// collision after a change that setup() has not followed, which updates the
// tracker's pairs and so needs the manager to itself. A callback may query
// this manager again, but must not change it, and must not throw.
#pragma once

#include <fcl/broadphase/broadphase_collision_manager.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velkor/eng_jobs/pair_tracker.h"
#include "velkor/fcl/export.h"
#include "velkor/util/ptr.h"

template <class S>
class vkr_CFclSlot;
template <class S>
struct vkr_CFclPairRec;
template <class S>
struct vkr_CFclTableCell;
template <class S>
class vkr_CFclManagerOps;
template <class S>
class vkr_CFclQuery;
class vkr_CFclEntrySpace;
class vkr_CEngMiscSpaceView;

template <class S>
class VKR_FCL_API vkr_CFclManager final : public fcl::BroadPhaseCollisionManager<S> {
 public:
  using Object = fcl::CollisionObject<S>;
  using Manager = fcl::BroadPhaseCollisionManager<S>;
  using CollisionCallBack = fcl::CollisionCallBack<S>;
  using DistanceCallBack = fcl::DistanceCallBack<S>;

  /// An empty manager. Throws std::bad_alloc when its space cannot be made.
  vkr_CFclManager();
  ~vkr_CFclManager() override;
  vkr_CFclManager(const vkr_CFclManager&) = delete;
  vkr_CFclManager& operator=(const vkr_CFclManager&) = delete;

  /// Registration and unregistration throw std::bad_alloc when the manager
  /// cannot grow; the objects registered until then stay. So may self
  /// collision when it brings the pairs up to date.
  void registerObjects(const std::vector<Object*>& Objects) override;
  void registerObject(Object* Obj) override;
  void unregisterObject(Object* Obj) override;
  void setup() override;
  void update() override;
  void update(Object* Obj) override;
  void update(const std::vector<Object*>& Objects) override;
  void clear() override;
  /// The objects in an order of the manager's own.
  void getObjects(std::vector<Object*>& Objects) const override;

  void collide(Object* Obj, void* Data, CollisionCallBack Callback) const override;
  void distance(Object* Obj, void* Data, DistanceCallBack Callback) const override;
  void collide(void* Data, CollisionCallBack Callback) const override;
  void distance(void* Data, DistanceCallBack Callback) const override;
  void collide(Manager* Other, void* Data, CollisionCallBack Callback) const override;
  void distance(Manager* Other, void* Data, DistanceCallBack Callback) const override;

  bool empty() const override { return m_Slots.empty(); }
  std::size_t size() const override { return m_Slots.size(); }

  /// The objects kept aside from the space (see above).
  std::size_t CountUnplaced() const { return m_Unplaced.size(); }

 private:
  using Slot = vkr_CFclSlot<S>;
  // What the members reach behind the interface, over the fields below: the
  // slots' placing and self collision (fcl_manager_ops.h), and the walks of
  // a query (fcl_query.h).
  friend class vkr_CFclManagerOps<S>;
  friend class vkr_CFclQuery<S>;

  vkr_CUtilPtr<vkr_CFclEntrySpace> m_Space;
  /// The pairs of placed float boxes, on the fat boxes of margin 0: a box
  /// that shrinks keeps its old box in the space, which only widens the
  /// candidates.
  std::unique_ptr<vkr_CEngJobsPairTracker> m_Tracker;  ///< replaced whole by clear()
  mutable bool m_PairsStale = false;                   ///< changes since the tracker's last Update
  /// The space's tree copied by setup(), which queries read while no change
  /// has made it stale.
  std::unique_ptr<vkr_CEngMiscSpaceView> m_View;
  std::vector<Slot*> m_ByHandle;  ///< the slot of each tracker index, or null
  /// What self collision reads of the slot of each tracker index, side by
  /// side: its object and order, copied when the index is given to it, and
  /// its AABB as last placed (read only for placed entries, which alone
  /// have partners).
  std::vector<vkr_CFclPairRec<S>> m_PairRecs;
  std::vector<vkr_CEngSpaceEntry*> m_Entries;  ///< the entry of each tracker index
  std::vector<Slot*> m_Slots;                  ///< every object's slot, in no particular order
  std::vector<Slot*> m_Unplaced;               ///< slots kept aside; room for every slot
  /// The slot of each object, by open addressing (fcl_slot_table.h).
  std::vector<vkr_CFclTableCell<S>> m_Table;
  std::uint64_t m_NextSeq = 1;  ///< the registration order of the next object
};

extern template class vkr_CFclManager<double>;
extern template class vkr_CFclManager<float>;

using vkr_CFclManagerd = vkr_CFclManager<double>;
using vkr_CFclManagerf = vkr_CFclManager<float>;
