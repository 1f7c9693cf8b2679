// The Bullet broad phase: proxies as tracker entries, pairs into Bullet's cache.
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "bullet_broadphase_ops.h"
#include "velkor/bullet/broadphase.h"
#include "velkor/eng_jobs/overlap_jobs.h"
#include "velkor/eng_jobs/ray_jobs.h"
#include "velkor/eng_misc.h"
#include "velkor/sys/alloc.h"
#include "velkor/sys/assert.h"

/// A proxy: Bullet's record of a body and its tracker entry's handle
/// (vkr_EngJobsTrackerNoHandle while detached).
class vkr_CBulletProxy final : public btBroadphaseProxy {
 public:
  VKR_SYS_INLINE_ALLOC_OPERATORS

  vkr_TEngJobsTrackerHandle m_Handle = vkr_EngJobsTrackerNoHandle;
  /// While detached, the place in the list of detached proxies; while
  /// attached with exact pairs, the place in the list of moved ones (or
  /// kNotMoved).
  std::uint32_t m_ListIndex = kNotMoved;

  static constexpr std::uint32_t kNotMoved = ~std::uint32_t{0};
};

namespace {

using Ops = vkr_CBulletBroadphaseOps;

vkr_CUtilVec3<float> ToVec(const btVector3& V) { return {V.x(), V.y(), V.z()}; }

// Equal coordinates; a NaN is never the same, so an invalid box is given again.
bool IsSame(const btVector3& A, const btVector3& B) {
  return A.x() == B.x() && A.y() == B.y() && A.z() == B.z();
}

vkr_CUtilPtr<vkr_CEngSpace> MakeSpace() {
  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  if (!Space) throw std::bad_alloc();
  return Space;
}

vkr_CEngJobsPairTrackerOptions MakeOptions(const vkr_CBulletBroadphaseConfig& Config) {
  vkr_CEngJobsPairTrackerOptions Options;
  Options.m_Margin = std::isfinite(Config.m_Margin) && Config.m_Margin > 0 ? Config.m_Margin : 0;
  // Exact pairs are picked out of the fat boxes' pairs here, which costs far
  // less than the tracker's exact queries of every moved entry.
  Options.m_PairsOnFatBoxes = true;
  Options.m_TaskHost = Config.m_TaskHost;
  Options.m_ThreadCount = Config.m_ThreadCount;
  Options.m_Pass = Config.m_Pass;
  return Options;
}

btOverlappingPairCache* MakePairCache(btOverlappingPairCache* Given) {
  if (Given) return Given;
  // Bullet's own broad phases make their cache the same way.
  void* Mem = btAlignedAlloc(sizeof(btHashedOverlappingPairCache), 16);
  if (!Mem) throw std::bad_alloc();
  return new (Mem) btHashedOverlappingPairCache();
}

// Room for Count items, growing by doubling so that adding one at a time
// costs amortised constant time. Throws std::bad_alloc.
template <class T>
void Reserve(std::vector<T>& List, std::size_t Count) {
  if (List.capacity() < Count) List.reserve(std::max(Count, 2 * List.capacity()));
}

// The proxy's box, as the ray and box tests see it: widened by Lo..Hi (its
// minimum lowered by Hi, its maximum raised by -Lo, Bullet's way of widening
// a box for a cast shape of local bounds Lo..Hi).
vkr_CEngJobsBounds WidenedBounds(const btBroadphaseProxy& Proxy, const btVector3& Lo,
                                 const btVector3& Hi) {
  const btVector3 Min = Proxy.m_aabbMin - Hi, Max = Proxy.m_aabbMax - Lo;
  return {{Min.x(), Min.y(), Min.z()}, {Max.x(), Max.y(), Max.z()}};
}

// How far along the ray a proxy may be entered: the callback's lambda when it
// is a number of at least 0, else the segment's length.
double RayLimit(const btBroadphaseRayCallback& Callback, double Length) {
  const double Lambda = Callback.m_lambda_max;
  return Lambda >= 0 ? Lambda : Length;
}

// The ray job's walk, each entry it finds handed on as its proxy when the
// proxy's own box is entered within the callback's lambda.
class vkr_CBulletRayTester final : public vkr_CEngJobsRayJob {
 public:
  vkr_CBulletRayTester(const vkr_CEngJobsRay& Ray, btBroadphaseRayCallback& Callback, double Length,
                       const vkr_CBulletBroadphase& Broadphase)
      : vkr_CEngJobsRayJob(Ray),
        m_Cast(Ray),
        m_Callback(Callback),
        m_Length(Length),
        m_Broadphase(Broadphase) {}

  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    vkr_CBulletProxy* Proxy = m_Broadphase.FindProxyOf(Entry);
    double Dist;
    const btVector3 Zero(0, 0, 0);
    if (Proxy &&
        m_Cast.Enter(Dist, WidenedBounds(*Proxy, Zero, Zero), RayLimit(m_Callback, m_Length)))
      m_Callback.process(Proxy);
  }

