// velkor/math/mat3.h - 3x3 matrix value type.
//
// Nine elements in row order; a matrix multiplies a column vector from the
// left, each product component summed left to right.
#pragma once

#include "velkor/math/vec3.h"

template <class T>
struct vkr_CUtilMat3 {
  T m00, m01, m02, m10, m11, m12, m20, m21, m22;

  vkr_CUtilMat3() = default;
  constexpr vkr_CUtilMat3(T a00, T a01, T a02, T a10, T a11, T a12, T a20, T a21, T a22)
      : m00(a00), m01(a01), m02(a02), m10(a10), m11(a11), m12(a12), m20(a20), m21(a21), m22(a22) {}

  /// Component r is (m(r,0) * v.x + m(r,1) * v.y) + m(r,2) * v.z.
  vkr_CUtilVec3<T> operator*(const vkr_CUtilVec3<T>& v) const {
    return {m00 * v.x + m01 * v.y + m02 * v.z, m10 * v.x + m11 * v.y + m12 * v.z,
            m20 * v.x + m21 * v.y + m22 * v.z};
  }
};

template <class T>
inline vkr_CUtilMat3<T> CompAbs(const vkr_CUtilMat3<T>& M) {
  return {std::fabs(M.m00), std::fabs(M.m01), std::fabs(M.m02), std::fabs(M.m10), std::fabs(M.m11),
          std::fabs(M.m12), std::fabs(M.m20), std::fabs(M.m21), std::fabs(M.m22)};
}
