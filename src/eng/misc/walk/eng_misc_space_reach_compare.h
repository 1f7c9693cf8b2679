// The comparison of bounds with a job's reach (vkr_CEngSpaceReach), which
// the reach walks make before they ask the job anything: bounds clear of the
// reach, by more than their margin, are dropped with all below them; bounds
// inside the job's accepted bounds are taken whole; only what straddles the
// reach reaches the job. One SIMD comparison where SSE2 is there, a scalar
// one elsewhere, with the same result.
//
// The bounds compared must be stored Max right after Min, as the nodes and
// entries of the space keep them: the SIMD comparison reads them as two
// overlapping groups of four floats.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_interf/space_bounds.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VKR_ENG_MISC_REACH_SSE2 1
#endif
/// Where bounds lie with respect to a reach.
enum class vkr_EngMiscReachSide { kClear, kStraddles, kInside };

// The margin (vkr_EngSpaceReachCoord, Edge and Floor) is evaluated in float;
// with the rounding of the subtraction, what it drops stays clear by more
// than nine tenths of the exact margin, beyond the three quarters within
// which a job may still accept.

/// A reach's sphere, and whether bounds, widened on each axis by their
/// margin, stay farther from it than its radius. In double, where the float
/// bounds and centre subtract exactly and the margin is far above the
/// rounding.
class vkr_CEngMiscReachSphere {
 public:
  explicit vkr_CEngMiscReachSphere(const vkr_CEngSpaceReach& Reach)
      : m_Has(Reach.m_SphereRadius >= 0.0f),
        m_Centre{Reach.m_SphereCentre.x, Reach.m_SphereCentre.y, Reach.m_SphereCentre.z},
        m_RadiusSq(double(Reach.m_SphereRadius) * Reach.m_SphereRadius * (1.0 + 0x1p-40)) {}

  bool IsClear(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const {
    if (!m_Has) return false;
    const double Lo[3] = {Min.x, Min.y, Min.z};
    const double Hi[3] = {Max.x, Max.y, Max.z};
    double Edge = 0.0;
    for (int i = 0; i < 3; ++i) Edge = Larger(Edge, Hi[i] - Lo[i]);
    const double Common = Edge * vkr_EngSpaceReachEdge + vkr_EngSpaceReachFloor;
    double DistSq = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double Mag = Larger(Lo[i] < 0.0 ? -Lo[i] : Lo[i], Hi[i] < 0.0 ? -Hi[i] : Hi[i]);
      const double Gap = Larger(Lo[i] - m_Centre[i], m_Centre[i] - Hi[i]) -
                         (Mag * vkr_EngSpaceReachCoord + Common);
      if (Gap > 0.0) DistSq += Gap * Gap;
    }
    return DistSq > m_RadiusSq;
  }

 private:
  // The bounds hold no NaN, so a plain comparison does.
  static double Larger(double a, double b) { return a < b ? b : a; }

  bool m_Has;
  double m_Centre[3];
  double m_RadiusSq;
};

/// Whether a reach's job accepts an entry's box without being asked: the box
/// is axis-aligned (rotation (0, 0, 0, +-1)), or of any rotation where the
/// reach says so (m_RotatedByBounds), and its own bounds meet the reach's
/// m_AlignedMin..m_AlignedMax, where it asks for that.
class vkr_CEngMiscReachAligned {
 public:
  explicit vkr_CEngMiscReachAligned(const vkr_CEngSpaceReach& Reach)
      : m_On(Reach.m_AlignedByBounds),
        m_EveryRotation(Reach.m_AlignedByBounds && Reach.m_RotatedByBounds),
        m_Min(Reach.m_AlignedMin),
        m_Max(Reach.m_AlignedMax) {}

  bool IsOn() const { return m_On; }
  /// Whether boxes of every rotation are taken by their bounds.
  bool TakesEveryRotation() const { return m_EveryRotation; }
  bool Takes(const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Min,
             const vkr_CUtilVec3<float>& Max) const {
    return m_On && (m_EveryRotation || IsAligned(Rot)) && Min.x <= m_Max.x && m_Min.x <= Max.x &&
           Min.y <= m_Max.y && m_Min.y <= Max.y && Min.z <= m_Max.z && m_Min.z <= Max.z;
  }
  /// Whether a box of rotation Rot is axis-aligned for this rule.
  static bool IsAligned(const vkr_CUtilQuat<float>& Rot) {
    return Rot.x == 0.0f && Rot.y == 0.0f && Rot.z == 0.0f && (Rot.w == 1.0f || Rot.w == -1.0f);
  }

