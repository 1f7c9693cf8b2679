// velkor/math/vec3.h - three-component vector value type.
//
// A plain structure of x, y, z with no other data. All comparisons are exact
// float comparisons without tolerance: == is false whenever a NaN takes part
// (also against itself) and true for 0.0 against -0.0; the componentwise
// orderings are false as soon as one component comparison fails.
#pragma once

#include "velkor/math/scalar.h"

template <class T>
struct vkr_CUtilVec3 {
  T x, y, z;

  /// Components left unset.
  vkr_CUtilVec3() = default;
  /// (s, s, s).
  explicit constexpr vkr_CUtilVec3(T s) : x(s), y(s), z(s) {}
  constexpr vkr_CUtilVec3(T InX, T InY, T InZ) : x(InX), y(InY), z(InZ) {}

  vkr_CUtilVec3 operator+(const vkr_CUtilVec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  vkr_CUtilVec3 operator-(const vkr_CUtilVec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  /// Scaling with the vector on the left: (s * x, s * y, s * z).
  vkr_CUtilVec3 operator*(T s) const { return {s * x, s * y, s * z}; }
  bool operator==(const vkr_CUtilVec3& b) const { return x == b.x && y == b.y && z == b.z; }
  bool operator!=(const vkr_CUtilVec3& b) const { return !(*this == b); }
};

template <class T>
inline bool IsCompLessEqual(const vkr_CUtilVec3<T>& a, const vkr_CUtilVec3<T>& b) {
  return a.x <= b.x && a.y <= b.y && a.z <= b.z;
}

template <class T>
inline bool IsCompGreaterEqual(const vkr_CUtilVec3<T>& a, const vkr_CUtilVec3<T>& b) {
  return a.x >= b.x && a.y >= b.y && a.z >= b.z;
}

template <class T>
inline vkr_CUtilVec3<T> CompAbs(const vkr_CUtilVec3<T>& a) {
  return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)};
}

template <class T>
inline T GetMaxComp(const vkr_CUtilVec3<T>& a) {
  return vkr_UtilMax(vkr_UtilMax(a.x, a.y), a.z);
}

template <class T>
inline T GetMaxAbsComp(const vkr_CUtilVec3<T>& a) {
  return vkr_UtilMax(vkr_UtilMax(std::fabs(a.x), std::fabs(a.y)), std::fabs(a.z));
}

template <class T>
inline vkr_CUtilVec3<T> CompMax(const vkr_CUtilVec3<T>& a, const vkr_CUtilVec3<T>& b) {
  return {vkr_UtilMax(a.x, b.x), vkr_UtilMax(a.y, b.y), vkr_UtilMax(a.z, b.z)};
}

template <class T>
inline vkr_CUtilVec3<T>& CompSetMin(vkr_CUtilVec3<T>& a, const vkr_CUtilVec3<T>& b) {
  vkr_UtilSetMin(a.x, b.x);
  vkr_UtilSetMin(a.y, b.y);
  vkr_UtilSetMin(a.z, b.z);
  return a;
}

template <class T>
inline vkr_CUtilVec3<T>& CompSetMax(vkr_CUtilVec3<T>& a, const vkr_CUtilVec3<T>& b) {
  vkr_UtilSetMax(a.x, b.x);
  vkr_UtilSetMax(a.y, b.y);
  vkr_UtilSetMax(a.z, b.z);
  return a;
}

inline bool IsFinite(const vkr_CUtilVec3<float>& a) {
  return vkr_UtilIsFinite(a.x) && vkr_UtilIsFinite(a.y) && vkr_UtilIsFinite(a.z);
}