 private:
  vkr_CEngJobsRayCast m_Cast;
  btBroadphaseRayCallback& m_Callback;
  double m_Length;
  const vkr_CBulletBroadphase& m_Broadphase;
};

// A cast shape's sweep: the box job over the bounds the widened segment can
// reach, each proxy it finds tested against the ray with its box widened.
class vkr_CBulletSweepTester final : public vkr_CEngJobsAabbJob {
 public:
  vkr_CBulletSweepTester(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max,
                         const vkr_CEngJobsRay& Ray, btBroadphaseRayCallback& Callback,
                         double Length, const btVector3& Lo, const btVector3& Hi,
                         const vkr_CBulletBroadphase& Broadphase)
      : vkr_CEngJobsAabbJob(Min, Max),
        m_Cast(Ray),
        m_Callback(Callback),
        m_Length(Length),
        m_Lo(Lo),
        m_Hi(Hi),
        m_Broadphase(Broadphase) {}

  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    vkr_CBulletProxy* Proxy = m_Broadphase.FindProxyOf(Entry);
    double Dist;
    if (Proxy &&
        m_Cast.Enter(Dist, WidenedBounds(*Proxy, m_Lo, m_Hi), RayLimit(m_Callback, m_Length)))
      m_Callback.process(Proxy);
  }

 private:
  vkr_CEngJobsRayCast m_Cast;
  btBroadphaseRayCallback& m_Callback;
  double m_Length;
  btVector3 m_Lo, m_Hi;
  const vkr_CBulletBroadphase& m_Broadphase;
};

// The box job's walk, each entry handed on when its proxy's own box overlaps.
class vkr_CBulletAabbTester final : public vkr_CEngJobsAabbJob {
 public:
  vkr_CBulletAabbTester(const btVector3& Min, const btVector3& Max,
                        btBroadphaseAabbCallback& Callback, const vkr_CBulletBroadphase& Broadphase)
      : vkr_CEngJobsAabbJob(ToVec(Min), ToVec(Max)),
        m_Min(Min),
        m_Max(Max),
        m_Callback(Callback),
        m_Broadphase(Broadphase) {}

  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    vkr_CBulletProxy* Proxy = m_Broadphase.FindProxyOf(Entry);
    if (Proxy && TestAabbAgainstAabb2(Proxy->m_aabbMin, Proxy->m_aabbMax, m_Min, m_Max))
      m_Callback.process(Proxy);
  }

 private:
  btVector3 m_Min, m_Max;
  btBroadphaseAabbCallback& m_Callback;
  const vkr_CBulletBroadphase& m_Broadphase;
};

// A float just below or above a double, so that float bounds hold it.
float FloorFloat(double V) {
  const float F = static_cast<float>(V);
  return F > V ? std::nextafter(F, -HUGE_VALF) : F;
}
float CeilFloat(double V) {
  const float F = static_cast<float>(V);
  return F < V ? std::nextafter(F, HUGE_VALF) : F;
}

}  // namespace

vkr_CBulletBroadphase::vkr_CBulletBroadphase(const vkr_CBulletBroadphaseConfig& Config)
    : m_Space(MakeSpace()),
      m_Tracker(*m_Space.Get(), MakeOptions(Config)),
      m_PairCache(MakePairCache(Config.m_PairCache)),
      m_OwnsPairCache(!Config.m_PairCache),
      m_ExactPairs(Config.m_ExactPairs) {}

vkr_CBulletBroadphase::~vkr_CBulletBroadphase() {
  for (vkr_CBulletProxy* Proxy : m_Slots) {
    if (Proxy) destroyProxy(Proxy, nullptr);
  }
  while (!m_Detached.empty()) destroyProxy(m_Detached.back(), nullptr);
  if (m_OwnsPairCache) {
    m_PairCache->~btOverlappingPairCache();
    btAlignedFree(m_PairCache);
  }
}

