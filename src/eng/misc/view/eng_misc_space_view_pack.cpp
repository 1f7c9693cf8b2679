// The view's packed nodes: from the leaves up each record counts the slots
// its records take in the packed node above it, and from the root down each
// packed node gathers its slots; the walk over them is in
// eng_misc_space_view_packed_walk.cpp.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "velkor/sys/assert.h"
#include "view/eng_misc_space_view_arrays.h"
#include "view/eng_misc_space_view_copy.h"
#include "walk/eng_misc_space_reach.h"

// A leaf's bounds are those of its entry tree, and an entry without entry
// children keeps exactly its own box's bounds: such records stand for each
// other, and the packing keeps the one with less below it.
vkr_CEngMiscSpaceView::vkr_CCopy::PackedRecord vkr_CEngMiscSpaceView::vkr_CCopy::OfEntry(
    const vkr_CEngMiscSpaceView& View, std::uint32_t Index) {
  return View.m_Entries[Index].m_SubtreeEnd > Index + 1
             ? PackedRecord{PackedRecord::kSubtree, Index}
             : PackedRecord{PackedRecord::kOwnBox, Index};
}

vkr_CEngMiscSpaceView::vkr_CCopy::PackedRecord vkr_CEngMiscSpaceView::vkr_CCopy::OfNode(
    const vkr_CEngMiscSpaceView& View, std::uint32_t Index) {
  const Node& N = View.m_Nodes[Index];
  return N.m_Lo == kNone && N.m_Hi == kNone ? OfEntry(View, N.m_EntryBegin)
                                            : PackedRecord{PackedRecord::kNode, Index};
}

// The records right below Record, in walk order; none below an own box.
int vkr_CEngMiscSpaceView::vkr_CCopy::ExpandRecord(PackedRecord (&Children)[3],
                                                   const vkr_CEngMiscSpaceView& View,
                                                   PackedRecord Record) {
  int Cnt = 0;
  if (Record.m_Kind == PackedRecord::kNode) {
    const Node& N = View.m_Nodes[Record.m_Index];
    if (N.m_EntryBegin != N.m_EntryEnd) Children[Cnt++] = OfEntry(View, N.m_EntryBegin);
    if (N.m_Lo != kNone) Children[Cnt++] = OfNode(View, N.m_Lo);
    if (N.m_Hi != kNone) Children[Cnt++] = OfNode(View, N.m_Hi);
  } else if (Record.m_Kind == PackedRecord::kSubtree) {
    const std::uint32_t i = Record.m_Index, End = View.m_Entries[i].m_SubtreeEnd;
    Children[Cnt++] = {PackedRecord::kOwnBox, i};
    Children[Cnt++] = OfEntry(View, i + 1);
    const std::uint32_t Second = View.m_Entries[i + 1].m_SubtreeEnd;
    if (Second < End) Children[Cnt++] = OfEntry(View, Second);
  }
  return Cnt;
}

vkr_CEngMiscSpaceView::Bounds vkr_CEngMiscSpaceView::vkr_CCopy::GetRecordBounds(
    const vkr_CEngMiscSpaceView& View, PackedRecord Record) {
  switch (Record.m_Kind) {
    case PackedRecord::kNode:
      return {View.m_Nodes[Record.m_Index].m_BoundMin, View.m_Nodes[Record.m_Index].m_BoundMax};
    case PackedRecord::kSubtree:
      return View.m_Bounds[Record.m_Index];
    case PackedRecord::kOwnBox:
      break;
  }
  return View.m_OwnBounds[Record.m_Index];
}

std::uint32_t vkr_CEngMiscSpaceView::vkr_CCopy::GetRecordBegin(const vkr_CEngMiscSpaceView& View,
                                                               PackedRecord Record) {
  return Record.m_Kind == PackedRecord::kNode ? View.m_Nodes[Record.m_Index].m_EntryBegin
                                              : Record.m_Index;
}

