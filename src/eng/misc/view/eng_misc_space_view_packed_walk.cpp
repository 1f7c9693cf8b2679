// The reach walk over the view's packed nodes, for jobs asked no bound test
// (the packing is in eng_misc_space_view_pack.cpp).
//
// A sibling of the reach walks over records (eng_misc_space_reach.h), not a
// policy of them: it compares a whole packed node's slots at once, which a
// policy of one record at a time cannot express without the comparisons it
// saves. It asks the job no bound test and calls PreferFirst never, so of the
// walks' rules only one applies, what happens to an entry whose box it meets
// (vkr_EngMiscReachOfferEntry: taken untested inside the accepted bounds,
// by its bounds where the reach takes axis-aligned boxes, else as CheckBox
// says); it writes that rule out where a slot is one entry's own box, to read
// the slot's bounds only when the reach takes axis-aligned boxes.
//
// Why the calls are the space's: the space's reach walk compares each record
// it reaches with the reach and drops what is clear, takes whole what lies
// inside the accepted bounds, and walks on into what straddles. A packed node
// skips the comparisons of the records between it and its slots. That
// changes nothing when the comparison is monotone down the tree: bounds
// inside clear bounds are clear (the margin of smaller bounds is smaller,
// and every step of the float and double arithmetic rounds monotonically),
// and bounds inside bounds that lie inside the accepted bounds lie inside
// them too. The last holds when the accepted bounds lie within the reach and
// within its sphere, which Fits checks; other reaches take the walk of the
// copy's binary records. Within a slot's records, entries are met in walk
// order, so those of a slot taken whole are the consecutive entries of its
// records.
#include <cstddef>
#include <cstdint>

#include "velkor/eng_misc/space_view.h"
#include "velkor/sys/assert.h"
#include "view/eng_misc_space_view_arrays.h"
#include "view/eng_misc_space_view_copy.h"
#include "walk/eng_misc_space_reach.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VKR_ENG_MISC_VIEW_AVX2 1
#endif

namespace {

// Packed nodes a walk keeps waiting before it walks one recursively: far
// more than the depth of any packing.
constexpr std::size_t kWalkDepth = 64;

// The reach as the comparison of slots reads it: for each corner (lower,
// upper) and axis, its value in each of eight lanes, so that a comparison
// reads it straight from memory.
struct alignas(32) vkr_CSlotReach {
  enum Corner { kMin, kMax };
  float m_Lanes[2][3][8];
};

}  // namespace

#if defined(VKR_ENG_MISC_VIEW_AVX2)
bool vkr_EngMiscViewHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
bool vkr_EngMiscViewHasAvx2() { return false; }
#endif

class vkr_CEngMiscSpaceView::vkr_CCopy::vkr_CPackedWalk {
 public:
  using Side = vkr_EngMiscReachSide;

  vkr_CPackedWalk(const vkr_CEngMiscSpaceView& View, vkr_CEngSpaceJob* Job,
                  const vkr_CEngSpaceReach& Reach)
      : m_Packed(View.m_Packed),
        m_Entries(View.m_Entries),
        m_Takes(View.m_Takes),
        m_Job(Job),
        m_Test(Reach),
        m_HasSphere(Reach.m_SphereRadius >= 0.0f),
        m_AlignedOn(Reach.m_AlignedByBounds ? ~0u : 0u),
        m_AlignedAlways(vkr_CEngMiscReachAligned(Reach).TakesEveryRotation() ? ~0u : 0u),
        m_UseAvx2(View.m_UseAvx2) {
    const vkr_CUtilVec3<float>* Slot[kCornerCnt] = {&Reach.m_Min,        &Reach.m_Max,
                                                    &Reach.m_AcceptMin,  &Reach.m_AcceptMax,
                                                    &Reach.m_AlignedMin, &Reach.m_AlignedMax};
    for (int c = 0; c < kCornerCnt; ++c) {
#if defined(VKR_ENG_MISC_REACH_SSE2)
      m_Corners[c] = _mm_setr_ps(Slot[c]->x, Slot[c]->y, Slot[c]->z, 0.0f);
#else
      m_Corners[c][0] = Slot[c]->x;
      m_Corners[c][1] = Slot[c]->y;
      m_Corners[c][2] = Slot[c]->z;
#endif
    }
    const vkr_CUtilVec3<float>* Corners[2] = {&Reach.m_Min, &Reach.m_Max};
    for (int c = 0; c < 2; ++c) {
      const float Values[3] = {Corners[c]->x, Corners[c]->y, Corners[c]->z};
      for (int a = 0; a < 3; ++a) {
        for (float& Lane : m_Lanes.m_Lanes[c][a]) Lane = Values[a];
      }
    }
  }