btBroadphaseProxy* vkr_CBulletBroadphase::createProxy(const btVector3& AabbMin,
                                                      const btVector3& AabbMax, int, void* UserPtr,
                                                      int CollisionFilterGroup,
                                                      int CollisionFilterMask, btDispatcher*) {
  vkr_CBulletProxy* Proxy = VKR_SYS_NEW vkr_CBulletProxy();
  if (!Proxy) return nullptr;
  // Room to list it as detached, so that a failure to attach it later
  // cannot fail again.
  try {
    Reserve(m_Detached, m_ProxyCount + 1);
    if (m_ExactPairs) Reserve(m_Moved, m_ProxyCount + 1);
  } catch (const std::bad_alloc&) {
    delete Proxy;
    return nullptr;
  }
  Proxy->m_clientObject = UserPtr;
  Proxy->m_collisionFilterGroup = CollisionFilterGroup;
  Proxy->m_collisionFilterMask = CollisionFilterMask;
  Proxy->m_aabbMin = AabbMin;
  Proxy->m_aabbMax = AabbMax;
  Proxy->m_uniqueId = static_cast<int>(m_NextId++);
  ++m_ProxyCount;
  if (!Ops::AttachProxy(*this, *Proxy)) Ops::ListDetached(*this, *Proxy);
  return Proxy;
}