 private:
  bool m_On;
  bool m_EveryRotation;
  vkr_CUtilVec3<float> m_Min, m_Max;
};

// Most bounds a walk compares lie well apart from the reach. The margin of
// bounds Around is on each axis at least that of any bounds inside them (each
// of its terms grows with the bounds, and so does its float rounding), so
// bounds inside Around that stay apart from the reach by twice that margin,
// Pad, are clear by the reach's own comparison; only the others need it.
inline void vkr_EngMiscReachCalcNearPad(float (&Pad)[3], const vkr_CUtilVec3<float>& AroundMin,
                                        const vkr_CUtilVec3<float>& AroundMax) {
  const float Lo[3] = {AroundMin.x, AroundMin.y, AroundMin.z};
  const float Hi[3] = {AroundMax.x, AroundMax.y, AroundMax.z};
  float Edge = 0.0f;
  for (int i = 0; i < 3; ++i) Edge = std::fmax(Edge, Hi[i] - Lo[i]);
  const float Common = vkr_EngSpaceReachFloor + vkr_EngSpaceReachEdge * Edge;
  for (int i = 0; i < 3; ++i) {
    const float Mag = std::fmax(std::fabs(Lo[i]), std::fabs(Hi[i]));
    Pad[i] = 2.0f * (Mag * vkr_EngSpaceReachCoord + Common);
  }
}

/// The test that finds most clear bounds at the cost of an overlap test
/// (see vkr_EngMiscReachCalcNearPad), for bounds inside the Around it is set
/// with; and the plain overlap with the reach.
class vkr_CEngMiscReachNear {
 public:
  void Set(const vkr_CEngSpaceReach& Reach, const vkr_CUtilVec3<float>& AroundMin,
           const vkr_CUtilVec3<float>& AroundMax) {
    float Pad[3];
    vkr_EngMiscReachCalcNearPad(Pad, AroundMin, AroundMax);
#if defined(VKR_ENG_MISC_REACH_SSE2)
    m_Min = _mm_setr_ps(Reach.m_Min.x, Reach.m_Min.y, Reach.m_Min.z, 0.0f);
    m_Max = _mm_setr_ps(Reach.m_Max.x, Reach.m_Max.y, Reach.m_Max.z, 0.0f);
    m_Pad = _mm_setr_ps(Pad[0], Pad[1], Pad[2], 0.0f);
#else
    m_Min = Reach.m_Min;
    m_Max = Reach.m_Max;
    m_Pad = vkr_CUtilVec3<float>(Pad[0], Pad[1], Pad[2]);
#endif
  }

  /// True when Min..Max, inside Around, are clear of the reach. Max must
  /// follow Min in memory, as the records keep them.
  bool IsFar(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const {
#if defined(VKR_ENG_MISC_REACH_SSE2)
    const __m128 Lo = _mm_loadu_ps(&Min.x);
    const __m128 HiRaw = _mm_loadu_ps(&Max.x - 1);  // Min.z, Max.x, Max.y, Max.z
    const __m128 Hi = _mm_shuffle_ps(HiRaw, HiRaw, _MM_SHUFFLE(0, 3, 2, 1));
    const __m128 Near = _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(Lo, m_Pad), m_Max),
                                   _mm_cmple_ps(m_Min, _mm_add_ps(Hi, m_Pad)));
    return (_mm_movemask_ps(Near) & 7) != 7;
#else
    return !(Min.x - m_Pad.x <= m_Max.x && m_Min.x <= Max.x + m_Pad.x &&
             Min.y - m_Pad.y <= m_Max.y && m_Min.y <= Max.y + m_Pad.y &&
             Min.z - m_Pad.z <= m_Max.z && m_Min.z <= Max.z + m_Pad.z);
#endif
  }

  /// IsFar of the cube of half edge Half about Centre: of Centre - Half and
  /// Centre + Half, each rounded as a float subtraction and addition round.
  /// A float must follow Centre in memory, as in the records.
  bool IsFarCube(const vkr_CUtilVec3<float>& Centre, float Half) const {
#if defined(VKR_ENG_MISC_REACH_SSE2)
    const __m128 C = _mm_loadu_ps(&Centre.x);
    const __m128 H = _mm_set1_ps(Half);
    const __m128 Near = _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(_mm_sub_ps(C, H), m_Pad), m_Max),
                                   _mm_cmple_ps(m_Min, _mm_add_ps(_mm_add_ps(C, H), m_Pad)));
    return (_mm_movemask_ps(Near) & 7) != 7;
