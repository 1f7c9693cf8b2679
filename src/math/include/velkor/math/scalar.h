// velkor/math/scalar.h - the scalar rules the vector types are built on.
//
// Max and the in-place minimum and maximum replace a value only on a strict
// comparison: on equal values (0.0 against -0.0 included) and whenever a NaN
// takes part they keep the value their rule names. The tree's results depend
// on these exact rules, so they are spelled out rather than taken from
// std::max or fmin, whose tie and NaN behaviour differ.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/// a when a > b, otherwise b.
template <class T>
inline T vkr_UtilMax(T a, T b) {
  return a > b ? a : b;
}

/// a becomes b when a > b.
template <class T>
inline void vkr_UtilSetMin(T& a, T b) {
  if (a > b) a = b;
}

/// a becomes b when a < b.
template <class T>
inline void vkr_UtilSetMax(T& a, T b) {
  if (a < b) a = b;
}

/// False exactly for infinities and NaNs: all eight exponent bits set.
inline bool vkr_UtilIsFinite(float a) {
  std::uint32_t Bits;
  std::memcpy(&Bits, &a, sizeof Bits);
  return (Bits & 0x7F800000u) != 0x7F800000u;
}
