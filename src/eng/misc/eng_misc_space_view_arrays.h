// What the view's build and its walks share: growing its arrays through the
// allocation hooks, and the margin of the test that finds most clear bounds.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

#include "eng_misc_space_reach.h"
#include "velkor/sys/alloc.h"

// Whether the processor compares eight floats at once (AVX2).
bool vkr_EngMiscViewHasAvx2();

// Grows an array of trivially copyable records to hold at least Need,
// keeping its first Used; doubling keeps a first build linear, and a rebuild
// that needs no more than before allocates nothing.
template <class T>
bool vkr_EngMiscViewGrowArray(T*& Array, std::size_t& Cap, std::size_t Used, std::size_t Need) {
  if (Need <= Cap) return true;
  std::size_t NewCap = Cap * 2 > Need ? Cap * 2 : Need;
  if (NewCap < 64) NewCap = 64;
  T* Grown = static_cast<T*>(vkr_SysNewInfoFunc(NewCap * sizeof(T), __FILE__, __LINE__));
  if (!Grown) return false;
  if (Used) std::memcpy(static_cast<void*>(Grown), Array, Used * sizeof(T));
  vkr_SysDeleteFunc(Array);
  Array = Grown;
  Cap = NewCap;
  return true;
}

// Most bounds a walk compares lie well apart from the reach. The margin of
// bounds Around is on each axis at least that of any bounds inside them (each
// of its terms grows with the bounds, and so does its float rounding), so
// bounds inside Around that stay apart from the reach by twice that margin,
// Pad, are clear by the reach's own comparison; only the others need it.
inline void vkr_EngMiscViewCalcNearPad(float (&Pad)[3], const vkr_CUtilVec3<float>& AroundMin,
                                       const vkr_CUtilVec3<float>& AroundMax) {
  const float Lo[3] = {AroundMin.x, AroundMin.y, AroundMin.z};
  const float Hi[3] = {AroundMax.x, AroundMax.y, AroundMax.z};
  float Edge = 0.0f;
  for (int i = 0; i < 3; ++i) Edge = std::fmax(Edge, Hi[i] - Lo[i]);
  const float Common = vkr_EngMiscReachFloor + vkr_EngMiscReachEdge * Edge;
  for (int i = 0; i < 3; ++i) {
    const float Mag = std::fmax(std::fabs(Lo[i]), std::fabs(Hi[i]));
    Pad[i] = 2.0f * (Mag * vkr_EngMiscReachCoord + Common);
  }
}
