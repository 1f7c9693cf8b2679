// velkor/sys/float.h - exact decomposition and composition of floats.
#pragma once

#include <cmath>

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