#else
    const vkr_CUtilVec3<float> Cube[2] = {Centre - vkr_CUtilVec3<float>(Half),
                                          Centre + vkr_CUtilVec3<float>(Half)};
    return IsFar(Cube[0], Cube[1]);
#endif
  }

  /// Whether Min..Max overlap the reach, faces included.
  bool Overlaps(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const {
#if defined(VKR_ENG_MISC_REACH_SSE2)
    const __m128 Lo = _mm_loadu_ps(&Min.x);
    const __m128 HiRaw = _mm_loadu_ps(&Max.x - 1);
    const __m128 Hi = _mm_shuffle_ps(HiRaw, HiRaw, _MM_SHUFFLE(0, 3, 2, 1));
    const __m128 Meets = _mm_and_ps(_mm_cmple_ps(Lo, m_Max), _mm_cmple_ps(m_Min, Hi));
    return (_mm_movemask_ps(Meets) & 7) == 7;
#else
    return Min.x <= m_Max.x && m_Min.x <= Max.x && Min.y <= m_Max.y && m_Min.y <= Max.y &&
           Min.z <= m_Max.z && m_Min.z <= Max.z;
#endif
  }

 private:
#if defined(VKR_ENG_MISC_REACH_SSE2)
  __m128 m_Min, m_Max;  ///< the reach
  __m128 m_Pad;         ///< twice Around's margin on each axis
#else
  vkr_CUtilVec3<float> m_Min, m_Max;
  vkr_CUtilVec3<float> m_Pad;
#endif
};

/// A reach and its comparison with bounds, one axis after another: the
/// reference, and the test where SSE2 is missing.
class vkr_CEngMiscReachScalar {
 public:
  explicit vkr_CEngMiscReachScalar(const vkr_CEngSpaceReach& Reach)
      : m_Sphere(Reach),
        m_Min{Reach.m_Min.x, Reach.m_Min.y, Reach.m_Min.z},
        m_Max{Reach.m_Max.x, Reach.m_Max.y, Reach.m_Max.z},
        m_AcceptMin{Reach.m_AcceptMin.x, Reach.m_AcceptMin.y, Reach.m_AcceptMin.z},
        m_AcceptMax{Reach.m_AcceptMax.x, Reach.m_AcceptMax.y, Reach.m_AcceptMax.z} {}

  /// Where Min..Max lie. Bounds clear of the reach by no more than their
  /// margin straddle: only the job can tell about them.
  vkr_EngMiscReachSide Classify(const vkr_CUtilVec3<float>& Min,
                                const vkr_CUtilVec3<float>& Max) const {
    const float Lo[3] = {Min.x, Min.y, Min.z};
    const float Hi[3] = {Max.x, Max.y, Max.z};
    float Edge = 0.0f;
    for (int i = 0; i < 3; ++i) Edge = std::fmax(Edge, Hi[i] - Lo[i]);
    const float Common = vkr_EngSpaceReachFloor + vkr_EngSpaceReachEdge * Edge;
    bool Inside = true;
    for (int i = 0; i < 3; ++i) {
      const float Mag = std::fmax(std::fabs(Lo[i]), std::fabs(Hi[i]));
      const float Pad = Mag * vkr_EngSpaceReachCoord + Common;
      if (!(Lo[i] - Pad <= m_Max[i] && m_Min[i] <= Hi[i] + Pad)) {
        return vkr_EngMiscReachSide::kClear;
      }
      Inside = Inside && m_AcceptMin[i] <= Lo[i] && Hi[i] <= m_AcceptMax[i];
    }
    if (Inside) return vkr_EngMiscReachSide::kInside;
    if (m_Sphere.IsClear(Min, Max)) {
      return vkr_EngMiscReachSide::kClear;
    }
    return vkr_EngMiscReachSide::kStraddles;
  }

 private:
  vkr_CEngMiscReachSphere m_Sphere;
  float m_Min[3], m_Max[3];
  float m_AcceptMin[3], m_AcceptMax[3];
};

