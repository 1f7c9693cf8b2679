// bench/geom.h - the boxes, segments and hit tests every structure is measured with.
//
// Each structure prunes with its own node test but accepts a box only through
// the tests below, on the same floats, so that all of them must report exactly
// the same hits. Both tests are monotone in the box: a box that contains an
// accepted box is accepted too, which the space's widened bound check relies on.
#pragma once

#include <cstdint>
#include <cstring>

#include "velkor/math/mat3.h"
#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"

using vkr_CBenchVec3 = vkr_CUtilVec3<float>;
using vkr_CBenchQuat = vkr_CUtilQuat<float>;

/// An axis-aligned box given by its corners.
struct vkr_CBenchAabb {
  vkr_CBenchVec3 m_Min;
  vkr_CBenchVec3 m_Max;
};

/// The segment from m_Org to m_End. The slab test works in double precision
/// on m_Dir = m_End - m_Org, which is exact there, so that it agrees with
/// peers that test more exactly than single precision does.
struct vkr_CBenchSeg {
  vkr_CBenchVec3 m_Org;
  vkr_CBenchVec3 m_End;
  vkr_CUtilVec3<double> m_Dir;
  vkr_CUtilVec3<double> m_Inv;
};

/// Half extent per world axis of an oriented box, computed as the space does:
/// |R| * |Ext| with R = GetRotMat(Rot), not normalised.
inline vkr_CBenchVec3 vkr_BenchCalcWorldExt(const vkr_CBenchQuat& Rot, const vkr_CBenchVec3& Ext) {
  return CompAbs(GetRotMat(Rot)) * CompAbs(Ext);
}

/// Closed-interval overlap on every axis.
inline bool vkr_BenchOverlaps(const vkr_CBenchAabb& Query, const vkr_CBenchVec3& Min,
                              const vkr_CBenchVec3& Max) {
  return Query.m_Min.x <= Max.x && Min.x <= Query.m_Max.x && Query.m_Min.y <= Max.y &&
         Min.y <= Query.m_Max.y && Query.m_Min.z <= Max.z && Min.z <= Query.m_Max.z;
}

/// Slab test: true when some point of the segment lies in the closed box.
inline bool vkr_BenchSegHits(const vkr_CBenchSeg& Seg, const vkr_CBenchVec3& Min,
                             const vkr_CBenchVec3& Max) {
  constexpr float vkr_CBenchVec3::*kAxes[3] = {&vkr_CBenchVec3::x, &vkr_CBenchVec3::y,
                                               &vkr_CBenchVec3::z};
  constexpr double vkr_CUtilVec3<double>::*kWideAxes[3] = {
      &vkr_CUtilVec3<double>::x, &vkr_CUtilVec3<double>::y, &vkr_CUtilVec3<double>::z};
  double Enter = 0.0, Leave = 1.0;
  for (int i = 0; i < 3; ++i) {
    const float vkr_CBenchVec3::*a = kAxes[i];
    const double Org = Seg.m_Org.*a;
    // A zero direction gives 0 * inf below; the segment then lies in one plane.
    if (Seg.m_Dir.*kWideAxes[i] == 0.0) {
      if (Org < Min.*a || Org > Max.*a) return false;
      continue;
    }
    const double Inv = Seg.m_Inv.*kWideAxes[i];
    double Near = (Min.*a - Org) * Inv;
    double Far = (Max.*a - Org) * Inv;
    if (Near > Far) {
      const double Swap = Near;
      Near = Far;
      Far = Swap;
    }
    if (Near > Enter) Enter = Near;
    if (Far < Leave) Leave = Far;
    if (Enter > Leave) return false;
  }
  return true;
}

/// What one query found: the number of hits and an order-free hash of their boxes.
struct vkr_CBenchHits {
  std::uint32_t m_Count = 0;
  std::uint64_t m_Hash = 0;

  void Add(const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) {
    ++m_Count;
    m_Hash += Mix(Bits(Min.x) ^ (Bits(Max.y) << 32)) ^ Mix(Bits(Min.y) ^ (Bits(Max.z) << 32)) ^
              Mix(Bits(Min.z) ^ (Bits(Max.x) << 32));
  }

  bool operator==(const vkr_CBenchHits& Other) const {
    return m_Count == Other.m_Count && m_Hash == Other.m_Hash;
  }
  bool operator!=(const vkr_CBenchHits& Other) const { return !(*this == Other); }

 private:
  static std::uint64_t Bits(float Value) {
    std::uint32_t Word;
    std::memcpy(&Word, &Value, sizeof Word);
    return Word;
  }
  static std::uint64_t Mix(std::uint64_t Z) {
    Z = (Z ^ (Z >> 31)) * 0x7FB5D329728EA185ull;
    return Z ^ (Z >> 27);
  }
};
