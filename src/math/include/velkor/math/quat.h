// velkor/math/quat.h - quaternion value type.
//
// Vector part x, y, z first, scalar part w last; (0, 0, 0, 1) is the
// identity. GetRotMat does not normalise: a quaternion of squared norm n
// yields its rotation matrix scaled by n, and the zero quaternion the zero
// matrix.
#pragma once

#include "velkor/math/mat3.h"

template <class T>
struct vkr_CUtilQuat {
  T x, y, z, w;

  /// Components left unset.
  vkr_CUtilQuat() = default;
  /// (0, 0, 0, s).
  explicit constexpr vkr_CUtilQuat(T s) : x(0), y(0), z(0), w(s) {}
  constexpr vkr_CUtilQuat(T InX, T InY, T InZ, T InW) : x(InX), y(InY), z(InZ), w(InW) {}
};

inline bool IsFinite(const vkr_CUtilQuat<float>& q) {
  return vkr_UtilIsFinite(q.x) && vkr_UtilIsFinite(q.y) && vkr_UtilIsFinite(q.z) &&
         vkr_UtilIsFinite(q.w);
}

/// The rotation matrix of q times q's squared norm. The diagonal is built
/// from the four squares, summed left to right, so nothing is normalised.
template <class T>
inline vkr_CUtilMat3<T> GetRotMat(const vkr_CUtilQuat<T>& q) {
  const T xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
  const T Two = 2;
  const T wx = Two * q.w * q.x, wy = Two * q.w * q.y, wz = Two * q.w * q.z;
  const T xy = Two * q.x * q.y, yz = Two * q.y * q.z, zx = Two * q.z * q.x;
  return {ww + xx - yy - zz, xy - wz, zx + wy, xy + wz,          ww + yy - zz - xx,
          yz - wx,           zx - wy, yz + wx, ww + zz - xx - yy};
}
