// The view: a copy of a space's tree in walk order (its walks are in
// eng_misc_space_view_walk.cpp, its packed nodes in
// eng_misc_space_view_pack.cpp).
#include <cstring>
#include <new>

#include "eng_misc_space_use.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space_view.h"
#include "velkor/sys/alloc.h"
#include "velkor/sys/assert.h"
#include "view/eng_misc_space_view_arrays.h"
#include "view/eng_misc_space_view_copy.h"

namespace {

// The indices are 32 bits, kNone is one of them, and the reach walk's nodes
// keep a flag in the top bit.
constexpr std::size_t kMaxRecords = 0x7ffffffeu;

}  // namespace

vkr_CEngMiscSpaceView::vkr_CEngMiscSpaceView()
    : m_ChangeCnt(0),
      m_Nodes(nullptr),
      m_ReachNodes(nullptr),
      m_Entries(nullptr),
      m_Bounds(nullptr),
      m_OwnBounds(nullptr),
      m_Packed(nullptr),
      m_Takes(nullptr),
      m_NodeCnt(0),
      m_EntryCnt(0),
      m_PackedCnt(0),
      m_NodeCap(0),
      m_EntryCap(0),
      m_PackedCap(0),
      m_TakeCap(0),
      m_SubtreeEnds(nullptr),
      m_SubtreeEndCap(0),
      m_Tasks(nullptr),
      m_TaskCap(0),
      m_SlotCnts(nullptr),
      m_SlotCntCap(0),
      m_Pending(nullptr),
      m_PendingCap(0),
      m_UseAvx2(vkr_EngMiscViewHasAvx2()) {}

vkr_CEngMiscSpaceView::~vkr_CEngMiscSpaceView() { vkr_CCopy::ReleaseArrays(*this); }

bool vkr_CEngMiscSpaceView::Build(vkr_CEngMiscSpace& Space) {
  // The arrays are kept for the new copy: a rebuild of an unchanged number
  // of records allocates nothing.
  m_Space = nullptr;
  m_NodeCnt = 0;
  m_EntryCnt = 0;
  const vkr_CEngMiscSpace::vkr_CUse Use(Space, vkr_CEngMiscSpace::vkr_CUse::kWalk,
                                        "a view's Build during a change of its space");
  if (Use.IsRefused() || (Space.m_RootNode && !(vkr_CCopy::CopyRoot(*this, Space.m_RootNode) &&
                                                vkr_CCopy::BuildReachNodes(*this) &&
                                                vkr_CCopy::BuildPackedNodes(*this)))) {
    Clear();
    return false;
  }
  m_Space = &Space;
  m_ChangeCnt = Space.GetChangeCnt();
  return true;
}

void vkr_CEngMiscSpaceView::Clear() {
  m_Space = nullptr;
  vkr_CCopy::ReleaseArrays(*this);
}

bool vkr_CEngMiscSpaceView::vkr_CCopy::CopyRoot(vkr_CEngMiscSpaceView& View,
                                                const vkr_CEngMiscSpaceNode* Root) {
  if (!Reserve(View, 1, 0)) return false;
  View.m_NodeCnt = 1;
  CopyNode(View, Root, 0);
  return CopyBranches(View) && CopyWalkEntries(View);
}

// Makes room for Cnt more records still to copy on the scratch stack.
bool vkr_CEngMiscSpaceView::vkr_CCopy::ReservePending(vkr_CEngMiscSpaceView& View, std::size_t Top,
                                                      std::size_t Cnt) {
  return vkr_EngMiscViewGrowArray(View.m_Pending, View.m_PendingCap, Top, Top + Cnt);
}

bool vkr_CEngMiscSpaceView::IsCurrent() const {
  return m_Space && m_Space->GetChangeCnt() == m_ChangeCnt;
}

std::size_t vkr_CEngMiscSpaceView::GetMemoryBytes() const {
  return m_NodeCap * (sizeof(Node) + sizeof(ReachNode)) +
         m_EntryCap * (sizeof(Entry) + 2 * sizeof(Bounds)) + m_PackedCap * sizeof(PackedNode) +
         m_TakeCap * sizeof(vkr_CEngMiscSpaceEntry*) + m_SubtreeEndCap * sizeof(std::uint32_t) +
         m_TaskCap * sizeof(PackedTask) + m_SlotCntCap + m_PendingCap * sizeof(PendingCopy);
}

