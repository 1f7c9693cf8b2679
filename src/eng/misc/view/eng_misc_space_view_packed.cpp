// The view's packed nodes and the reach walk over them, for jobs asked no
// bound test.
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
#include <limits>

#include "velkor/eng_misc/space_view.h"
#include "velkor/sys/assert.h"
#include "view/eng_misc_space_view_arrays.h"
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

class vkr_CEngMiscSpaceView::vkr_CPackedWalk {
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

bool vkr_CEngMiscSpaceView::RunPackedWalk(vkr_CEngSpaceJob* Job,
                                          const vkr_CEngSpaceReach& Reach) const {
  if (!vkr_CPackedWalk::Fits(Reach)) return false;
  vkr_CPackedWalk(*this, Job, Reach).Run();
  return true;
}

// A leaf's bounds are those of its entry tree, and an entry without entry
// children keeps exactly its own box's bounds: such records stand for each
// other, and the packing keeps the one with less below it.
vkr_CEngMiscSpaceView::PackedRecord vkr_CEngMiscSpaceView::OfEntry(std::uint32_t Index) const {
  return m_Entries[Index].m_SubtreeEnd > Index + 1 ? PackedRecord{PackedRecord::kSubtree, Index}
                                                   : PackedRecord{PackedRecord::kOwnBox, Index};
}

vkr_CEngMiscSpaceView::PackedRecord vkr_CEngMiscSpaceView::OfNode(std::uint32_t Index) const {
  const Node& N = m_Nodes[Index];
  return N.m_Lo == kNone && N.m_Hi == kNone ? OfEntry(N.m_EntryBegin)
                                            : PackedRecord{PackedRecord::kNode, Index};
}

// The records right below Record, in walk order; none below an own box.
int vkr_CEngMiscSpaceView::ExpandRecord(PackedRecord (&Children)[3], PackedRecord Record) const {
  auto Entry = [&](std::uint32_t i) { return OfEntry(i); };
  auto OfNode = [&](std::uint32_t i) { return this->OfNode(i); };
  int Cnt = 0;
  if (Record.m_Kind == PackedRecord::kNode) {
    const Node& N = m_Nodes[Record.m_Index];
    if (N.m_EntryBegin != N.m_EntryEnd) Children[Cnt++] = Entry(N.m_EntryBegin);
    if (N.m_Lo != kNone) Children[Cnt++] = OfNode(N.m_Lo);
    if (N.m_Hi != kNone) Children[Cnt++] = OfNode(N.m_Hi);
  } else if (Record.m_Kind == PackedRecord::kSubtree) {
    const std::uint32_t i = Record.m_Index, End = m_Entries[i].m_SubtreeEnd;
    Children[Cnt++] = {PackedRecord::kOwnBox, i};
    Children[Cnt++] = Entry(i + 1);
    const std::uint32_t Second = m_Entries[i + 1].m_SubtreeEnd;
    if (Second < End) Children[Cnt++] = Entry(Second);
  }
  return Cnt;
}

vkr_CEngMiscSpaceView::Bounds vkr_CEngMiscSpaceView::GetRecordBounds(PackedRecord Record) const {
  switch (Record.m_Kind) {
    case PackedRecord::kNode:
      return {m_Nodes[Record.m_Index].m_BoundMin, m_Nodes[Record.m_Index].m_BoundMax};
    case PackedRecord::kSubtree:
      return m_Bounds[Record.m_Index];
    case PackedRecord::kOwnBox:
      break;
  }
  return m_OwnBounds[Record.m_Index];
}

std::uint32_t vkr_CEngMiscSpaceView::GetRecordBegin(PackedRecord Record) const {
  return Record.m_Kind == PackedRecord::kNode ? m_Nodes[Record.m_Index].m_EntryBegin
                                              : Record.m_Index;
}

std::uint32_t vkr_CEngMiscSpaceView::GetRecordEnd(PackedRecord Record) const {
  switch (Record.m_Kind) {
    case PackedRecord::kNode:
      return m_SubtreeEnds[Record.m_Index];
    case PackedRecord::kSubtree:
      return m_Entries[Record.m_Index].m_SubtreeEnd;
    case PackedRecord::kOwnBox:
      break;
  }
  return Record.m_Index + 1;
}

// Packs the copy without recursion. First, from the leaves up, each record
// learns how many slots its records take in the packed node above it: one
// for an own box, the sum of its children's otherwise; where that is more
// than a packed node holds, its children with the most become packed nodes
// of their own (one slot each), largest first. Packed nodes so fill up from
// the bottom. Then, from the root down, each packed node gathers the records
// below its own record down to own boxes and such children, in walk order;
// the packed nodes of one parent lie side by side.
bool vkr_CEngMiscSpaceView::BuildPackedNodes() {
  m_PackedCnt = 0;
  if (!vkr_EngMiscViewGrowArray(m_Takes, m_TakeCap, 0, m_EntryCnt)) return false;
  for (std::uint32_t i = 0; i < m_EntryCnt; ++i) m_Takes[i] = m_Entries[i].m_Entry;
  if (!vkr_EngMiscViewGrowArray(m_SubtreeEnds, m_SubtreeEndCap, 0, m_NodeCnt) ||
      !vkr_EngMiscViewGrowArray(m_SlotCnts, m_SlotCntCap, 0, std::size_t{m_NodeCnt} + m_EntryCnt)) {
    return false;
  }
  // Branches come after their node in the copy, and a node's entries end
  // where those of its last branch do. Entry children come after their
  // entry, and an entry tree before its node is counted.
  for (std::uint32_t i = m_NodeCnt; i-- > 0;) {
    const Node& N = m_Nodes[i];
    m_SubtreeEnds[i] = N.m_Hi != kNone   ? m_SubtreeEnds[N.m_Hi]
                       : N.m_Lo != kNone ? m_SubtreeEnds[N.m_Lo]
                                         : N.m_EntryEnd;
  }
  for (std::uint32_t i = m_EntryCnt; i-- > 0;) CountSlots(OfEntry(i));
  for (std::uint32_t i = m_NodeCnt; i-- > 0;) CountSlots(OfNode(i));

  std::size_t TaskCnt = 0;
  if (!vkr_EngMiscViewGrowArray(m_Packed, m_PackedCap, 0, 1) ||
      !vkr_EngMiscViewGrowArray(m_Tasks, m_TaskCap, 0, 1)) {
    return false;
  }
  m_PackedCnt = 1;
  m_Tasks[TaskCnt++] = {0, OfNode(0)};
  while (TaskCnt != 0) {
    const PackedTask Task = m_Tasks[--TaskCnt];
    PackedRecord Slots[kPackedSlots];
    const std::uint32_t SlotCnt = GatherSlots(Slots, Task.m_Record);
    std::uint32_t Children = 0;
    for (std::uint32_t k = 0; k < SlotCnt; ++k)
      Children += Slots[k].m_Kind != PackedRecord::kOwnBox;
    if (!vkr_EngMiscViewGrowArray(m_Packed, m_PackedCap, m_PackedCnt, m_PackedCnt + Children) ||
        !vkr_EngMiscViewGrowArray(m_Tasks, m_TaskCap, TaskCnt, TaskCnt + Children)) {
      return false;
    }
    PackedNode& P = m_Packed[Task.m_Packed];
    P.m_Aligned = 0;
    P.m_Begin = GetRecordBegin(Task.m_Record);
    P.m_End = GetRecordEnd(Task.m_Record);
    const Bounds Around = GetRecordBounds(Task.m_Record);
    vkr_EngMiscReachCalcNearPad(P.m_NearPad, Around.m_Min, Around.m_Max);
    std::uint32_t Next = m_PackedCnt;
    m_PackedCnt += Children;
    // Tasks are taken last first: the first child is packed first.
    TaskCnt += Children;
    std::size_t TaskSlot = TaskCnt;
    for (std::uint32_t k = 0; k < kPackedSlots; ++k) {
      if (k >= SlotCnt) {
        FillEmptySlot(P, k);
        continue;
      }
      if (Slots[k].m_Kind == PackedRecord::kOwnBox) {
        if (vkr_CEngMiscReachAligned::IsAligned(m_Entries[Slots[k].m_Index].m_Rot))
          P.m_Aligned |= 1u << k;
        FillSlot(P, k, Slots[k], Slots[k].m_Index | kTopBit);
        continue;
      }
      m_Tasks[--TaskSlot] = {Next, Slots[k]};
      FillSlot(P, k, Slots[k], Next++);
    }
  }
  return true;
}

std::uint8_t* vkr_CEngMiscSpaceView::GetSlotCnt(PackedRecord Record) const {
  VKR_ASSERT(Record.m_Kind != PackedRecord::kOwnBox);
  return &m_SlotCnts[Record.m_Kind == PackedRecord::kNode ? Record.m_Index
                                                          : m_NodeCnt + Record.m_Index];
}

// The slots Record takes in the packed node above it, and which of its
// children become packed nodes of their own; its children are counted.
void vkr_CEngMiscSpaceView::CountSlots(PackedRecord Record) {
  if (Record.m_Kind == PackedRecord::kOwnBox) return;
  if (Record.m_Kind == PackedRecord::kNode) {
    const Node& N = m_Nodes[Record.m_Index];
    // A leaf stands for its entry tree, counted already.
    if (N.m_Lo == kNone && N.m_Hi == kNone) return;
  }
  PackedRecord Children[3];
  const int ChildCnt = ExpandRecord(Children, Record);
  std::uint32_t Cnt[3], Total = 0;
  for (int c = 0; c < ChildCnt; ++c) {
    Cnt[c] = Children[c].m_Kind == PackedRecord::kOwnBox ? 1 : *GetSlotCnt(Children[c]);
    Total += Cnt[c];
  }
  while (Total > kPackedSlots) {
    int Largest = 0;
    for (int c = 1; c < ChildCnt; ++c) Largest = Cnt[c] > Cnt[Largest] ? c : Largest;
    Total -= Cnt[Largest] - 1;
    Cnt[Largest] = 1;
    *GetSlotCnt(Children[Largest]) |= kSealed;
  }
  *GetSlotCnt(Record) = static_cast<std::uint8_t>(Total);
}

bool vkr_CEngMiscSpaceView::IsSlot(PackedRecord Record) const {
  return Record.m_Kind == PackedRecord::kOwnBox || (*GetSlotCnt(Record) & kSealed) != 0;
}

// The slots of a packed node of Record: the records below it down to own
// boxes and records packed on their own, in walk order; returns how many.
std::uint32_t vkr_CEngMiscSpaceView::GatherSlots(PackedRecord (&Slots)[kPackedSlots],
                                                 PackedRecord Record) const {
  if (Record.m_Kind == PackedRecord::kOwnBox) {
    Slots[0] = Record;
    return 1;
  }
  // Records still to open, the next on top; a slot's worth each at most.
  PackedRecord Stack[3 * kPackedSlots];
  std::uint32_t Top = 0, Cnt = 0;
  Stack[Top++] = Record;
  while (Top != 0) {
    const PackedRecord R = Stack[--Top];
    if (R.m_Kind != Record.m_Kind || R.m_Index != Record.m_Index) {
      if (IsSlot(R)) {
        VKR_ASSERT(Cnt < kPackedSlots);
        Slots[Cnt++] = R;
        continue;
      }
    }
    PackedRecord Children[3];
    for (int c = ExpandRecord(Children, R); c-- > 0;) Stack[Top++] = Children[c];
  }
  return Cnt;
}

void vkr_CEngMiscSpaceView::FillSlot(PackedNode& Packed, std::uint32_t Slot, PackedRecord Record,
                                     std::uint32_t Ref) {
  const Bounds B = GetRecordBounds(Record);
  const float Min[3] = {B.m_Min.x, B.m_Min.y, B.m_Min.z};
  const float Max[3] = {B.m_Max.x, B.m_Max.y, B.m_Max.z};
  for (int a = 0; a < 3; ++a) {
    Packed.m_Min[a][Slot] = Min[a];
    Packed.m_Max[a][Slot] = Max[a];
  }
  Packed.m_Ref[Slot] = Ref;
}

void vkr_CEngMiscSpaceView::FillEmptySlot(PackedNode& Packed, std::uint32_t Slot) {
  for (int a = 0; a < 3; ++a) {
    Packed.m_Min[a][Slot] = std::numeric_limits<float>::quiet_NaN();
    Packed.m_Max[a][Slot] = std::numeric_limits<float>::quiet_NaN();
  }
  Packed.m_Ref[Slot] = 0;
}
