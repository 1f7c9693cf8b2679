/*
 * Computes pair sets by a sort and sweep along x, and keeps the fat boxes that one of the
 * reference sets is built from. The two parts meet through plain min and max arrays indexed by
 * body: the sweep takes exact boxes or the fat ones alike.
 */
#include "pair_rules.h"

#include <algorithm>
#include <numeric>

namespace {

bool Overlap(const btVector3& MinA, const btVector3& MaxA, const btVector3& MinB,
             const btVector3& MaxB) {
  return MinA.x() <= MaxB.x() && MaxA.x() >= MinB.x() && MinA.y() <= MaxB.y() &&
         MaxA.y() >= MinB.y() && MinA.z() <= MaxB.z() && MaxA.z() >= MinB.z();
}

bool Contains(const btVector3& OuterMin, const btVector3& OuterMax, const btVector3& Min,
              const btVector3& Max) {
  return OuterMin.x() <= Min.x() && OuterMin.y() <= Min.y() && OuterMin.z() <= Min.z() &&
         OuterMax.x() >= Max.x() && OuterMax.y() >= Max.y() && OuterMax.z() >= Max.z();
}

}  // namespace

void vkr_BenchFindPairs(vkr_CBenchPairList& Pairs, const std::vector<btVector3>& Mins,
                        const std::vector<btVector3>& Maxs, const std::vector<int>& Groups,
                        const std::vector<int>& Masks) {
  Pairs.clear();
  std::vector<int> Order(Mins.size());
  std::iota(Order.begin(), Order.end(), 0);
  // Sorted by lower x, the inner loop can stop at the first box that starts past A's upper x. For
  // A from 0 to 2 and later starts at 1, 2 and 3, it tests two and stops at 3.
  std::sort(Order.begin(), Order.end(), [&](int A, int B) { return Mins[A].x() < Mins[B].x(); });
  for (std::size_t I = 0; I < Order.size(); ++I) {
    const int A = Order[I];
    for (std::size_t J = I + 1; J < Order.size() && Mins[Order[J]].x() <= Maxs[A].x(); ++J) {
      const int B = Order[J];
      if (!Overlap(Mins[A], Maxs[A], Mins[B], Maxs[B])) continue;
      // Each body's mask must admit the other's group; one side alone is not enough.
      if (!(Groups[A] & Masks[B]) || !(Groups[B] & Masks[A])) continue;
      Pairs.emplace_back(std::min(A, B), std::max(A, B));
    }
  }
  std::sort(Pairs.begin(), Pairs.end());
}

// Needs one box per body, in the order given to the constructor.
void vkr_CBenchFatBoxes::Move(const std::vector<btVector3>& Mins,
                              const std::vector<btVector3>& Maxs) {
  const btVector3 Widen(m_Margin, m_Margin, m_Margin);
  for (std::size_t I = 0; I < Mins.size(); ++I) {
    if (Contains(m_Mins[I], m_Maxs[I], Mins[I], Maxs[I])) continue;
    // With margin 0.1 and a fat box from 0 to 1 on each axis, a new box from 5 to 6 stays 5 to 6
    // under the btDbvtBroadphase rule and becomes 4.9 to 6.1 otherwise.
    const bool Teleport = m_AsDbvt && !Overlap(m_Mins[I], m_Maxs[I], Mins[I], Maxs[I]);
    m_Mins[I] = Teleport ? Mins[I] : Mins[I] - Widen;
    m_Maxs[I] = Teleport ? Maxs[I] : Maxs[I] + Widen;
  }
}