void vkr_CEngMiscSpaceView::vkr_CCopy::ReleaseArrays(vkr_CEngMiscSpaceView& View) {
  vkr_SysDeleteFunc(View.m_Nodes);
  vkr_SysDeleteFunc(View.m_ReachNodes);
  View.m_ReachNodes = nullptr;
  vkr_SysDeleteFunc(View.m_Entries);
  vkr_SysDeleteFunc(View.m_Bounds);
  vkr_SysDeleteFunc(View.m_OwnBounds);
  View.m_OwnBounds = nullptr;
  vkr_SysDeleteFunc(View.m_Packed);
  View.m_Packed = nullptr;
  View.m_PackedCnt = 0;
  View.m_PackedCap = 0;
  vkr_SysDeleteFunc(View.m_Takes);
  View.m_Takes = nullptr;
  View.m_TakeCap = 0;
  vkr_SysDeleteFunc(View.m_SubtreeEnds);
  View.m_SubtreeEnds = nullptr;
  View.m_SubtreeEndCap = 0;
  vkr_SysDeleteFunc(View.m_Tasks);
  View.m_Tasks = nullptr;
  View.m_TaskCap = 0;
  vkr_SysDeleteFunc(View.m_SlotCnts);
  View.m_SlotCnts = nullptr;
  View.m_SlotCntCap = 0;
  vkr_SysDeleteFunc(View.m_Pending);
  View.m_Pending = nullptr;
  View.m_PendingCap = 0;
  View.m_Nodes = nullptr;
  View.m_Entries = nullptr;
  View.m_Bounds = nullptr;
  View.m_NodeCnt = 0;
  View.m_EntryCnt = 0;
  View.m_NodeCap = 0;
  View.m_EntryCap = 0;
}

bool vkr_CEngMiscSpaceView::vkr_CCopy::Reserve(vkr_CEngMiscSpaceView& View, std::size_t NodeCnt,
                                               std::size_t EntryCnt) {
  if (NodeCnt > kMaxRecords || EntryCnt > kMaxRecords) return false;
  std::size_t ReachCap = View.m_NodeCap;
  if (!vkr_EngMiscViewGrowArray(View.m_ReachNodes, ReachCap, 0, NodeCnt)) return false;
  if (!vkr_EngMiscViewGrowArray(View.m_Nodes, View.m_NodeCap, View.m_NodeCnt, ReachCap))
    return false;
  VKR_ASSERT(ReachCap == View.m_NodeCap);
  // Entries and their bounds grow together, so that one capacity serves both.
  std::size_t BoundsCap = View.m_EntryCap, OwnCap = View.m_EntryCap;
  if (!vkr_EngMiscViewGrowArray(View.m_Bounds, BoundsCap, View.m_EntryCnt, EntryCnt)) return false;
  if (!vkr_EngMiscViewGrowArray(View.m_OwnBounds, OwnCap, View.m_EntryCnt, BoundsCap)) return false;
  if (!vkr_EngMiscViewGrowArray(View.m_Entries, View.m_EntryCap, View.m_EntryCnt, BoundsCap))
    return false;
  VKR_ASSERT(View.m_EntryCap == BoundsCap && OwnCap == BoundsCap);
  return true;
}

// Writes the record of Source at Index; its entries come later.
void vkr_CEngMiscSpaceView::vkr_CCopy::CopyNode(vkr_CEngMiscSpaceView& View,
                                                const vkr_CEngMiscSpaceNode* Source,
                                                std::uint32_t Index) {
  ::new (&View.m_Nodes[Index])
      Node{Source->m_BoundMin, Source->m_BoundMax, Source, 0, 0, kNone, kNone};
}

// The entries of every node, in walk order (a node's own, then everything
// below its low branch, then below its high one), so that a walk reads them
// front to back.
bool vkr_CEngMiscSpaceView::vkr_CCopy::CopyWalkEntries(vkr_CEngMiscSpaceView& View) {
  std::size_t Top = 0;
  if (!ReservePending(View, Top, 1)) return false;
  View.m_Pending[Top++] = {nullptr, 0, false};
  while (Top != 0) {
    const std::uint32_t Index = View.m_Pending[--Top].m_Index;
    View.m_Nodes[Index].m_EntryBegin = View.m_EntryCnt;
    if (View.m_Nodes[Index].m_Id->m_EntryRoot &&
        !CopyEntries(View, Top, View.m_Nodes[Index].m_Id->m_EntryRoot)) {
      return false;
    }
    View.m_Nodes[Index].m_EntryEnd = View.m_EntryCnt;
    const std::uint32_t Lo = View.m_Nodes[Index].m_Lo, Hi = View.m_Nodes[Index].m_Hi;
    if (!ReservePending(View, Top, 2)) return false;
    // The stack gives back last what went on first.
    if (Hi != kNone) View.m_Pending[Top++] = {nullptr, Hi, false};
    if (Lo != kNone) View.m_Pending[Top++] = {nullptr, Lo, false};
  }
  return true;
}

