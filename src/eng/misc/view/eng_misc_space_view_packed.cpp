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

// What a packed node's comparison tells of each slot, a bit per slot: its
// bounds come within the node's m_NearPad of the reach (the others are clear,
// see vkr_EngMiscReachCalcNearPad), overlap the reach, lie inside the accepted
// bounds.
struct vkr_CSlotMasks {
  std::uint32_t m_Near;
  std::uint32_t m_Overlaps;
  std::uint32_t m_Inside;
};

// The reach as the comparison of slots reads it: for each corner (reach,
// then accepted bounds, lower then upper) and axis, its value in each of
// eight lanes, so that a comparison reads it straight from memory.
struct alignas(32) vkr_CSlotReach {
  enum Corner { kMin, kMax, kAcceptMin, kAcceptMax };
  float m_Lanes[4][3][8];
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
        m_Job(Job),
        m_Test(Reach),
        m_Sphere(Reach),
        m_Aligned(Reach),
        m_HasSphere(Reach.m_SphereRadius >= 0.0f),
        m_UseAvx2(View.m_UseAvx2) {
    const vkr_CUtilVec3<float>* Corners[4] = {&Reach.m_Min, &Reach.m_Max, &Reach.m_AcceptMin,
                                              &Reach.m_AcceptMax};
    for (int c = 0; c < 4; ++c) {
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
  // The slots of each packed node, its slots still to be done and what its
  // comparison found, walked in slot order; a slot of a packed node below is
  // walked before the slots after it.
  void Walk(std::uint32_t Start) {
    struct Frame {
      std::uint32_t m_Packed;
      vkr_CSlotMasks m_Masks;
    };
    Frame Stack[kWalkDepth];
    std::size_t Top = 0;
    std::uint32_t Index = Start;
    vkr_CSlotMasks Masks = Compare(Index);
    for (;;) {
      while (Masks.m_Near == 0) {
        if (Top == 0) return;
        --Top;
        Index = Stack[Top].m_Packed;
        Masks = Stack[Top].m_Masks;
      }
      const std::uint32_t Slot = static_cast<std::uint32_t>(__builtin_ctz(Masks.m_Near));
      Masks.m_Near &= Masks.m_Near - 1;
      const PackedNode& N = m_Packed[Index];
      const Side S = Classify(N, Slot, Masks);
      if (S == Side::kClear) continue;
      const std::uint32_t Ref = N.m_Ref[Slot];
      if (S == Side::kInside) {
        const bool Own = (Ref & kTopBit) != 0;
        const std::uint32_t Begin = Own ? Ref & ~kTopBit : m_Packed[Ref].m_Begin;
        const std::uint32_t End = Own ? Begin + 1 : m_Packed[Ref].m_End;
        for (std::uint32_t i = Begin; i < End; ++i) m_Job->TakeEntry(m_Entries[i].m_Entry);
        continue;
      }
      if (Ref & kTopBit) {
        const Entry& E = m_Entries[Ref & ~kTopBit];
        if ((m_Aligned.IsOn() && m_Aligned.Takes(E.m_Rot, GetMin(N, Slot), GetMax(N, Slot))) ||
            m_Job->CheckBox(E.m_Entry, E.m_Pos, E.m_Rot, E.m_Ext)) {
          m_Job->TakeEntry(E.m_Entry);
        }
        continue;
      }
      if (Masks.m_Near != 0) {
        if (Top == kWalkDepth) {
          Walk(Ref);
          continue;
        }
        Stack[Top++] = {Index, Masks};
      }
      Index = Ref;
      Masks = Compare(Index);
    }
  }

  // Where slot Slot lies, exactly as the reach's own comparison finds.
  Side Classify(const PackedNode& N, std::uint32_t Slot, const vkr_CSlotMasks& Masks) const {
    const std::uint32_t Bit = 1u << Slot;
    if (Masks.m_Overlaps & Bit) {
      // Overlapping bounds are never clear by the margin; the comparison
      // then asks the accepted bounds, then the sphere.
      if (Masks.m_Inside & Bit) return Side::kInside;
      if (!m_HasSphere) return Side::kStraddles;
    }
    Bounds B;
    B.m_Min = GetMin(N, Slot);
    B.m_Max = GetMax(N, Slot);
    if (Masks.m_Overlaps & Bit) {
      return m_Sphere.IsClear(B.m_Min, B.m_Max) ? Side::kClear : Side::kStraddles;
    }
    return m_Test.Classify(B.m_Min, B.m_Max);
  }

  static vkr_CUtilVec3<float> GetMin(const PackedNode& N, std::uint32_t Slot) {
    return {N.m_Min[0][Slot], N.m_Min[1][Slot], N.m_Min[2][Slot]};
  }
  static vkr_CUtilVec3<float> GetMax(const PackedNode& N, std::uint32_t Slot) {
    return {N.m_Max[0][Slot], N.m_Max[1][Slot], N.m_Max[2][Slot]};
  }

  // Compares every slot of a packed node with the reach, and fetches what
  // the walk will read next: the packed nodes and entries of near slots.
  vkr_CSlotMasks Compare(std::uint32_t Index) const {
    const PackedNode& N = m_Packed[Index];
#if defined(VKR_ENG_MISC_VIEW_AVX2)
    const vkr_CSlotMasks Masks = m_UseAvx2 ? CompareAvx2(N, m_Lanes) : CompareSse2(N, m_Lanes);
#else
    const vkr_CSlotMasks Masks = CompareSse2(N, m_Lanes);
#endif
    for (std::uint32_t Near = Masks.m_Near; Near != 0; Near &= Near - 1) {
      const std::uint32_t Ref = N.m_Ref[__builtin_ctz(Near)];
      if (Ref & kTopBit) {
        __builtin_prefetch(&m_Entries[Ref & ~kTopBit]);
      } else {
        const char* Bytes = reinterpret_cast<const char*>(&m_Packed[Ref]);
        for (std::size_t Line = 0; Line < sizeof(PackedNode); Line += 64) {
          __builtin_prefetch(Bytes + Line);
        }
      }
    }
    return Masks;
  }

 public:
  // Four slots at a time; unused slots hold NaN, which no comparison meets.
  // The fallback of processors without SSE2 compares one slot at a time with
  // the same operations.
  static vkr_CSlotMasks CompareSse2(const PackedNode& N, const vkr_CSlotReach& R) {
    vkr_CSlotMasks Masks{0, 0, 0};
#if defined(VKR_ENG_MISC_REACH_SSE2)
    for (std::uint32_t g = 0; g < kPackedSlots; g += 4) {
      __m128 Near = _mm_castsi128_ps(_mm_set1_epi32(-1));
      __m128 Overlaps = Near, Inside = Near;
      for (int a = 0; a < 3; ++a) {
        const __m128 Lo = _mm_loadu_ps(&N.m_Min[a][g]);
        const __m128 Hi = _mm_loadu_ps(&N.m_Max[a][g]);
        const __m128 Min = _mm_load_ps(R.m_Lanes[R.kMin][a]);
        const __m128 Max = _mm_load_ps(R.m_Lanes[R.kMax][a]);
        const __m128 Pad = _mm_set1_ps(N.m_NearPad[a]);
        Near = _mm_and_ps(Near, _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(Lo, Pad), Max),
                                           _mm_cmple_ps(Min, _mm_add_ps(Hi, Pad))));
        Overlaps = _mm_and_ps(Overlaps, _mm_and_ps(_mm_cmple_ps(Lo, Max), _mm_cmple_ps(Min, Hi)));
        Inside = _mm_and_ps(Inside,
                            _mm_and_ps(_mm_cmple_ps(_mm_load_ps(R.m_Lanes[R.kAcceptMin][a]), Lo),
                                       _mm_cmple_ps(Hi, _mm_load_ps(R.m_Lanes[R.kAcceptMax][a]))));
      }
      Masks.m_Near |= static_cast<std::uint32_t>(_mm_movemask_ps(Near)) << g;
      Masks.m_Overlaps |= static_cast<std::uint32_t>(_mm_movemask_ps(Overlaps)) << g;
      Masks.m_Inside |= static_cast<std::uint32_t>(_mm_movemask_ps(Inside)) << g;
    }
#else
    for (std::uint32_t k = 0; k < kPackedSlots; ++k) {
      bool Near = true, Overlaps = true, Inside = true;
      for (int a = 0; a < 3; ++a) {
        const float Lo = N.m_Min[a][k], Hi = N.m_Max[a][k];
        const float Min = R.m_Lanes[R.kMin][a][0], Max = R.m_Lanes[R.kMax][a][0];
        Near = Near && Lo - N.m_NearPad[a] <= Max && Min <= Hi + N.m_NearPad[a];
        Overlaps = Overlaps && Lo <= Max && Min <= Hi;
        Inside =
            Inside && R.m_Lanes[R.kAcceptMin][a][0] <= Lo && Hi <= R.m_Lanes[R.kAcceptMax][a][0];
      }
      Masks.m_Near |= std::uint32_t{Near} << k;
      Masks.m_Overlaps |= std::uint32_t{Overlaps} << k;
      Masks.m_Inside |= std::uint32_t{Inside} << k;
    }
#endif
    return Masks;
  }

#if defined(VKR_ENG_MISC_VIEW_AVX2)
  // Eight slots at a time, with the operations of CompareSse2.
  __attribute__((target("avx2"))) static vkr_CSlotMasks CompareAvx2(const PackedNode& N,
                                                                    const vkr_CSlotReach& R) {
    static_assert(kPackedSlots % 8 == 0, "the slots fill whole groups of eight");
    vkr_CSlotMasks Masks{0, 0, 0};
    for (std::uint32_t g = 0; g < kPackedSlots; g += 8) {
      __m256 Near = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
      __m256 Overlaps = Near, Inside = Near;
      for (int a = 0; a < 3; ++a) {
        const __m256 Lo = _mm256_loadu_ps(&N.m_Min[a][g]);
        const __m256 Hi = _mm256_loadu_ps(&N.m_Max[a][g]);
        const __m256 Min = _mm256_load_ps(R.m_Lanes[R.kMin][a]);
        const __m256 Max = _mm256_load_ps(R.m_Lanes[R.kMax][a]);
        const __m256 Pad = _mm256_set1_ps(N.m_NearPad[a]);
        Near = _mm256_and_ps(Near,
                             _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(Lo, Pad), Max, _CMP_LE_OQ),
                                           _mm256_cmp_ps(Min, _mm256_add_ps(Hi, Pad), _CMP_LE_OQ)));
        Overlaps = _mm256_and_ps(Overlaps, _mm256_and_ps(_mm256_cmp_ps(Lo, Max, _CMP_LE_OQ),
                                                         _mm256_cmp_ps(Min, Hi, _CMP_LE_OQ)));
        Inside = _mm256_and_ps(
            Inside, _mm256_and_ps(
                        _mm256_cmp_ps(_mm256_load_ps(R.m_Lanes[R.kAcceptMin][a]), Lo, _CMP_LE_OQ),
                        _mm256_cmp_ps(Hi, _mm256_load_ps(R.m_Lanes[R.kAcceptMax][a]), _CMP_LE_OQ)));
      }
      Masks.m_Near |= static_cast<std::uint32_t>(_mm256_movemask_ps(Near)) << g;
      Masks.m_Overlaps |= static_cast<std::uint32_t>(_mm256_movemask_ps(Overlaps)) << g;
      Masks.m_Inside |= static_cast<std::uint32_t>(_mm256_movemask_ps(Inside)) << g;
    }
    return Masks;
  }
#endif

 private:
  const PackedNode* m_Packed;
  const Entry* m_Entries;
  vkr_CEngSpaceJob* m_Job;
  vkr_CEngMiscReachTest m_Test;
  vkr_CEngMiscReachSphere m_Sphere;
  vkr_CEngMiscReachAligned m_Aligned;
  bool m_HasSphere;
  bool m_UseAvx2;
  vkr_CSlotReach m_Lanes;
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
