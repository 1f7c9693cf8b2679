// bullet_broadphase_ops.h - what the Bullet broad phase keeps behind its
// interface: the records of its lists with exact pairs, and its operations
// over its fields. Not installed.
#pragma once

#include <cstdint>

#include "velkor/bullet/broadphase.h"

/// A pair to add to or remove from the cache, with exact pairs: the proxies
/// by their tracker index, so that a call changing thousands of pairs holds
/// 16 bytes for each.
struct vkr_CBulletPairChange {
  std::uint32_t m_FirstId, m_SecondId;
  std::uint32_t m_First;
  std::uint32_t m_Second : 31;
  std::uint32_t m_Begins : 1;
};

/// A proxy whose box changed since the last call, with that call's box.
struct vkr_CBulletMovedProxy {
  vkr_CBulletProxy* m_Proxy;
  vkr_CUtilVec3<float> m_OldMin, m_OldMax;
};

/// The broad phase's operations behind its interface: the proxies' slots and
/// lists, and the exact pairs. A friend of the broad phase; every member is
/// static over it.
class vkr_CBulletBroadphaseOps {
 public:
  using Broadphase = vkr_CBulletBroadphase;
  using Change = vkr_CBulletPairChange;
  using Moved = vkr_CBulletMovedProxy;

  static vkr_CBulletProxy* ProxyOfHandle(const Broadphase& Owner,
                                         vkr_TEngJobsTrackerHandle Handle) {
    return Owner.m_Slots[vkr_EngJobsTrackerIndex(Handle)];
  }

  /// Gives the proxy a tracker entry placed at its box; false when the
  /// tracker cannot make one.
  static bool AttachProxy(Broadphase& Owner, vkr_CBulletProxy& Proxy);
  /// Puts a proxy on the list of detached ones.
  static void ListDetached(Broadphase& Owner, vkr_CBulletProxy& Proxy);
  /// Takes a detached proxy off the list of detached ones.
  static void ForgetDetached(Broadphase& Owner, vkr_CBulletProxy& Proxy);
  /// The proxy that has this handle and id; null when it has gone since.
  static vkr_CBulletProxy* FindProxy(const Broadphase& Owner, vkr_TEngJobsTrackerHandle Handle,
                                     std::uint32_t Id);
  /// Lists a proxy whose box changes, with exact pairs, keeping the box it
  /// had at the last call (the first time it is listed since).
  static void MarkMoved(Broadphase& Owner, vkr_CBulletProxy& Proxy, const btVector3& OldMin,
                        const btVector3& OldMax);
  /// With exact pairs: adds and removes the pairs of the moved proxies
  /// whose own boxes began or ceased to overlap, and forgets the moves.
  static void ApplyExactPairs(Broadphase& Owner, btDispatcher* Dispatcher);

  /// The exact call at which the list of changes gives back what it holds
  /// beyond twice its most since the first.
  static constexpr unsigned kShrinkAt = 64;
};