std::uint32_t vkr_CEngMiscSpaceView::vkr_CCopy::GetRecordEnd(const vkr_CEngMiscSpaceView& View,
                                                             PackedRecord Record) {
  switch (Record.m_Kind) {
    case PackedRecord::kNode:
      return View.m_SubtreeEnds[Record.m_Index];
    case PackedRecord::kSubtree:
      return View.m_Entries[Record.m_Index].m_SubtreeEnd;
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
bool vkr_CEngMiscSpaceView::vkr_CCopy::BuildPackedNodes(vkr_CEngMiscSpaceView& View) {
  View.m_PackedCnt = 0;
  if (!vkr_EngMiscViewGrowArray(View.m_Takes, View.m_TakeCap, 0, View.m_EntryCnt)) return false;
  for (std::uint32_t i = 0; i < View.m_EntryCnt; ++i) View.m_Takes[i] = View.m_Entries[i].m_Entry;
  if (!vkr_EngMiscViewGrowArray(View.m_SubtreeEnds, View.m_SubtreeEndCap, 0, View.m_NodeCnt) ||
      !vkr_EngMiscViewGrowArray(View.m_SlotCnts, View.m_SlotCntCap, 0,
                                std::size_t{View.m_NodeCnt} + View.m_EntryCnt)) {
    return false;
  }
  // Branches come after their node in the copy, and a node's entries end
  // where those of its last branch do. Entry children come after their
  // entry, and an entry tree before its node is counted.
  for (std::uint32_t i = View.m_NodeCnt; i-- > 0;) {
    const Node& N = View.m_Nodes[i];
    View.m_SubtreeEnds[i] = N.m_Hi != kNone   ? View.m_SubtreeEnds[N.m_Hi]
                            : N.m_Lo != kNone ? View.m_SubtreeEnds[N.m_Lo]
                                              : N.m_EntryEnd;
  }
  for (std::uint32_t i = View.m_EntryCnt; i-- > 0;) CountSlots(View, OfEntry(View, i));
  for (std::uint32_t i = View.m_NodeCnt; i-- > 0;) CountSlots(View, OfNode(View, i));

  std::size_t TaskCnt = 0;
  if (!vkr_EngMiscViewGrowArray(View.m_Packed, View.m_PackedCap, 0, 1) ||
      !vkr_EngMiscViewGrowArray(View.m_Tasks, View.m_TaskCap, 0, 1)) {
    return false;
  }
  View.m_PackedCnt = 1;
  View.m_Tasks[TaskCnt++] = {0, OfNode(View, 0)};
  while (TaskCnt != 0) {
    const PackedTask Task = View.m_Tasks[--TaskCnt];
    PackedRecord Slots[kPackedSlots];
    const std::uint32_t SlotCnt = GatherSlots(Slots, View, Task.m_Record);
    std::uint32_t Children = 0;
    for (std::uint32_t k = 0; k < SlotCnt; ++k)
      Children += Slots[k].m_Kind != PackedRecord::kOwnBox;
    if (!vkr_EngMiscViewGrowArray(View.m_Packed, View.m_PackedCap, View.m_PackedCnt,
                                  View.m_PackedCnt + Children) ||
        !vkr_EngMiscViewGrowArray(View.m_Tasks, View.m_TaskCap, TaskCnt, TaskCnt + Children)) {
      return false;
    }
    PackedNode& P = View.m_Packed[Task.m_Packed];
    P.m_Aligned = 0;
    P.m_Begin = GetRecordBegin(View, Task.m_Record);
    P.m_End = GetRecordEnd(View, Task.m_Record);
    const Bounds Around = GetRecordBounds(View, Task.m_Record);
    vkr_EngMiscReachCalcNearPad(P.m_NearPad, Around.m_Min, Around.m_Max);
    std::uint32_t Next = View.m_PackedCnt;
    View.m_PackedCnt += Children;
    // Tasks are taken last first: the first child is packed first.
    TaskCnt += Children;
    std::size_t TaskSlot = TaskCnt;
    for (std::uint32_t k = 0; k < kPackedSlots; ++k) {
      if (k >= SlotCnt) {
        FillEmptySlot(P, k);
        continue;
      }
      if (Slots[k].m_Kind == PackedRecord::kOwnBox) {
        if (vkr_CEngMiscReachAligned::IsAligned(View.m_Entries[Slots[k].m_Index].m_Rot))
          P.m_Aligned |= 1u << k;
        FillSlot(P, View, k, Slots[k], Slots[k].m_Index | kTopBit);
        continue;
      }
      View.m_Tasks[--TaskSlot] = {Next, Slots[k]};
      FillSlot(P, View, k, Slots[k], Next++);
    }
  }
  return true;
}

std::uint8_t* vkr_CEngMiscSpaceView::vkr_CCopy::GetSlotCnt(const vkr_CEngMiscSpaceView& View,
                                                           PackedRecord Record) {
  VKR_ASSERT(Record.m_Kind != PackedRecord::kOwnBox);
  return &View.m_SlotCnts[Record.m_Kind == PackedRecord::kNode ? Record.m_Index
                                                               : View.m_NodeCnt + Record.m_Index];
}

// The slots Record takes in the packed node above it, and which of its
// children become packed nodes of their own; its children are counted.
void vkr_CEngMiscSpaceView::vkr_CCopy::CountSlots(vkr_CEngMiscSpaceView& View,
                                                  PackedRecord Record) {
  if (Record.m_Kind == PackedRecord::kOwnBox) return;
  if (Record.m_Kind == PackedRecord::kNode) {
    const Node& N = View.m_Nodes[Record.m_Index];
    // A leaf stands for its entry tree, counted already.
    if (N.m_Lo == kNone && N.m_Hi == kNone) return;
  }
  PackedRecord Children[3];
  const int ChildCnt = ExpandRecord(Children, View, Record);
  std::uint32_t Cnt[3], Total = 0;
  for (int c = 0; c < ChildCnt; ++c) {
    Cnt[c] = Children[c].m_Kind == PackedRecord::kOwnBox ? 1 : *GetSlotCnt(View, Children[c]);
    Total += Cnt[c];
  }
  while (Total > kPackedSlots) {
    int Largest = 0;
    for (int c = 1; c < ChildCnt; ++c) Largest = Cnt[c] > Cnt[Largest] ? c : Largest;
    Total -= Cnt[Largest] - 1;
    Cnt[Largest] = 1;
    *GetSlotCnt(View, Children[Largest]) |= kSealed;
  }
  *GetSlotCnt(View, Record) = static_cast<std::uint8_t>(Total);
}

bool vkr_CEngMiscSpaceView::vkr_CCopy::IsSlot(const vkr_CEngMiscSpaceView& View,
                                              PackedRecord Record) {
  return Record.m_Kind == PackedRecord::kOwnBox || (*GetSlotCnt(View, Record) & kSealed) != 0;
}

// The slots of a packed node of Record: the records below it down to own
// boxes and records packed on their own, in walk order; returns how many.
std::uint32_t vkr_CEngMiscSpaceView::vkr_CCopy::GatherSlots(PackedRecord (&Slots)[kPackedSlots],
                                                            const vkr_CEngMiscSpaceView& View,
                                                            PackedRecord Record) {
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
      if (IsSlot(View, R)) {
        VKR_ASSERT(Cnt < kPackedSlots);
        Slots[Cnt++] = R;
        continue;
      }
    }
    PackedRecord Children[3];
    for (int c = ExpandRecord(Children, View, R); c-- > 0;) Stack[Top++] = Children[c];
  }
  return Cnt;
}

void vkr_CEngMiscSpaceView::vkr_CCopy::FillSlot(PackedNode& Packed,
                                                const vkr_CEngMiscSpaceView& View,
                                                std::uint32_t Slot, PackedRecord Record,
                                                std::uint32_t Ref) {
  const Bounds B = GetRecordBounds(View, Record);
  const float Min[3] = {B.m_Min.x, B.m_Min.y, B.m_Min.z};
  const float Max[3] = {B.m_Max.x, B.m_Max.y, B.m_Max.z};
  for (int a = 0; a < 3; ++a) {
    Packed.m_Min[a][Slot] = Min[a];
    Packed.m_Max[a][Slot] = Max[a];
  }
  Packed.m_Ref[Slot] = Ref;
}

void vkr_CEngMiscSpaceView::vkr_CCopy::FillEmptySlot(PackedNode& Packed, std::uint32_t Slot) {
  for (int a = 0; a < 3; ++a) {
    Packed.m_Min[a][Slot] = std::numeric_limits<float>::quiet_NaN();
    Packed.m_Max[a][Slot] = std::numeric_limits<float>::quiet_NaN();
  }
  Packed.m_Ref[Slot] = 0;
}