// The two branches of a node lie side by side, so that the branch order and
// both bound tests read one place; below them come the low branch's own
// branches and everything under them, then the high branch's.
bool vkr_CEngMiscSpaceView::vkr_CCopy::CopyBranches(vkr_CEngMiscSpaceView& View) {
  std::size_t Top = 0;
  if (!ReservePending(View, Top, 1)) return false;
  View.m_Pending[Top++] = {nullptr, 0, false};
  while (Top != 0) {
    const std::uint32_t Index = View.m_Pending[--Top].m_Index;
    const vkr_CEngMiscSpaceNode* Lo = View.m_Nodes[Index].m_Id->m_BrLo;
    const vkr_CEngMiscSpaceNode* Hi = View.m_Nodes[Index].m_Id->m_BrHi;
    if (!Lo && !Hi) continue;
    const std::size_t Cnt = std::size_t{Lo != nullptr} + std::size_t{Hi != nullptr};
    if (!Reserve(View, View.m_NodeCnt + Cnt, View.m_EntryCnt) || !ReservePending(View, Top, 2))
      return false;
    std::uint32_t Next = View.m_NodeCnt;
    View.m_NodeCnt += static_cast<std::uint32_t>(Cnt);
    if (Lo) {
      View.m_Nodes[Index].m_Lo = Next;
      CopyNode(View, Lo, Next++);
    }
    if (Hi) {
      View.m_Nodes[Index].m_Hi = Next;
      CopyNode(View, Hi, Next);
    }
    if (Hi) View.m_Pending[Top++] = {nullptr, View.m_Nodes[Index].m_Hi, false};
    if (Lo) View.m_Pending[Top++] = {nullptr, View.m_Nodes[Index].m_Lo, false};
  }
  return true;
}

bool vkr_CEngMiscSpaceView::vkr_CCopy::BuildReachNodes(vkr_CEngMiscSpaceView& View) {
  for (std::uint32_t i = 0; i < View.m_NodeCnt; ++i) {
    const Node& N = View.m_Nodes[i];
    ReachNode& R = View.m_ReachNodes[i];
    R = {N.m_BoundMin, N.m_BoundMax, 0, N.m_EntryBegin};
    if (N.m_Lo == kNone && N.m_Hi == kNone) {
      R.m_Next = N.m_EntryEnd | kTopBit;
    } else {
      R.m_Next = N.m_Lo != kNone ? N.m_Lo : N.m_Hi;
      if (N.m_Lo != kNone && N.m_Hi != kNone) R.m_EntryBegin |= kTopBit;
    }
  }
  return true;
}

// The entry tree of Root in pre-order, on the scratch stack above Base: an
// entry, then its left subtree, then its right; the end of its subtree is
// known once both are copied.
bool vkr_CEngMiscSpaceView::vkr_CCopy::CopyEntries(vkr_CEngMiscSpaceView& View, std::size_t Base,
                                                   const vkr_CEngMiscSpaceEntry* Root) {
  std::size_t Top = Base;
  if (!ReservePending(View, Top, 1)) return false;
  View.m_Pending[Top++] = {Root, 0, false};
  while (Top != Base) {
    const PendingCopy Item = View.m_Pending[--Top];
    if (Item.m_SubtreeDone) {
      View.m_Entries[Item.m_Index].m_SubtreeEnd = View.m_EntryCnt;
      continue;
    }
    const auto* Source = static_cast<const vkr_CEngMiscSpaceEntry*>(Item.m_Entry);
    if (!Reserve(View, View.m_NodeCnt, std::size_t{View.m_EntryCnt} + 1) ||
        !ReservePending(View, Top, 3))
      return false;
    const std::uint32_t Index = View.m_EntryCnt++;
    ::new (&View.m_Entries[Index]) Entry{const_cast<vkr_CEngMiscSpaceEntry*>(Source), Source->m_Pos,
                                         Source->m_Rot, Source->m_Ext, 0};
    ::new (&View.m_Bounds[Index]) Bounds{Source->m_BoundMin, Source->m_BoundMax};
    // An entry without entry children keeps its own box's bounds.
    ::new (&View.m_OwnBounds[Index]) Bounds{Source->m_BoundMin, Source->m_BoundMax};
    if (Source->m_EntryLeft || Source->m_EntryRight) {
      vkr_EngSpaceCalcBoxBounds(View.m_OwnBounds[Index].m_Min, View.m_OwnBounds[Index].m_Max,
                                Source->m_Pos, Source->m_Rot, Source->m_Ext);
    }
    View.m_Pending[Top++] = {nullptr, Index, true};
    if (Source->m_EntryRight) View.m_Pending[Top++] = {Source->m_EntryRight, 0, false};
    if (Source->m_EntryLeft) View.m_Pending[Top++] = {Source->m_EntryLeft, 0, false};
  }
  return true;
}
