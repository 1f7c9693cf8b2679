// The allowance that the cell checks give two centre coordinates: twice the
// gap from the larger magnitude to the next float above it. Computed from
// the bits (the next float above a non-negative one is its bit pattern plus
// one), equal bit for bit to what the library's nextafter and fmax give
// for every pair of non-NaN floats, infinity included, without their calls.
// (Where a coordinate is NaN, the library's fmax may give NaN for a
// signalling one; every test adds the allowance to a difference of the two
// coordinates, which is NaN then, so the tests fail either way.)
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline float vkr_EngMiscCalcLastBits(float a, float b) {
  const float A = std::fabs(a), B = std::fabs(b);
  const float Mag = B != B || A > B ? A : B;  // fmax: a NaN gives way to the other value
  // Above infinity or a NaN the bits give a NaN (or -0 after the largest
  // NaN), and the difference is NaN, as the library's is.
  std::uint32_t Bits;
  std::memcpy(&Bits, &Mag, 4);
  ++Bits;
  float Next;
  std::memcpy(&Next, &Bits, 4);
  return 2.0f * (Next - Mag);
}