  /// Whether the walk over packed nodes makes exactly the calls of the
  /// binary one for this reach (see the top of the file).
  static bool Fits(const vkr_CEngSpaceReach& Reach) {
    if (!Reach.m_BoundsByReach) return false;
    const vkr_CUtilVec3<float>&AMin = Reach.m_AcceptMin, &AMax = Reach.m_AcceptMax;
    if (!(AMin.x <= AMax.x && AMin.y <= AMax.y && AMin.z <= AMax.z)) return true;
    const vkr_CUtilVec3<float>&Min = Reach.m_Min, &Max = Reach.m_Max;
    if (!(Min.x <= AMin.x && Min.y <= AMin.y && Min.z <= AMin.z && AMax.x <= Max.x &&
          AMax.y <= Max.y && AMax.z <= Max.z)) {
      return false;
    }
    if (Reach.m_SphereRadius < 0.0f) return true;
    // The farthest corner of the accepted bounds, in double, where the
    // rounding is far below the room left.
    const double Lo[3] = {AMin.x, AMin.y, AMin.z}, Hi[3] = {AMax.x, AMax.y, AMax.z};
    const double Cen[3] = {Reach.m_SphereCentre.x, Reach.m_SphereCentre.y, Reach.m_SphereCentre.z};
    double FarSq = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double a = Lo[i] - Cen[i], b = Hi[i] - Cen[i];
      FarSq += a * a > b * b ? a * a : b * b;
    }
    const double Radius = Reach.m_SphereRadius;
    return FarSq <= Radius * Radius * (1.0 - 0x1p-20);
  }

  /// Walks the packed nodes from the first, which holds the root.
  void Run() { Walk(0); }

 private:
  // The slots of each packed node, its near slots still to be done, walked
  // in slot order; a slot of a packed node below is walked before the slots
  // after it. Only near slots get the reach's own comparison.
  void Walk(std::uint32_t Start) {
    struct Frame {
      std::uint32_t m_Packed;
      std::uint32_t m_Near;
    };
    Frame Stack[kWalkDepth];
    std::size_t Top = 0;
    std::uint32_t Index = Start;
    std::uint32_t Near = Compare(Index);
    for (;;) {
      while (Near == 0) {
        if (Top == 0) return;
        --Top;
        Index = Stack[Top].m_Packed;
        Near = Stack[Top].m_Near;
      }
      const std::uint32_t Slot = static_cast<std::uint32_t>(__builtin_ctz(Near));
      Near &= Near - 1;
      const PackedNode& N = m_Packed[Index];
      const unsigned Found = CompareSlot(N, Slot);
      const Side S = Classify(N, Slot, Found);
      if (S == Side::kClear) continue;
      const std::uint32_t Ref = N.m_Ref[Slot];
      if (S == Side::kInside) {
        const bool Own = (Ref & kTopBit) != 0;
        const std::uint32_t Begin = Own ? Ref & ~kTopBit : m_Packed[Ref].m_Begin;
        const std::uint32_t End = Own ? Begin + 1 : m_Packed[Ref].m_End;
        for (std::uint32_t i = Begin; i < End; ++i) m_Job->TakeEntry(m_Takes[i]);
        continue;
      }
      if (Ref & kTopBit) {
        // The entry's record only for its box test.
        const std::uint32_t i = Ref & ~kTopBit;
        const Entry& E = m_Entries[i];
        if (((GetByBounds(N) & (1u << Slot)) != 0 && (Found & kMeetsAligned) != 0) ||
            m_Job->CheckBox(m_Takes[i], E.m_Pos, E.m_Rot, E.m_Ext)) {
          m_Job->TakeEntry(m_Takes[i]);
        }
        continue;
      }
      if (Near != 0) {
        if (Top == kWalkDepth) {
          Walk(Ref);
          continue;
        }
        Stack[Top++] = {Index, Near};
      }
      Index = Ref;
      Near = Compare(Index);
    }
  }

  // What plain comparisons of a near slot's bounds with the reach find, a
  // bit each: they overlap the reach, lie inside the accepted bounds, meet
  // the bounds by which axis-aligned boxes are taken (faces included).
  enum : unsigned { kOverlaps = 1, kInside = 2, kMeetsAligned = 4 };

  unsigned CompareSlot(const PackedNode& N, std::uint32_t Slot) const {
#if defined(VKR_ENG_MISC_REACH_SSE2)
    // The fourth lanes are 0 on both sides, and meet.
    const __m128 Lo = _mm_setr_ps(N.m_Min[0][Slot], N.m_Min[1][Slot], N.m_Min[2][Slot], 0.0f);
    const __m128 Hi = _mm_setr_ps(N.m_Max[0][Slot], N.m_Max[1][Slot], N.m_Max[2][Slot], 0.0f);
    auto Meets = [&](__m128 Min, __m128 Max) {
      return _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(Lo, Max), _mm_cmple_ps(Min, Hi))) == 15;
    };
    const bool Inside = _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(m_Corners[kAcceptMin], Lo),
                                                   _mm_cmple_ps(Hi, m_Corners[kAcceptMax]))) == 15;
    return (Meets(m_Corners[kMin], m_Corners[kMax]) ? kOverlaps : 0u) | (Inside ? kInside : 0u) |
           (Meets(m_Corners[kAlignedMin], m_Corners[kAlignedMax]) ? kMeetsAligned : 0u);