bool vkr_CBulletBroadphaseOps::AttachProxy(Broadphase& Owner, vkr_CBulletProxy& Proxy) {
  // A new handle is the next index, so one free slot is all it can need.
  try {
    Reserve(Owner.m_Slots, Owner.m_Slots.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const vkr_TEngJobsTrackerHandle Handle =
      Owner.m_Tracker.AddEntry(static_cast<std::uint32_t>(Proxy.m_uniqueId),
                               static_cast<std::uint32_t>(Proxy.m_collisionFilterGroup),
                               static_cast<std::uint32_t>(Proxy.m_collisionFilterMask));
  if (Handle == vkr_EngJobsTrackerNoHandle) return false;
  const std::uint32_t Index = vkr_EngJobsTrackerIndex(Handle);
  VKR_ASSERT(Index <= Owner.m_Slots.size());
  if (Index == Owner.m_Slots.size()) Owner.m_Slots.push_back(nullptr);
  Owner.m_Slots[Index] = &Proxy;
  Proxy.m_Handle = Handle;
  Proxy.m_ListIndex = vkr_CBulletProxy::kNotMoved;
  Owner.m_Tracker.PlaceBounds(Handle, ToVec(Proxy.m_aabbMin), ToVec(Proxy.m_aabbMax));
  // A proxy attached anew had no pairs: its box of the last call meets none.
  MarkMoved(Owner, Proxy, btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT),
            btVector3(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT));
  return true;
}

void vkr_CBulletBroadphaseOps::MarkMoved(Broadphase& Owner, vkr_CBulletProxy& Proxy,
                                         const btVector3& OldMin, const btVector3& OldMax) {
  if (!Owner.m_ExactPairs || Proxy.m_ListIndex != vkr_CBulletProxy::kNotMoved) return;
  Proxy.m_ListIndex = static_cast<std::uint32_t>(Owner.m_Moved.size());
  // Never grows: room for every proxy.
  Owner.m_Moved.push_back({&Proxy, ToVec(OldMin), ToVec(OldMax)});
}

void vkr_CBulletBroadphaseOps::ListDetached(Broadphase& Owner, vkr_CBulletProxy& Proxy) {
  Proxy.m_ListIndex = static_cast<std::uint32_t>(Owner.m_Detached.size());
  Owner.m_Detached.push_back(&Proxy);  // never grows: room for every proxy
}

void vkr_CBulletBroadphaseOps::ForgetDetached(Broadphase& Owner, vkr_CBulletProxy& Proxy) {
  vkr_CBulletProxy* Last = Owner.m_Detached.back();
  Owner.m_Detached[Proxy.m_ListIndex] = Last;
  Last->m_ListIndex = Proxy.m_ListIndex;
  Owner.m_Detached.pop_back();
  Proxy.m_ListIndex = vkr_CBulletProxy::kNotMoved;
}

vkr_CBulletProxy* vkr_CBulletBroadphase::FindProxyOf(const vkr_CEngSpaceEntry* Entry) const {
  const vkr_TEngJobsTrackerHandle Handle = m_Tracker.FindHandle(Entry);
  return Handle == vkr_EngJobsTrackerNoHandle ? nullptr : Ops::ProxyOfHandle(*this, Handle);
}

void vkr_CBulletBroadphase::destroyProxy(btBroadphaseProxy* BtProxy, btDispatcher* Dispatcher) {
  if (!BtProxy) return;
  auto* Proxy = static_cast<vkr_CBulletProxy*>(BtProxy);
  if (Proxy->m_Handle == vkr_EngJobsTrackerNoHandle) {
    Ops::ForgetDetached(*this, *Proxy);
  } else {
    // The cache holds the tracker's pairs as of the last Update, which are
    // the partners: removing those one by one spares a pass over the cache.
    for (vkr_TEngJobsTrackerHandle Partner : m_Tracker.GetPartners(Proxy->m_Handle)) {
      m_PairCache->removeOverlappingPair(Proxy, Ops::ProxyOfHandle(*this, Partner), Dispatcher);
    }
    // Its pairs come back as ended from the next Update; FindProxy drops them.
    m_Tracker.RemoveEntry(Proxy->m_Handle);
    m_Slots[vkr_EngJobsTrackerIndex(Proxy->m_Handle)] = nullptr;
    if (Proxy->m_ListIndex != vkr_CBulletProxy::kNotMoved) {
      m_Moved[Proxy->m_ListIndex] = m_Moved.back();
      m_Moved.back().m_Proxy->m_ListIndex = Proxy->m_ListIndex;
      m_Moved.pop_back();
    }
  }
  --m_ProxyCount;
  delete Proxy;
}

void vkr_CBulletBroadphase::setAabb(btBroadphaseProxy* BtProxy, const btVector3& AabbMin,
                                    const btVector3& AabbMax, btDispatcher*) {
  if (!BtProxy) return;
  auto* Proxy = static_cast<vkr_CBulletProxy*>(BtProxy);
  // A world gives every body its box each step, most of them (the sleeping
  // ones) unchanged: the same box changes nothing, in either pair rule.
  const bool Attached = Proxy->m_Handle != vkr_EngJobsTrackerNoHandle;
  if (Attached && IsSame(Proxy->m_aabbMin, AabbMin) && IsSame(Proxy->m_aabbMax, AabbMax)) return;
  if (Attached) Ops::MarkMoved(*this, *Proxy, Proxy->m_aabbMin, Proxy->m_aabbMax);
  Proxy->m_aabbMin = AabbMin;
  Proxy->m_aabbMax = AabbMax;
  if (Attached) {
    m_Tracker.PlaceBounds(Proxy->m_Handle, ToVec(AabbMin), ToVec(AabbMax));
  } else {
    Ops::ForgetDetached(*this, *Proxy);
    if (!Ops::AttachProxy(*this, *Proxy)) Ops::ListDetached(*this, *Proxy);
  }
}

void vkr_CBulletBroadphase::getAabb(btBroadphaseProxy* Proxy, btVector3& AabbMin,
                                    btVector3& AabbMax) const {
  if (!Proxy) {
    AabbMin.setZero();
    AabbMax.setZero();
    return;
  }
  AabbMin = Proxy->m_aabbMin;
  AabbMax = Proxy->m_aabbMax;
}

vkr_CBulletProxy* vkr_CBulletBroadphaseOps::FindProxy(const Broadphase& Owner,
                                                      vkr_TEngJobsTrackerHandle Handle,
                                                      std::uint32_t Id) {
  vkr_CBulletProxy* Proxy = ProxyOfHandle(Owner, Handle);
  return Proxy && static_cast<std::uint32_t>(Proxy->m_uniqueId) == Id ? Proxy : nullptr;
}

void vkr_CBulletBroadphase::calculateOverlappingPairs(btDispatcher* Dispatcher) {
  try {
    m_Tracker.Update();
  } catch (const std::bad_alloc&) {
    return;
  }
  // Pairs of a destroyed proxy left the cache with it; a handle handed out
  // again since has a proxy of another id.
  for (const vkr_CEngJobsTrackedPair& Pair : m_Tracker.GetEnded()) {
    vkr_CBulletProxy* First = Ops::FindProxy(*this, Pair.m_First, Pair.m_FirstId);
    vkr_CBulletProxy* Second = Ops::FindProxy(*this, Pair.m_Second, Pair.m_SecondId);
    if (First && Second) m_PairCache->removeOverlappingPair(First, Second, Dispatcher);
  }
  if (m_ExactPairs) return Ops::ApplyExactPairs(*this, Dispatcher);
  for (const vkr_CEngJobsTrackedPair& Pair : m_Tracker.GetBegun()) {
    m_PairCache->addOverlappingPair(Ops::ProxyOfHandle(*this, Pair.m_First),
                                    Ops::ProxyOfHandle(*this, Pair.m_Second));
  }
}

// Every pair that begins has a proxy that moved (a fat box changes only when
// its box leaves it), so checking the fat partners of the moved proxies finds
// every exact pair that began or ended. A pair of two moved proxies is
// checked from the one of the lower id. Whether a pair is in the cache
// follows from the boxes of the last call: its boxes met then (they lie in
// their fat boxes, so the fat pair was there too). A pair the cache's filter
// refused then is taken for one in it: it is not asked again until its boxes
// part and meet again, as btDbvtBroadphase asks once per pair that begins.
void vkr_CBulletBroadphaseOps::ApplyExactPairs(Broadphase& Owner, btDispatcher* Dispatcher) {
  const auto OldBox = [&Owner](const vkr_CBulletProxy& P, btVector3& Min, btVector3& Max) {
    if (P.m_ListIndex == vkr_CBulletProxy::kNotMoved) {
      Min = P.m_aabbMin;
      Max = P.m_aabbMax;
      return;
    }
    const Moved& M = Owner.m_Moved[P.m_ListIndex];
    Min.setValue(M.m_OldMin.x, M.m_OldMin.y, M.m_OldMin.z);
    Max.setValue(M.m_OldMax.x, M.m_OldMax.y, M.m_OldMax.z);
  };
  try {
    Owner.m_Changes.clear();
    for (const Moved& M : Owner.m_Moved) {
      vkr_CBulletProxy* Proxy = M.m_Proxy;
      const auto Id = static_cast<std::uint32_t>(Proxy->m_uniqueId);
      for (vkr_TEngJobsTrackerHandle Handle : Owner.m_Tracker.GetPartners(Proxy->m_Handle)) {
        vkr_CBulletProxy* Other = ProxyOfHandle(Owner, Handle);
        const auto OtherId = static_cast<std::uint32_t>(Other->m_uniqueId);
        if (Other->m_ListIndex != vkr_CBulletProxy::kNotMoved && OtherId < Id) continue;
        const bool Meet = TestAabbAgainstAabb2(Proxy->m_aabbMin, Proxy->m_aabbMax, Other->m_aabbMin,
                                               Other->m_aabbMax);
        btVector3 OtherMin, OtherMax;
        OldBox(*Other, OtherMin, OtherMax);
        const btVector3 OwnMin(M.m_OldMin.x, M.m_OldMin.y, M.m_OldMin.z);
        const btVector3 OwnMax(M.m_OldMax.x, M.m_OldMax.y, M.m_OldMax.z);
        if (Meet == TestAabbAgainstAabb2(OwnMin, OwnMax, OtherMin, OtherMax)) continue;
        const std::uint32_t Own = vkr_EngJobsTrackerIndex(Proxy->m_Handle);
        const std::uint32_t Its = vkr_EngJobsTrackerIndex(Handle);
        Owner.m_Changes.push_back(Id < OtherId ? Change{Id, OtherId, Own, Its, Meet}
                                               : Change{OtherId, Id, Its, Own, Meet});
      }
    }
  } catch (const std::bad_alloc&) {
    return;  // the moved proxies stay listed, to be checked at the next call
  }
  std::sort(Owner.m_Changes.begin(), Owner.m_Changes.end(), [](const Change& A, const Change& B) {
    return A.m_FirstId != B.m_FirstId ? A.m_FirstId < B.m_FirstId : A.m_SecondId < B.m_SecondId;
  });
  for (const Change& C : Owner.m_Changes) {
    vkr_CBulletProxy* First = Owner.m_Slots[C.m_First];
    vkr_CBulletProxy* Second = Owner.m_Slots[C.m_Second];
    if (C.m_Begins) {
      Owner.m_PairCache->addOverlappingPair(First, Second);
    } else {
      Owner.m_PairCache->removeOverlappingPair(First, Second, Dispatcher);
    }
  }
  for (const Moved& M : Owner.m_Moved) M.m_Proxy->m_ListIndex = vkr_CBulletProxy::kNotMoved;
  Owner.m_Moved.clear();
  // The first call adds every pair; later ones a few. Once, at call 64, the
  // list gives back what it holds beyond twice its most since the first.
  if (Owner.m_ExactCalls <= kShrinkAt) ++Owner.m_ExactCalls;
  if (Owner.m_ExactCalls > 1) {
    Owner.m_ChangesPeak = std::max(Owner.m_ChangesPeak, Owner.m_Changes.size());
  }
  if (Owner.m_ExactCalls == kShrinkAt &&
      Owner.m_Changes.capacity() > 8 * std::max<std::size_t>(Owner.m_ChangesPeak, 64)) {
    try {
      std::vector<Change> Smaller;
      Smaller.reserve(2 * std::max<std::size_t>(Owner.m_ChangesPeak, 64));
      Owner.m_Changes.swap(Smaller);
    } catch (const std::bad_alloc&) {
    }
  }
}

void vkr_CBulletBroadphase::rayTest(const btVector3& RayFrom, const btVector3& RayTo,
                                    btBroadphaseRayCallback& Callback, const btVector3& AabbMin,
                                    const btVector3& AabbMax) {
  m_Tracker.SyncSpace();
  const vkr_CEngJobsRay Segment = vkr_CEngJobsRay::FromSegment(ToVec(RayFrom), ToVec(RayTo));
  const double Length = Segment.m_MaxDist;
  const double Limit = RayLimit(Callback, Length);
  const vkr_CEngJobsRay Ray{Segment.m_Origin, Segment.m_Dir, CeilFloat(Limit)};
  if (AabbMin.isZero() && AabbMax.isZero()) {
    vkr_CBulletRayTester Tester(Ray, Callback, Length, *this);
    m_Space->Enum(&Tester);
    return;
  }
  // The sweep reaches from the start to the point at the limit, widened by
  // the cast shape's bounds.
  const double Scale = Length > 0 ? Limit / Length : 0;
  vkr_CUtilVec3<float> Min, Max;
  for (int Axis = 0; Axis < 3; ++Axis) {
    const double From = RayFrom[Axis], End = From + Scale * (RayTo[Axis] - From);
    (&Min.x)[Axis] = FloorFloat(std::fmin(From, End) + AabbMin[Axis]);
    (&Max.x)[Axis] = CeilFloat(std::fmax(From, End) + AabbMax[Axis]);
  }
  vkr_CBulletSweepTester Tester(Min, Max, Ray, Callback, Length, AabbMin, AabbMax, *this);
  m_Space->Enum(&Tester);
}

void vkr_CBulletBroadphase::aabbTest(const btVector3& AabbMin, const btVector3& AabbMax,
                                     btBroadphaseAabbCallback& Callback) {
  m_Tracker.SyncSpace();
  vkr_CBulletAabbTester Tester(AabbMin, AabbMax, Callback, *this);
  m_Space->Enum(&Tester);
}

void vkr_CBulletBroadphase::getBroadphaseAabb(btVector3& AabbMin, btVector3& AabbMax) const {
  vkr_CUtilVec3<float> Min, Max;
  m_Tracker.SyncSpace();
  m_Space->GetTotalBounds(Min, Max);
  if (Min.x > Max.x) {
    AabbMin.setZero();
    AabbMax.setZero();
    return;
  }
  AabbMin.setValue(Min.x, Min.y, Min.z);
  AabbMax.setValue(Max.x, Max.y, Max.z);
}

void vkr_CBulletBroadphase::printStats() {
  std::printf("vkr_CBulletBroadphase: %zu proxies (%zu detached), %zu pairs\n", m_ProxyCount,
              m_Detached.size(), m_Tracker.GetPairCnt());
}

std::size_t vkr_CBulletBroadphase::CountBytes() const {
  return m_Tracker.CountBytes() + m_Slots.capacity() * sizeof(vkr_CBulletProxy*) +
         m_Detached.capacity() * sizeof(vkr_CBulletProxy*) +
         m_Moved.capacity() * sizeof(vkr_CBulletMovedProxy) +
         m_Changes.capacity() * sizeof(vkr_CBulletPairChange) +
         m_ProxyCount * sizeof(vkr_CBulletProxy);
}
