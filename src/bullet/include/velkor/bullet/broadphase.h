// velkor/bullet/broadphase.h - a Bullet broad phase over the pair tracker.
//
// vkr_CBulletBroadphase is a btBroadphaseInterface that keeps each proxy as an
// entry of a vkr_CEngJobsPairTracker (velkor/eng_jobs/pair_tracker.h) in a
// space of its own, and at every calculateOverlappingPairs turns the pairs
// that began and ended into additions to and removals from Bullet's pair
// cache. A btDiscreteDynamicsWorld takes it in place of btDbvtBroadphase.
// What always holds after calculateOverlappingPairs:
//
// - The cache holds the pairs of proxies whose boxes meet and that pass
//   Bullet's filter: the proxies' collision filter group and mask, tested
//   before any box, and then the cache's needsBroadphaseCollision (so an
//   overlap filter callback set on the cache), asked once when a pair
//   begins, as btDbvtBroadphase does (with exact pairs, when the pair's
//   boxes begin to meet).
// - Which boxes meet: with exact pairs off (the default), the fat boxes of
//   btDbvtBroadphase's rule. A proxy's first box (at creation, or the first
//   valid one after an invalid one) is its fat box as it is; a later box
//   inside the fat box leaves it, any other makes the box widened by the
//   margin on every side the new fat box. Two proxies pair while their fat
//   boxes overlap. (btDbvtBroadphase keeps a teleported proxy's box, one
//   clear of its old fat box, unwidened; here it is widened too, so a
//   teleport can pair a proxy a frame earlier than btDbvtBroadphase would.)
//   With exact pairs on, two proxies pair while their own boxes, as last
//   given, overlap: of the fat boxes' pairs, the cache gets those, checked
//   for each proxy whose box changed; the margin then only spares work for
//   a proxy that moves inside its fat box. Boxes are closed: touching counts.
// - Pairs are added and removed in the order of the proxies' unique ids,
//   which count up from 1 in the order the proxies were created, so two runs
//   that make the same calls fill the cache in the same order wherever the
//   proxies lie in memory.
// - Once the buffers have grown to a scene's size, setAabb and
//   calculateOverlappingPairs allocate nothing of their own (Bullet's cache
//   still grows when pairs outnumber it).
//
// Bad input and shortage are never assertions:
// - A box with a non-finite corner, or its minimum above its maximum on an
//   axis, takes the proxy out of pairs and queries until a valid box comes.
// - createProxy returns null only when the proxy itself cannot be allocated,
//   as Bullet's own broad phases would fail. When the tracker cannot make an
//   entry for it, the proxy is returned detached: it keeps its box and
//   filter bits and takes part in no pair and no query, and every later
//   setAabb tries again to attach it. A world thus never holds a null proxy
//   that it could dereference (in continuous collision, say) while memory is
//   short. Every call accepts a null proxy and does nothing with it.
// - When the tracker cannot grow during calculateOverlappingPairs, the cache
//   stays as it was and the changes stay pending for the next call.
//
// Threading: as every Bullet broad phase, used by one thread at a time.
// The tracker's Update may spread its queries over threads (see the config).
#pragma once

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include <cstdint>
#include <vector>

#include "velkor/bullet/export.h"
#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/pair_tracker.h"
#include "velkor/util/ptr.h"

/// How a vkr_CBulletBroadphase finds its pairs.
struct vkr_CBulletBroadphaseConfig {
  /// Widening of every fat box on each side: btDbvtBroadphase's 0.05 by
  /// default; 0, negative or non-finite: no widening.
  float m_Margin = 0.05f;
  /// False: pairs of overlapping fat boxes; true: pairs of overlapping boxes.
  bool m_ExactPairs = false;
  /// The cache to fill, owned by the caller and outliving the broad phase;
  /// null: a btHashedOverlappingPairCache of the broad phase's own.
  btOverlappingPairCache* m_PairCache = nullptr;
  /// The tracker's threads for its Update (see pair_tracker.h): the host's
  /// task runner when given, otherwise this many threads of the library's
  /// pool (1: the calling thread alone).
  vkr_CEngJobsTaskHost* m_TaskHost = nullptr;
  unsigned m_ThreadCount = 1;
  /// How the tracker finds pairs (see pair_tracker.h); forcing one way is
  /// for tests and measurements.
  vkr_EEngJobsPairPass m_Pass = vkr_EEngJobsPairPass::kChoose;
};

class vkr_CBulletProxy;
// With exact pairs, a proxy whose box changed since the last call, and a pair
// that a call changes (bullet_broadphase.cpp).
struct vkr_CBulletMovedProxy;
struct vkr_CBulletPairChange;

class VKR_BULLET_API vkr_CBulletBroadphase : public btBroadphaseInterface {
 public:
  /// An empty broad phase. Throws std::bad_alloc when its space or its cache
  /// cannot be made.
  explicit vkr_CBulletBroadphase(const vkr_CBulletBroadphaseConfig& Config = {});
  /// Destroys the proxies the world has not destroyed, and the own cache.
  ~vkr_CBulletBroadphase() override;
  vkr_CBulletBroadphase(const vkr_CBulletBroadphase&) = delete;
  vkr_CBulletBroadphase& operator=(const vkr_CBulletBroadphase&) = delete;

