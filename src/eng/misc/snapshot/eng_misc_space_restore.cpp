// Restoring: a snapshot checked whole, the nodes it needs reserved, the tree
// built from the records in one pass, and kept only when Validate accepts
// it: each record is checked as the build completes it, with Validate's own
// checks of a record. Every record the build overwrites is copied first into
// a scratch block that the space keeps, so that a rejected tree is undone
// exactly and a later restore of a similar size allocates nothing.
#include <cmath>
#include <new>

#include "eng_misc_space_use.h"
#include "snapshot/eng_misc_space_build.h"
#include "snapshot/eng_misc_space_entry_state.h"
#include "snapshot/eng_misc_space_link_walk.h"
#include "snapshot/eng_misc_space_restore_undo.h"
#include "snapshot/eng_misc_space_snapshots.h"
#include "tree/eng_misc_space_last_bits.h"
#include "tree/eng_misc_space_record_check.h"
#include "tree/eng_misc_space_tree.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_snapshot.h"
#include "velkor/sys/alloc.h"
#include "velkor/sys/assert.h"

namespace {

using Vec = vkr_CUtilVec3<float>;

// Whether a cell lies in Restore's grid range: within 2^15 edges of the
// origin on every axis. There Restore tests, beyond the record checks it
// shares with Validate, that a node's cell is a cell of the grid
// (IsGridCell) and that a branch lies near its parent (LiesBelowExactParent).
// The range is narrower than the record checks' (2^22 edges, where halving
// steps by exact quarter edges: vkr_CRecordCheck::HasExactGrid); a cell
// between the two gets the record checks only. Each test is written out per
// axis, as the checks run for every node.
bool IsInRestoreGridRangeOn(float Cen, float Ext) { return std::fabs(Cen) <= 0x1p15f * Ext; }

bool IsInRestoreGridRange(const Vec& Cen, const Vec& Ext) {
  return IsInRestoreGridRangeOn(Cen.x, Ext.x) && IsInRestoreGridRangeOn(Cen.y, Ext.y) &&
         IsInRestoreGridRangeOn(Cen.z, Ext.z);
}

// Whether a branch lies where insertion can put one below a parent in
// Restore's grid range: within the parent's cell, or beyond an upper face by
// less than the parent's edge, allowing each centre its last bits.
bool LiesBelowOn(float Cen, float NodeCen, float NodeExt) {
  const float Slack = vkr_EngMiscCalcLastBits(Cen, NodeCen);
  const float Beyond = Cen - NodeCen;
  return -Beyond <= 0.5f * NodeExt + Slack && Beyond <= 1.5f * NodeExt + Slack;
}

bool LiesBelowExactParent(const Vec& Cen, const Vec& NodeCen, const Vec& NodeExt) {
  return !IsInRestoreGridRange(NodeCen, NodeExt) ||
         (LiesBelowOn(Cen.x, NodeCen.x, NodeExt.x) && LiesBelowOn(Cen.y, NodeCen.y, NodeExt.y) &&
          LiesBelowOn(Cen.z, NodeCen.z, NodeExt.z));
}

}  // namespace

// Undoes a restore unless it is committed, the same way on every path that
// gives up: the nodes it added to the free list are released, and once the
// undo block has begun keeping records, each of them is written back; the
// root and the node count are those from before. Made once the snapshot is
// checked and the undo block reserved, before the first node is added.
class vkr_CEngMiscSpaceSnapshots::vkr_CRestoreGuard {
 public:
  vkr_CRestoreGuard(vkr_CEngMiscSpace& Space, vkr_CEngSpaceEntry* const* Entries, std::size_t Count,
                    std::size_t OldNodes)
      : m_Space(Space),
        m_Entries(Entries),
        m_Count(Count),
        m_OldRoot(Space.m_RootNode),
        m_OldNodes(OldNodes) {}
  ~vkr_CRestoreGuard() {
    if (m_Committed) return;
    if (m_Keeping) m_Space.m_RestoreUndo->Undo(m_Space.m_FreeNodeList, m_Entries, m_Count);
    m_Space.m_RootNode = m_OldRoot;
    m_Space.m_NodeCount = m_OldNodes;
    for (std::size_t i = 0; i < m_Added; ++i) m_Space.FreeNode();
  }
  vkr_CRestoreGuard(const vkr_CRestoreGuard&) = delete;
  vkr_CRestoreGuard& operator=(const vkr_CRestoreGuard&) = delete;