#else
    bool Overlaps = true, Inside = true, Aligned = true;
    for (int a = 0; a < 3; ++a) {
      const float Lo = N.m_Min[a][Slot], Hi = N.m_Max[a][Slot];
      Overlaps = Overlaps && Lo <= m_Corners[kMax][a] && m_Corners[kMin][a] <= Hi;
      Inside = Inside && m_Corners[kAcceptMin][a] <= Lo && Hi <= m_Corners[kAcceptMax][a];
      Aligned = Aligned && Lo <= m_Corners[kAlignedMax][a] && m_Corners[kAlignedMin][a] <= Hi;
    }
    return (Overlaps ? kOverlaps : 0u) | (Inside ? kInside : 0u) | (Aligned ? kMeetsAligned : 0u);
#endif
  }

  // The own boxes of a packed node that the reach takes by their bounds
  // where they meet its aligned bounds, a bit each.
  std::uint32_t GetByBounds(const PackedNode& N) const {
    return (N.m_Aligned | m_AlignedAlways) & m_AlignedOn;
  }

  // Where a near slot lies, exactly as the reach's own comparison finds:
  // overlapping bounds are never clear by the margin, and the comparison
  // then asks the accepted bounds, then the sphere.
  Side Classify(const PackedNode& N, std::uint32_t Slot, unsigned Found) const {
    if ((Found & kOverlaps) != 0) {
      if ((Found & kInside) != 0) return Side::kInside;
      if (!m_HasSphere) return Side::kStraddles;
    }
    // Max right after Min, as the reach's comparison reads them.
    const Bounds B{{N.m_Min[0][Slot], N.m_Min[1][Slot], N.m_Min[2][Slot]},
                   {N.m_Max[0][Slot], N.m_Max[1][Slot], N.m_Max[2][Slot]}};
    return m_Test.Classify(B.m_Min, B.m_Max);
  }

  // Finds the near slots of a packed node, and fetches what the walk will
  // read next: the packed nodes and entries of near slots.
  std::uint32_t Compare(std::uint32_t Index) const {
    const PackedNode& N = m_Packed[Index];
#if defined(VKR_ENG_MISC_VIEW_AVX2)
    const std::uint32_t Near = m_UseAvx2 ? FindNearAvx2(N, m_Lanes) : FindNearSse2(N, m_Lanes);
#else
    const std::uint32_t Near = FindNearSse2(N, m_Lanes);
#endif
    const std::uint32_t ByBounds = GetByBounds(N);
    for (std::uint32_t Left = Near; Left != 0; Left &= Left - 1) {
      const std::uint32_t Slot = static_cast<std::uint32_t>(__builtin_ctz(Left));
      const std::uint32_t Ref = N.m_Ref[Slot];
      if (Ref & kTopBit) {
        __builtin_prefetch(&m_Takes[Ref & ~kTopBit]);
        if ((ByBounds & (1u << Slot)) == 0) __builtin_prefetch(&m_Entries[Ref & ~kTopBit]);
      } else {
        const char* Bytes = reinterpret_cast<const char*>(&m_Packed[Ref]);
        for (std::size_t Line = 0; Line < sizeof(PackedNode); Line += 64) {
          __builtin_prefetch(Bytes + Line);
        }
      }
    }
    return Near;
  }

 public:
  // The slots whose bounds come within the node's m_NearPad of the reach, a
  // bit each (the others are clear, see vkr_EngMiscReachCalcNearPad); four
  // slots at a time. Unused slots hold NaN, which no comparison meets. The
  // fallback of processors without SSE2 compares one slot at a time with the
  // same operations.
  static std::uint32_t FindNearSse2(const PackedNode& N, const vkr_CSlotReach& R) {
    std::uint32_t Mask = 0;
#if defined(VKR_ENG_MISC_REACH_SSE2)
    for (std::uint32_t g = 0; g < kPackedSlots; g += 4) {
      __m128 Near = _mm_castsi128_ps(_mm_set1_epi32(-1));
      for (int a = 0; a < 3; ++a) {
        const __m128 Pad = _mm_set1_ps(N.m_NearPad[a]);
        const __m128 Lo = _mm_sub_ps(_mm_loadu_ps(&N.m_Min[a][g]), Pad);
        const __m128 Hi = _mm_add_ps(_mm_loadu_ps(&N.m_Max[a][g]), Pad);
        Near = _mm_and_ps(Near, _mm_and_ps(_mm_cmple_ps(Lo, _mm_load_ps(R.m_Lanes[R.kMax][a])),
                                           _mm_cmple_ps(_mm_load_ps(R.m_Lanes[R.kMin][a]), Hi)));
      }
      Mask |= static_cast<std::uint32_t>(_mm_movemask_ps(Near)) << g;
    }
#else
    for (std::uint32_t k = 0; k < kPackedSlots; ++k) {
      bool Near = true;
      for (int a = 0; a < 3; ++a) {
        Near = Near && N.m_Min[a][k] - N.m_NearPad[a] <= R.m_Lanes[R.kMax][a][0] &&
               R.m_Lanes[R.kMin][a][0] <= N.m_Max[a][k] + N.m_NearPad[a];
      }
      Mask |= std::uint32_t{Near} << k;
    }
#endif
    return Mask;
  }