  /// A new proxy placed at the box; its pairs come at the next
  /// calculateOverlappingPairs. Null only when out of memory (see above).
  btBroadphaseProxy* createProxy(const btVector3& AabbMin, const btVector3& AabbMax, int ShapeType,
                                 void* UserPtr, int CollisionFilterGroup, int CollisionFilterMask,
                                 btDispatcher* Dispatcher) override;
  /// Removes the proxy's pairs from the cache at once, and the proxy.
  void destroyProxy(btBroadphaseProxy* Proxy, btDispatcher* Dispatcher) override;
  /// Moves the proxy; its pairs change at the next calculateOverlappingPairs.
  /// The box it already has costs a comparison and changes nothing.
  void setAabb(btBroadphaseProxy* Proxy, const btVector3& AabbMin, const btVector3& AabbMax,
               btDispatcher* Dispatcher) override;
  /// The box last given for the proxy; the zero box for null.
  void getAabb(btBroadphaseProxy* Proxy, btVector3& AabbMin, btVector3& AabbMax) const override;
  /// Calls Callback.process for every proxy whose box, widened for a cast
  /// shape of local bounds AabbMin..AabbMax (Bullet's convention: the box
  /// from its minimum - AabbMax to its maximum - AabbMin), the segment from
  /// RayFrom towards RayTo meets within Callback.m_lambda_max, a distance in
  /// world units from RayFrom as btCollisionWorld's callbacks set it (a
  /// negative or NaN value: the segment's length); each proxy once, and
  /// what process returns is ignored, as Bullet's own broad phases do. A
  /// zero segment finds the boxes holding RayFrom.
  void rayTest(const btVector3& RayFrom, const btVector3& RayTo, btBroadphaseRayCallback& Callback,
               const btVector3& AabbMin = btVector3(0, 0, 0),
               const btVector3& AabbMax = btVector3(0, 0, 0)) override;
  /// Calls Callback.process for every proxy whose box overlaps the box
  /// (closed), each once; what process returns is ignored.
  void aabbTest(const btVector3& AabbMin, const btVector3& AabbMax,
                btBroadphaseAabbCallback& Callback) override;
  /// Brings the cache up to date with every change since the previous call.
  void calculateOverlappingPairs(btDispatcher* Dispatcher) override;
  btOverlappingPairCache* getOverlappingPairCache() override { return m_PairCache; }
  const btOverlappingPairCache* getOverlappingPairCache() const override { return m_PairCache; }
  /// The bounds of every placed fat box together; the zero box at the
  /// origin when nothing is placed, as btDbvtBroadphase gives.
  void getBroadphaseAabb(btVector3& AabbMin, btVector3& AabbMax) const override;
  /// Prints the counts of proxies and pairs.
  void printStats() override;

  /// The number of proxies, attached or not.
  std::size_t GetProxyCnt() const { return m_ProxyCount; }
  /// The old name, kept for one release.
  [[deprecated("use GetProxyCnt")]] std::size_t GetProxyCount() const { return GetProxyCnt(); }
  /// Bytes held by the broad phase and its tracker on the heap, the proxies
  /// included; the space's own records and Bullet's cache not included.
  std::size_t CountBytes() const;
  /// Of those, the tracker's, part by part.
  vkr_CEngJobsTrackerBytes CountTrackerBytes() const { return m_Tracker.CountBytesByPart(); }
  /// The proxy placed in the space as Entry; null for any other entry.
  vkr_CBulletProxy* FindProxyOf(const vkr_CEngSpaceEntry* Entry) const;

 private:
  // The operations behind the interface, over the fields below
  // (bullet_broadphase.cpp).
  friend class vkr_CBulletBroadphaseOps;

  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  /// Mutable for getBroadphaseAabb: bringing the space up to date with the
  /// tracker's boxes changes no pair and no box.
  mutable vkr_CEngJobsPairTracker m_Tracker;
  btOverlappingPairCache* m_PairCache;
  bool m_OwnsPairCache;
  bool m_ExactPairs;
  /// With exact pairs: the proxies moved since the last call (room for
  /// all), and the pairs a call changes.
  std::vector<vkr_CBulletMovedProxy> m_Moved;
  std::vector<vkr_CBulletPairChange> m_Changes;
  unsigned m_ExactCalls = 0;      ///< calls with exact pairs, counted until m_Changes shrinks once
  std::size_t m_ChangesPeak = 0;  ///< the most changes of a call since the first
  std::vector<vkr_CBulletProxy*> m_Slots;     ///< by tracker index; null while free
  std::vector<vkr_CBulletProxy*> m_Detached;  ///< room for every proxy
  std::uint32_t m_NextId = 1;
  std::size_t m_ProxyCount = 0;
};