  /// Puts a new node on the free list; false when there is no memory.
  bool AddFreeNode() {
    vkr_CEngMiscSpaceNode* Node = VKR_ENG_MISC_NEW vkr_CEngMiscSpaceNode();
    if (!Node) return false;
    m_Space.DeleteNode(Node);
    ++m_Added;
    return true;
  }
  /// From here on the undo block keeps every record before it changes,
  /// starting with the order of the free list.
  void BeginKeeping() {
    vkr_CEngMiscRestoreUndo& Undo = *m_Space.m_RestoreUndo;
    for (vkr_CEngMiscSpaceNode* N = m_Space.m_FreeNodeList; N; N = N->m_BrLo) {
      Undo.m_Free[Undo.m_FreeCount++] = N;
    }
    m_Keeping = true;
  }
  void Commit() { m_Committed = true; }

 private:
  vkr_CEngMiscSpace& m_Space;
  vkr_CEngSpaceEntry* const* m_Entries;
  std::size_t m_Count;
  vkr_CEngMiscSpaceNode* m_OldRoot;
  std::size_t m_OldNodes;
  std::size_t m_Added = 0;
  bool m_Keeping = false;
  bool m_Committed = false;
};

void vkr_CEngMiscSpaceSnapshots::ReleaseRestoreUndo() {
  vkr_SysDeleteFunc(m_Space.m_RestoreUndo);
  m_Space.m_RestoreUndo = nullptr;
}

bool vkr_CEngMiscSpaceSnapshots::ReserveRestoreUndo(std::size_t Entries, std::size_t Nodes,
                                                    std::size_t Free, std::size_t Positions) {
  vkr_CEngMiscRestoreUndo*& Undo = m_Space.m_RestoreUndo;
  const std::size_t Bytes = vkr_CEngMiscRestoreUndo::CalcBytes(Entries, Nodes, Free, Positions);
  if (!Undo || Undo->m_Bytes < Bytes) {
    // A quarter more than asked, so that a rollback whose tree grows a
    // little between restores does not allocate each time.
    const std::size_t Grown = Bytes + Bytes / 4;
    void* Mem = vkr_SysNewInfoFunc(Grown, __FILE__, __LINE__);
    if (!Mem) return false;
    ReleaseRestoreUndo();
    Undo = new (Mem) vkr_CEngMiscRestoreUndo();
    Undo->m_Bytes = Grown;
  }
  Undo->Lay(Entries, Nodes, Free, Positions);
  return true;
}

bool vkr_CEngMiscSpace::Restore(const char*& Fault, const void* Data, std::size_t Size,
                                vkr_CEngSpaceEntry* const* Entries, std::size_t Count) {
  const vkr_CUse Use(*this, vkr_CUse::kChange, "Restore during a walk of its space");
  if (Use.IsRefused()) {
    Fault = "the space was being walked";
    return false;
  }
  return vkr_CEngMiscSpaceSnapshots(*this).Restore(Fault, Data, Size, Entries, Count);
}

bool vkr_CEngMiscSpaceSnapshots::Restore(const char*& Fault, const void* Data, std::size_t Size,
                                         vkr_CEngSpaceEntry* const* Entries, std::size_t Count) {
  vkr_CEngMiscSnapshotReader Reader;
  if (!Reader.Open(Fault, Data, Size)) return false;
  const vkr_CEngMiscSnapshotHeader& H = Reader.GetHeader();
  if (H.m_EntryCount != Count) {
    Fault = "the list of entries is not as long as the snapshot's";
    return false;
  }
  std::size_t ListedInTree = 0;
  if (!CheckListed(Fault, ListedInTree, Entries, Count)) return false;

  // What the space holds now, and what it must hold: the saved tree and at
  // least the saved number of recycled nodes.
  const std::size_t OldNodes = CountNodes();
  const std::size_t OldFree = CountFreeNodes();
  std::size_t OldEntries = 0;
  vkr_CLinkWalk::EachEntry(m_Space.m_RootNode,
                           [&](vkr_CEngMiscSpaceNode*, vkr_CEngMiscSpaceEntry*) { ++OldEntries; });
  // The reader bounds this sum by twice the entries plus one.
  const std::size_t Need = H.m_NodeCount + H.m_FreeNodeCount;
  const std::size_t Extra = Need > OldNodes + OldFree ? Need - OldNodes - OldFree : 0;
  // Copies: the listed entries not in a new entry's state, and the entries
  // of the tree that are not listed (once no entry is listed twice).
  std::size_t Kept = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    if (!vkr_CEntryState::IsNew(static_cast<const vkr_CEngMiscSpaceEntry*>(Entries[i]))) ++Kept;
  }
  if (ListedInTree > OldEntries) {
    Fault = "an entry is listed twice";
    return false;
  }
  if (!ReserveRestoreUndo(Kept + OldEntries - ListedInTree, OldNodes, OldFree + Extra, Count)) {
    Fault = "out of memory";
    return false;
  }
  if (!Reader.Check(Fault, m_Space.m_RestoreUndo->m_Seen)) return false;

  vkr_CRestoreGuard Guard(m_Space, Entries, Count, OldNodes);
  for (std::size_t i = 0; i < Extra; ++i) {
    if (!Guard.AddFreeNode()) {
      Fault = "out of memory";
      return false;
    }
  }
  // Recycling the new nodes counted them out of a tree they never were in.
  m_Space.m_NodeCount = OldNodes;
  if (!TakeOutTree(Fault, Guard, Entries, Count)) return false;
  // Counted even when the result is rejected and the old tree comes back: a
  // view of the space then builds again, which is always safe.
  ++m_Space.m_ChangeCnt;
  if (!BuildFromRecords(Fault, Reader, Entries) ||
      !vkr_CEngMiscSpaceTree::CheckNodeStorage(Fault, m_Space)) {
    return false;
  }
  // The build checked each record with Validate's own record checks, the
  // links are its own making, and the rest was checked just now.
  VKR_ASSERT(vkr_CEngMiscSpaceTree::CheckTree(m_Space) == nullptr);
  Guard.Commit();
  Fault = nullptr;
  return true;
}

