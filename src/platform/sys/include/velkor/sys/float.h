// velkor/sys/float.h - exact decomposition and composition of floats.
//
// The cell geometry calls both functions on every insertion and move, so the
// float forms work on the bits for normal numbers instead of calling the C
// library; zeros, subnormals, infinities, NaNs and results outside the normal
// range take the library's path. Either way the results are bit for bit those
// of std::frexp and std::ldexp, NaNs with the sign and payload the library
// gives them, and frexp's exponent of an infinity or a NaN the library's.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/// Splits Value into Mant * 2^Exp with 0.5 <= |Mant| < 1 (both zero for zero).
template <class T>
inline void vkr_SysFrexp(T Value, T& Mant, int& Exp) {
  Mant = std::frexp(Value, &Exp);
}

/// Returns Value * 2^Exp, exact while the result is a normal number.
template <class T>
inline T vkr_SysLdexp(T Value, int Exp) {
  return std::ldexp(Value, Exp);
}

namespace vkr_SysFloatBits {

constexpr std::uint32_t kExpMask = 0x7F800000u;
constexpr int kExpShift = 23;
constexpr int kExpMaxNormal = 254;  // biased; 255 encodes infinities and NaNs

inline std::uint32_t ToBits(float Value) {
  std::uint32_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  return Bits;
}

inline float FromBits(std::uint32_t Bits) {
  float Value;
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

inline int GetBiasedExp(std::uint32_t Bits) {
  return static_cast<int>((Bits & kExpMask) >> kExpShift);
}

inline std::uint32_t SetBiasedExp(std::uint32_t Bits, int BiasedExp) {
  return (Bits & ~kExpMask) | (static_cast<std::uint32_t>(BiasedExp) << kExpShift);
}

}  // namespace vkr_SysFloatBits

// A normal float is 1.m * 2^(e - 127); its mantissa in [0.5, 1) takes the
// biased exponent 126 and the exponent becomes e - 126.
template <>
inline void vkr_SysFrexp<float>(float Value, float& Mant, int& Exp) {
  using namespace vkr_SysFloatBits;
  const std::uint32_t Bits = ToBits(Value);
  const int BiasedExp = GetBiasedExp(Bits);
  if (BiasedExp == 0 || BiasedExp > kExpMaxNormal) {
    Mant = std::frexp(Value, &Exp);
    return;
  }
  Exp = BiasedExp - 126;
  Mant = FromBits(SetBiasedExp(Bits, 126));
}

// Scaling a normal float by a power of two into the normal range only moves
// its exponent; the range test comes first so that the sum cannot overflow.
template <>
inline float vkr_SysLdexp<float>(float Value, int Exp) {
  using namespace vkr_SysFloatBits;
  const std::uint32_t Bits = ToBits(Value);
  const int BiasedExp = GetBiasedExp(Bits);
  if (BiasedExp != 0 && BiasedExp <= kExpMaxNormal && Exp > -kExpMaxNormal && Exp < kExpMaxNormal) {
    const int Result = BiasedExp + Exp;
    if (Result >= 1 && Result <= kExpMaxNormal) return FromBits(SetBiasedExp(Bits, Result));
  }
  return std::ldexp(Value, Exp);
}
