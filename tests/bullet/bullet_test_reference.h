// bullet_test_reference.h - what the Bullet broad phase's tests share: the
// pair rule computed by brute force over every body (Reference), the broad
// phase driven by body numbers (Driven), and random boxes.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "velkor/bullet/broadphase.h"

namespace vkr_bullet_test {

using PairSet = std::set<std::pair<int, int>>;

struct Box {
  btVector3 m_Min, m_Max;
};

inline bool Overlap(const Box& A, const Box& B) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (A.m_Min[Axis] > B.m_Max[Axis] || B.m_Min[Axis] > A.m_Max[Axis]) return false;
  }
  return true;
}

inline bool Contains(const Box& Outer, const Box& Inner) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (Inner.m_Min[Axis] < Outer.m_Min[Axis] || Inner.m_Max[Axis] > Outer.m_Max[Axis])
      return false;
  }
  return true;
}

inline bool IsValid(const Box& B) {
  for (int Axis = 0; Axis < 3; ++Axis) {
    if (!std::isfinite(B.m_Min[Axis]) || !std::isfinite(B.m_Max[Axis])) return false;
    if (B.m_Min[Axis] > B.m_Max[Axis]) return false;
  }
  return true;
}

// One body as the reference sees it: its box, its fat box (its first box
// after creation or after an invalid one; later the box widened by the
// margin whenever the box leaves it) and its filter bits.
struct RefBody {
  Box m_Box;
  Box m_Fat;
  bool m_Placed = false;
  int m_Group = 1, m_Mask = -1;
};

// The broad phase's pair rule, computed by brute force over all bodies.
class Reference {
 public:
  Reference(float Margin, bool Exact) : m_Margin(Margin), m_Exact(Exact) {}

  void Move(int Body, const Box& B) {
    if (static_cast<std::size_t>(Body) >= m_Bodies.size()) m_Bodies.resize(Body + 1);
    RefBody& R = m_Bodies[Body];
    R.m_Box = B;
    if (!IsValid(B)) {
      R.m_Placed = false;
      return;
    }
    if (!R.m_Placed) {
      R.m_Fat = B;  // placed anew: no margin
    } else if (!Contains(R.m_Fat, B)) {
      const btVector3 Widen(m_Margin, m_Margin, m_Margin);
      R.m_Fat = {B.m_Min - Widen, B.m_Max + Widen};
    }
    R.m_Placed = true;
  }
  void SetFilter(int Body, int Group, int Mask) {
    if (static_cast<std::size_t>(Body) >= m_Bodies.size()) m_Bodies.resize(Body + 1);
    m_Bodies[Body].m_Group = Group;
    m_Bodies[Body].m_Mask = Mask;
  }
  void Remove(int Body) { m_Bodies[Body].m_Placed = false; }

  PairSet FindPairs() const {
    PairSet Pairs;
    for (std::size_t I = 0; I < m_Bodies.size(); ++I) {
      for (std::size_t J = I + 1; J < m_Bodies.size(); ++J) {
        const RefBody &A = m_Bodies[I], &B = m_Bodies[J];
        if (!A.m_Placed || !B.m_Placed) continue;
        if (!(A.m_Group & B.m_Mask) || !(B.m_Group & A.m_Mask)) continue;
        if (m_Exact ? Overlap(A.m_Box, B.m_Box) : Overlap(A.m_Fat, B.m_Fat))
          Pairs.emplace(static_cast<int>(I), static_cast<int>(J));
      }
    }
    return Pairs;
  }

 private:
  float m_Margin;
  bool m_Exact;
  std::vector<RefBody> m_Bodies;
};

// The broad phase with its proxies by body number, as the pairs name them.
class Driven {
 public:
  explicit Driven(const vkr_CBulletBroadphaseConfig& Config) : m_Broadphase(Config) {}
  ~Driven() {
    for (btBroadphaseProxy* Proxy : m_Proxies) m_Broadphase.destroyProxy(Proxy, nullptr);
  }

  void Create(int Body, const Box& B, int Group = 1, int Mask = -1) {
    if (static_cast<std::size_t>(Body) >= m_Proxies.size()) m_Proxies.resize(Body + 1, nullptr);
    m_Proxies[Body] = m_Broadphase.createProxy(B.m_Min, B.m_Max, BOX_SHAPE_PROXYTYPE, BodyTag(Body),
                                               Group, Mask, nullptr);
  }
  void Move(int Body, const Box& B) {
    m_Broadphase.setAabb(m_Proxies[Body], B.m_Min, B.m_Max, nullptr);
  }
  void Destroy(int Body) {
    m_Broadphase.destroyProxy(m_Proxies[Body], nullptr);
    m_Proxies[Body] = nullptr;
  }
  /// The cache's pairs after calculateOverlappingPairs, in the cache's order.
  std::vector<std::pair<int, int>> Step() {
    m_Broadphase.calculateOverlappingPairs(nullptr);
    std::vector<std::pair<int, int>> Pairs;
    const btBroadphasePairArray& Array =
        m_Broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int I = 0; I < Array.size(); ++I) {
      const int A = BodyOf(Array[I].m_pProxy0), B = BodyOf(Array[I].m_pProxy1);
      Pairs.emplace_back(std::min(A, B), std::max(A, B));
    }
    return Pairs;
  }
  vkr_CBulletBroadphase& Get() { return m_Broadphase; }
  btBroadphaseProxy* GetProxy(int Body) const { return m_Proxies[Body]; }

  static void* BodyTag(int Body) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(Body + 1));
  }
  static int BodyOf(const btBroadphaseProxy* Proxy) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(Proxy->m_clientObject)) - 1;
  }

 private:
  vkr_CBulletBroadphase m_Broadphase;
  std::vector<btBroadphaseProxy*> m_Proxies;
};

inline PairSet AsSet(const std::vector<std::pair<int, int>>& Pairs) {
  return PairSet(Pairs.begin(), Pairs.end());
}

inline Box RandomBox(std::mt19937& Rng, float Reach, float MaxHalf) {
  std::uniform_real_distribution<float> Pos(-Reach, Reach), Half(0.0f, MaxHalf);
  const btVector3 Cen(Pos(Rng), Pos(Rng), Pos(Rng));
  const btVector3 Ext(Half(Rng), Half(Rng), Half(Rng));
  return {Cen - Ext, Cen + Ext};
}

}  // namespace vkr_bullet_test
