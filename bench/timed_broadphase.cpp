/*
 * Wraps another Bullet broadphase and forwards calls to it while adding up their time. Creating
 * and destroying proxies goes into one total; moving boxes and computing pairs go into another,
 * together with the allocations made meanwhile. The cost of reading the clock is measured once at
 * construction and taken off each interval. The last box given for each collision object is also
 * kept, by its world array index.
 */
#include "timed_broadphase.h"

#include <algorithm>

namespace {

// Averages the gap between two successive clock reads with no work in between, which is what
// timing itself adds to an interval.
double CalibrateClock() {
  using Clock = std::chrono::steady_clock;
  constexpr int kReads = 200000;
  double Sum = 0;
  for (int I = 0; I < kReads; ++I) {
    const Clock::time_point A = Clock::now();
    Sum += std::chrono::duration<double, std::nano>(Clock::now() - A).count();
  }
  return Sum / kReads;
}

}  // namespace

vkr_CBenchTimedBroadphase::vkr_CBenchTimedBroadphase(btBroadphaseInterface& Inner)
    : m_Inner(Inner), m_ClockNs(CalibrateClock()) {}

double vkr_CBenchTimedBroadphase::Since(Clock::time_point Start) const {
  const double Ns = std::chrono::duration<double, std::nano>(Clock::now() - Start).count();
  // An interval shorter than the average clock cost would come out negative, for example 15 - 20
  // ns, so it counts as 0.
  return std::max(0.0, Ns - m_ClockNs);
}

void vkr_CBenchTimedBroadphase::Remember(const btBroadphaseProxy* Proxy, const btVector3& AabbMin,
                                         const btVector3& AabbMax) {
  const auto* Object = static_cast<const btCollisionObject*>(Proxy->m_clientObject);
  // A proxy without a client object has no index to store its box under.
  if (!Object) return;
  const auto Index = static_cast<std::size_t>(Object->getWorldArrayIndex());
  // Both arrays are always resized together, so testing one size covers both.
  if (m_Mins.size() <= Index) {
    m_Mins.resize(Index + 1);
    m_Maxs.resize(Index + 1);
  }
  m_Mins[Index] = AabbMin;
  m_Maxs[Index] = AabbMax;
}

btBroadphaseProxy* vkr_CBenchTimedBroadphase::createProxy(const btVector3& AabbMin,
                                                          const btVector3& AabbMax, int ShapeType,
                                                          void* UserPtr, int Group, int Mask,
                                                          btDispatcher* Dispatcher) {
  const Clock::time_point Start = Clock::now();
  btBroadphaseProxy* Proxy =
      m_Inner.createProxy(AabbMin, AabbMax, ShapeType, UserPtr, Group, Mask, Dispatcher);
  m_ProxyNs += Since(Start);
  // Runs after the time was taken, so this bookkeeping is not charged to the inner broadphase.
  if (Proxy) Remember(Proxy, AabbMin, AabbMax);
  return Proxy;
}

void vkr_CBenchTimedBroadphase::destroyProxy(btBroadphaseProxy* Proxy, btDispatcher* Dispatcher) {
  const Clock::time_point Start = Clock::now();
  m_Inner.destroyProxy(Proxy, Dispatcher);
  m_ProxyNs += Since(Start);
}

void vkr_CBenchTimedBroadphase::setAabb(btBroadphaseProxy* Proxy, const btVector3& AabbMin,
                                        const btVector3& AabbMax, btDispatcher* Dispatcher) {
  // The counters are read before the clock starts and again after it stops, which keeps their cost
  // out of the time. Remember comes last, so growth of its arrays shows in neither the time nor
  // the allocation counts.
  const std::int64_t Allocs = vkr_BenchAllocCalls(), BulletAllocs = vkr_BenchBulletAllocCalls();
  const Clock::time_point Start = Clock::now();
  m_Inner.setAabb(Proxy, AabbMin, AabbMax, Dispatcher);
  m_StepNs += Since(Start);
  m_StepAllocs += vkr_BenchAllocCalls() - Allocs;
  m_StepBulletAllocs += vkr_BenchBulletAllocCalls() - BulletAllocs;
  Remember(Proxy, AabbMin, AabbMax);
}

// Adds to the same totals as setAabb, so a step's figures cover both placing the boxes and finding
// their pairs.
void vkr_CBenchTimedBroadphase::calculateOverlappingPairs(btDispatcher* Dispatcher) {
  const std::int64_t Allocs = vkr_BenchAllocCalls(), BulletAllocs = vkr_BenchBulletAllocCalls();
  const Clock::time_point Start = Clock::now();
  m_Inner.calculateOverlappingPairs(Dispatcher);
  m_StepNs += Since(Start);
  m_StepAllocs += vkr_BenchAllocCalls() - Allocs;
  m_StepBulletAllocs += vkr_BenchBulletAllocCalls() - BulletAllocs;
}