#if defined(VKR_ENG_MISC_VIEW_AVX2)
  // Eight slots at a time, with the operations of FindNearSse2.
  __attribute__((target("avx2"))) static std::uint32_t FindNearAvx2(const PackedNode& N,
                                                                    const vkr_CSlotReach& R) {
    static_assert(kPackedSlots % 8 == 0, "the slots fill whole groups of eight");
    std::uint32_t Mask = 0;
    for (std::uint32_t g = 0; g < kPackedSlots; g += 8) {
      __m256 Near = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
      for (int a = 0; a < 3; ++a) {
        const __m256 Pad = _mm256_set1_ps(N.m_NearPad[a]);
        const __m256 Lo = _mm256_sub_ps(_mm256_loadu_ps(&N.m_Min[a][g]), Pad);
        const __m256 Hi = _mm256_add_ps(_mm256_loadu_ps(&N.m_Max[a][g]), Pad);
        Near = _mm256_and_ps(
            Near,
            _mm256_and_ps(_mm256_cmp_ps(Lo, _mm256_load_ps(R.m_Lanes[R.kMax][a]), _CMP_LE_OQ),
                          _mm256_cmp_ps(_mm256_load_ps(R.m_Lanes[R.kMin][a]), Hi, _CMP_LE_OQ)));
      }
      Mask |= static_cast<std::uint32_t>(_mm256_movemask_ps(Near)) << g;
    }
    return Mask;
  }
#endif

 private:
  const PackedNode* m_Packed;
  const Entry* m_Entries;
  vkr_CEngMiscSpaceEntry* const* m_Takes;
  vkr_CEngSpaceJob* m_Job;
  vkr_CEngMiscReachTest m_Test;
  bool m_HasSphere;
  // Which slots' own boxes the reach takes by their bounds: all bits or
  // none each, with the packed node's m_Aligned.
  std::uint32_t m_AlignedOn;
  std::uint32_t m_AlignedAlways;
  bool m_UseAvx2;
  vkr_CSlotReach m_Lanes;
  // The reach, the accepted bounds and the bounds by which axis-aligned
  // boxes are taken, for the comparisons of one slot.
  enum Corner { kMin, kMax, kAcceptMin, kAcceptMax, kAlignedMin, kAlignedMax, kCornerCnt };
#if defined(VKR_ENG_MISC_REACH_SSE2)
  __m128 m_Corners[kCornerCnt];
#else
  float m_Corners[kCornerCnt][3];
#endif
};

bool vkr_CEngMiscSpaceView::vkr_CCopy::RunPackedWalk(const vkr_CEngMiscSpaceView& View,
                                                     vkr_CEngSpaceJob* Job,
                                                     const vkr_CEngSpaceReach& Reach) {
  if (!vkr_CPackedWalk::Fits(Reach)) return false;
  vkr_CPackedWalk(View, Job, Reach).Run();
  return true;
}