#if defined(VKR_ENG_MISC_REACH_SSE2)

/// The same comparison on all three axes at once; Max must follow Min in
/// memory, as the records keep them.
class vkr_CEngMiscReachSse2 {
 public:
  explicit vkr_CEngMiscReachSse2(const vkr_CEngSpaceReach& Reach)
      : m_Sphere(Reach),
        m_Min(_mm_setr_ps(Reach.m_Min.x, Reach.m_Min.y, Reach.m_Min.z, 0.0f)),
        m_Max(_mm_setr_ps(Reach.m_Max.x, Reach.m_Max.y, Reach.m_Max.z, 0.0f)),
        m_AcceptMin(
            _mm_setr_ps(Reach.m_AcceptMin.x, Reach.m_AcceptMin.y, Reach.m_AcceptMin.z, 0.0f)),
        m_AcceptMax(
            _mm_setr_ps(Reach.m_AcceptMax.x, Reach.m_AcceptMax.y, Reach.m_AcceptMax.z, 0.0f)) {}

  vkr_EngMiscReachSide Classify(const vkr_CUtilVec3<float>& Min,
                                const vkr_CUtilVec3<float>& Max) const {
    // Lanes x, y, z and a fourth that holds a neighbour and is ignored.
    const __m128 Lo = _mm_loadu_ps(&Min.x);
    const __m128 HiRaw = _mm_loadu_ps(&Max.x - 1);  // Min.z, Max.x, Max.y, Max.z
    const __m128 Hi = _mm_shuffle_ps(HiRaw, HiRaw, _MM_SHUFFLE(0, 3, 2, 1));
    // Bounds that overlap the reach meet it whatever the margin: the common
    // case of a walk, which needs no margin.
    const __m128 Overlaps = _mm_and_ps(_mm_cmple_ps(Lo, m_Max), _mm_cmple_ps(m_Min, Hi));
    if ((_mm_movemask_ps(Overlaps) & 7) == 7) {
      const __m128 Inside =
          _mm_and_ps(_mm_cmple_ps(m_AcceptMin, Lo), _mm_cmple_ps(Hi, m_AcceptMax));
      if ((_mm_movemask_ps(Inside) & 7) == 7) return vkr_EngMiscReachSide::kInside;
      return m_Sphere.IsClear(Min, Max) ? vkr_EngMiscReachSide::kClear
                                        : vkr_EngMiscReachSide::kStraddles;
    }
    const __m128 AbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 Mag = _mm_max_ps(_mm_and_ps(Lo, AbsMask), _mm_and_ps(Hi, AbsMask));
    // The largest edge over x, y and z, never below zero.
    const __m128 Size = _mm_max_ps(_mm_sub_ps(Hi, Lo), _mm_setzero_ps());
    const __m128 SizeY = _mm_shuffle_ps(Size, Size, _MM_SHUFFLE(0, 0, 0, 1));
    const __m128 SizeZ = _mm_shuffle_ps(Size, Size, _MM_SHUFFLE(0, 0, 0, 2));
    const __m128 Edge = _mm_max_ss(_mm_max_ss(Size, SizeY), SizeZ);
    const __m128 Common =
        _mm_add_ps(_mm_set1_ps(vkr_EngSpaceReachFloor),
                   _mm_mul_ps(_mm_set1_ps(vkr_EngSpaceReachEdge), _mm_shuffle_ps(Edge, Edge, 0)));
    const __m128 Pad = _mm_add_ps(_mm_mul_ps(Mag, _mm_set1_ps(vkr_EngSpaceReachCoord)), Common);
    const __m128 Meets = _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(Lo, Pad), m_Max),
                                    _mm_cmple_ps(m_Min, _mm_add_ps(Hi, Pad)));
    if ((_mm_movemask_ps(Meets) & 7) != 7) return vkr_EngMiscReachSide::kClear;
    return m_Sphere.IsClear(Min, Max) ? vkr_EngMiscReachSide::kClear
                                      : vkr_EngMiscReachSide::kStraddles;
  }

 private:
  vkr_CEngMiscReachSphere m_Sphere;
  __m128 m_Min, m_Max;
  __m128 m_AcceptMin, m_AcceptMax;
};

using vkr_CEngMiscReachTest = vkr_CEngMiscReachSse2;
#else
using vkr_CEngMiscReachTest = vkr_CEngMiscReachScalar;
#endif