bool vkr_CEngMiscSpaceSnapshots::TakeOutTree(const char*& Fault, vkr_CRestoreGuard& Guard,
                                             vkr_CEngSpaceEntry* const* Entries,
                                             std::size_t Count) {
  vkr_CEngMiscRestoreUndo& Undo = *m_Space.m_RestoreUndo;
  Guard.BeginKeeping();
  vkr_CLinkWalk::PreOrder(m_Space.m_RootNode, [&](vkr_CEngMiscSpaceNode* N) { Undo.KeepNode(N); });
  for (std::size_t i = 0; i < Count; ++i) {
    Undo.KeepListed(static_cast<vkr_CEngMiscSpaceEntry*>(Entries[i]), i);
  }
  // The walk below then skips the listed entries.
  if (!MarkListed(Fault, Entries, Count)) return false;
  const std::size_t ListedCopies = Undo.m_EntryCount;
  vkr_CLinkWalk::EachEntry(m_Space.m_RootNode,
                           [&](vkr_CEngMiscSpaceNode*, vkr_CEngMiscSpaceEntry* E) {
                             if (!IsMarked(E)) Undo.KeepEntry(E);
                           });
  for (std::size_t i = ListedCopies; i < Undo.m_EntryCount; ++i) {
    vkr_CEngMiscSpaceEntry* E = Undo.m_Entries[i].m_Entry;
    vkr_CEngMiscSpaceTree::SetZeroBox(E);
    vkr_CEngMiscSpaceTree::ClearTreeFields(E);
  }
  m_Space.m_RootNode = nullptr;
  m_Space.m_NodeCount = 0;
  vkr_CEngMiscSpaceNode* Tail = nullptr;
  for (std::size_t i = 0; i < Undo.m_NodeCount; ++i) {
    vkr_CEngMiscSpaceNode* N = Undo.m_Nodes[i].m_Node;
    N->m_BrLo = Tail;
    Tail = N;
  }
  if (Tail) {
    vkr_CEngMiscSpaceNode* Last = Undo.m_Nodes[0].m_Node;
    Last->m_BrLo = m_Space.m_FreeNodeList;
    m_Space.m_FreeNodeList = Tail;
  }
  return true;
}

// Every cell insertion makes is the cube of some level that holds the
// cell's centre, halved x, y, z, x, ... towards that centre: the cell of a
// box starts at the level of its largest extent, a branch cell at the first
// level whose cube holds both cells. So a cell is of the grid when one of
// the levels from its own up gives it back, up to the last bits of its
// centre. Cells outside Restore's grid range, and cells of points, pass.
bool vkr_CEngMiscSpaceSnapshots::IsGridCell(const Vec& Cen, const Vec& Ext) const {
  if (Ext == Vec(0.0f) || !IsInRestoreGridRange(Cen, Ext)) return true;
  // Ext has a cell's shape (the reader checked it: x alone, or x and y, half
  // the others at most), so halving x, y, z, x, ... until the extent is Ext
  // halves each axis until it reaches its part of Ext, and no axis depends
  // on another: each is halved on its own.
  VKR_ASSERT(Ext.x <= Ext.y && Ext.y <= Ext.z && Ext.z <= 2.0f * Ext.x);
  const auto HalvesTo = [](float CurCen, float CurExt, float Cen, float Ext) {
    for (; CurExt > Ext; CurExt *= 0.5f) CurCen += (Cen < CurCen ? -0.25f : 0.25f) * CurExt;
    return CurExt == Ext && std::fabs(CurCen - Cen) <= vkr_EngMiscCalcLastBits(CurCen, Cen);
  };
  for (int Exp = std::ilogb(Ext.z) - 1, Levels = 0; Levels < 64; ++Exp, ++Levels) {
    Vec CurCen, CurExt;
    m_Space.CalcExpCenExt(CurCen, CurExt, Cen, Exp);
    if (HalvesTo(CurCen.x, CurExt.x, Cen.x, Ext.x) && HalvesTo(CurCen.y, CurExt.y, Cen.y, Ext.y) &&
        HalvesTo(CurCen.z, CurExt.z, Cen.z, Ext.z)) {
      return true;
    }
  }
  return false;
}

