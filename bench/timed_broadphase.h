// bench/timed_broadphase.h - a broad phase that forwards every call to
// another and times the calls a world makes of it each step.
//
// The world's step calls setAabb for its bodies and calculateOverlappingPairs
// once; the time inside those calls is the broad phase's share of the step,
// measured the same way for every broad phase wrapped. The clock's own cost
// (calibrated once, per timed call) is taken off. createProxy and destroyProxy
// are timed apart, as the cost of building and clearing the scene.
//
// While the world steps, the wrapper also counts the allocations made inside
// the timed calls (every source alloc_count.h counts) and keeps the last box
// given for each body, by the body's index in its world.
#pragma once

#include <btBulletCollisionCommon.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "alloc_count.h"

class vkr_CBenchTimedBroadphase final : public btBroadphaseInterface {
 public:
  explicit vkr_CBenchTimedBroadphase(btBroadphaseInterface& Inner);

  btBroadphaseProxy* createProxy(const btVector3& AabbMin, const btVector3& AabbMax, int ShapeType,
                                 void* UserPtr, int Group, int Mask,
                                 btDispatcher* Dispatcher) override;
  void destroyProxy(btBroadphaseProxy* Proxy, btDispatcher* Dispatcher) override;
  void setAabb(btBroadphaseProxy* Proxy, const btVector3& AabbMin, const btVector3& AabbMax,
               btDispatcher* Dispatcher) override;
  void getAabb(btBroadphaseProxy* Proxy, btVector3& AabbMin, btVector3& AabbMax) const override {
    m_Inner.getAabb(Proxy, AabbMin, AabbMax);
  }
  void rayTest(const btVector3& From, const btVector3& To, btBroadphaseRayCallback& Callback,
               const btVector3& AabbMin, const btVector3& AabbMax) override {
    m_Inner.rayTest(From, To, Callback, AabbMin, AabbMax);
  }
  void aabbTest(const btVector3& AabbMin, const btVector3& AabbMax,
                btBroadphaseAabbCallback& Callback) override {
    m_Inner.aabbTest(AabbMin, AabbMax, Callback);
  }
  void calculateOverlappingPairs(btDispatcher* Dispatcher) override;
  btOverlappingPairCache* getOverlappingPairCache() override {
    return m_Inner.getOverlappingPairCache();
  }
  const btOverlappingPairCache* getOverlappingPairCache() const override {
    return m_Inner.getOverlappingPairCache();
  }
  void getBroadphaseAabb(btVector3& AabbMin, btVector3& AabbMax) const override {
    m_Inner.getBroadphaseAabb(AabbMin, AabbMax);
  }
  void resetPool(btDispatcher* Dispatcher) override { m_Inner.resetPool(Dispatcher); }
  void printStats() override { m_Inner.printStats(); }

  /// Starts the counts of a new step.
  void StartStep() {
    m_StepNs = 0;
    m_StepAllocs = 0;
    m_StepBulletAllocs = 0;
  }
  /// Nanoseconds inside setAabb and calculateOverlappingPairs since StartStep.
  double GetStepNs() const { return m_StepNs; }
  /// Allocations inside those calls since StartStep.
  std::int64_t GetStepAllocs() const { return m_StepAllocs; }
  /// Of those, the ones through Bullet's aligned allocator (its pair cache's).
  std::int64_t GetStepBulletAllocs() const { return m_StepBulletAllocs; }
  /// Nanoseconds inside createProxy and destroyProxy in all.
  double GetProxyNs() const { return m_ProxyNs; }
  /// The last box given for each body, by its world index.
  const std::vector<btVector3>& GetMins() const { return m_Mins; }
  const std::vector<btVector3>& GetMaxs() const { return m_Maxs; }

 private:
  using Clock = std::chrono::steady_clock;
  double Since(Clock::time_point Start) const;
  void Remember(const btBroadphaseProxy* Proxy, const btVector3& AabbMin, const btVector3& AabbMax);

  btBroadphaseInterface& m_Inner;
  double m_ClockNs;  ///< the cost of one pair of clock readings
  double m_StepNs = 0;
  double m_ProxyNs = 0;
  std::int64_t m_StepAllocs = 0;
  std::int64_t m_StepBulletAllocs = 0;
  std::vector<btVector3> m_Mins;
  std::vector<btVector3> m_Maxs;
};