// Each record is checked as the build completes it, while it and its
// children are fresh in the cache: what Validate checks of a record, and
// beyond that, nodes' cells that insertion can make (IsGridCell) and
// branches near exact parents. Validate checks branches against their
// parents only where the grid arithmetic of both cells is exact; insertion
// never hangs a cell far outside an exact parent, and later placements
// would then link cells on the wrong side of a split.
bool vkr_CEngMiscSpaceSnapshots::BuildFromRecords(const char*& Fault,
                                                  vkr_CEngMiscSnapshotReader& Reader,
                                                  vkr_CEngSpaceEntry* const* Entries) {
  using vkr_CRecordCheck = vkr_CEngMiscSpaceTree::vkr_CRecordCheck;
  class vkr_CChecks {
   public:
    explicit vkr_CChecks(const vkr_CEngMiscSpaceSnapshots& Snapshots) : m_Snapshots(Snapshots) {}
    void Added(vkr_CEngMiscSpaceNode* N) {
      m_NodeExact = vkr_CRecordCheck::HasExactGrid(N->m_Cen, N->m_Ext);
      if (m_Fault) return;
      if (!m_Snapshots.IsGridCell(N->m_Cen, N->m_Ext)) {
        m_Fault = "a node's cell is not a cell of the grid";
      } else if (const vkr_CEngMiscSpaceNode* Par = N->m_Parent) {
        m_Fault = vkr_CRecordCheck::CheckBranch(
            m_Cells, Par, vkr_CRecordCheck::HasExactGrid(Par->m_Cen, Par->m_Ext), N);
        if (!m_Fault && !LiesBelowExactParent(N->m_Cen, Par->m_Cen, Par->m_Ext)) {
          m_Fault = "a branch's cell lies far outside its parent's cell";
        }
      }
    }
    void Done(vkr_CEngMiscSpaceNode* N) {
      if (!m_Fault) m_Fault = vkr_CRecordCheck::CheckNodeBounds(N);
    }
    // Entries are complete before the next node comes: theirs is the last one.
    void Done(vkr_CEngMiscSpaceEntry* E) {
      if (!m_Fault) {
        m_Fault = vkr_CRecordCheck::CheckEntry(m_Snapshots.m_Space, E->m_Node, m_NodeExact, E);
      }
    }
    const char* m_Fault = nullptr;

   private:
    const vkr_CEngMiscSpaceSnapshots& m_Snapshots;
    vkr_CRecordCheck::vkr_CAncestorCells m_Cells;
    bool m_NodeExact = false;
  };
  const vkr_CEngMiscSnapshotHeader& H = Reader.GetHeader();
  const auto SetState = [&](const vkr_CEngMiscSnapshotEntry& Rec) {
    vkr_CEngMiscSpaceEntry* E = static_cast<vkr_CEngMiscSpaceEntry*>(Entries[Rec.m_Index]);
    vkr_CEntryState::Copy(*E, Rec);
    return E;
  };
  vkr_CTreeBuilder Builder(m_Space);
  vkr_CChecks Checks(*this);
  vkr_CEngMiscSnapshotNode NodeRec;
  vkr_CEngMiscSnapshotEntry EntryRec;
  // A rejected build stops; the caller undoes what it got to.
  for (std::uint64_t n = 0; n < H.m_NodeCount && !Checks.m_Fault; ++n) {
    Reader.ReadNode(NodeRec);
    Builder.AddNode(Checks, NodeRec.m_Flags, NodeRec.m_Cen, NodeRec.m_Ext, NodeRec.m_BoundMin,
                    NodeRec.m_BoundMax);
    for (std::uint32_t k = 0; k < NodeRec.m_EntryCount; ++k) {
      Reader.ReadEntry(EntryRec);
      Builder.AddEntry(Checks, SetState(EntryRec), EntryRec.m_Flags);
    }
  }
  if (!Checks.m_Fault) Builder.Finish(Checks);
  if (Checks.m_Fault) {
    Fault = Checks.m_Fault;
    return false;
  }
  for (std::uint64_t i = H.m_TreeEntryCount; i < H.m_EntryCount; ++i) {
    Reader.ReadEntry(EntryRec);
    vkr_CTreeBuilder::SetLoose(SetState(EntryRec));
  }
  return true;
}
