// Restoring: a snapshot checked whole, the nodes it needs reserved, the tree
// built from the records in one pass, and kept only when Validate accepts
// it: each record is checked as the build completes it, with Validate's own
// checks of a record. Every record the build overwrites is copied first into a scratch block
// that the space keeps, so that a rejected tree is undone exactly and a
// later restore of a similar size allocates nothing.
#include <cmath>
#include <cstring>
#include <new>

#include "eng_misc_space_build.h"
#include "eng_misc_space_entry_state.h"
#include "eng_misc_space_last_bits.h"
#include "eng_misc_space_link_walk.h"
#include "eng_misc_space_record_check.h"
#include "eng_misc_space_use.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_snapshot.h"
#include "velkor/sys/alloc.h"
#include "velkor/sys/assert.h"

namespace {

using Vec = vkr_CUtilVec3<float>;

// Whether a cell's grid arithmetic is exact: its centre within 2^15 edges
// of the origin on every axis.
// Each test is written out per axis, as the checks run for every node.
bool HasExactGridOn(float Cen, float Ext) { return std::fabs(Cen) <= 0x1p15f * Ext; }

bool HasExactGridOf(const Vec& Cen, const Vec& Ext) {
  return HasExactGridOn(Cen.x, Ext.x) && HasExactGridOn(Cen.y, Ext.y) &&
         HasExactGridOn(Cen.z, Ext.z);
}

// Whether a branch lies where insertion can put one below a parent whose
// grid arithmetic is exact: within the parent's cell, or beyond an upper
// face by less than the parent's edge, allowing each centre its last bits.
bool LiesBelowOn(float Cen, float NodeCen, float NodeExt) {
  const float Slack = vkr_EngMiscCalcLastBits(Cen, NodeCen);
  const float Beyond = Cen - NodeCen;
  return -Beyond <= 0.5f * NodeExt + Slack && Beyond <= 1.5f * NodeExt + Slack;
}

bool LiesBelowExactParent(const Vec& Cen, const Vec& NodeCen, const Vec& NodeExt) {
  return !HasExactGridOf(NodeCen, NodeExt) ||
         (LiesBelowOn(Cen.x, NodeCen.x, NodeExt.x) && LiesBelowOn(Cen.y, NodeCen.y, NodeExt.y) &&
          LiesBelowOn(Cen.z, NodeCen.z, NodeExt.z));
}

template <class T>
std::size_t AlignUp(std::size_t Size) {
  return (Size + alignof(T) - 1) / alignof(T) * alignof(T);
}

}  // namespace

// The scratch block: this header, then the copies of overwritten entries, of
// the tree's nodes, the free list in order, the bitmap of entry positions
// seen and the bitmap of listed entries that were in the state of a new
// entry, which need no copy (loading into new entries copies nothing).
class vkr_CEngMiscSpace::vkr_CRestoreUndo {
 public:
  class vkr_CEntryCopy {
   public:
    vkr_CEngMiscSpaceEntry* m_Entry;
    vkr_CEngMiscSpaceNode* m_Node;
    vkr_CEngMiscSpaceEntry* m_EntryParent;
    vkr_CEngMiscSpaceEntry* m_EntryLeft;
    vkr_CEngMiscSpaceEntry* m_EntryRight;
    std::int32_t m_EntryCnt;
    vkr_CUtilVec3<float> m_BoundMin, m_BoundMax, m_Pos;
    vkr_CUtilQuat<float> m_Rot;
    vkr_CUtilVec3<float> m_Ext;
  };
  class vkr_CNodeCopy {
   public:
    vkr_CEngMiscSpaceNode* m_Node;
    vkr_CEngMiscSpaceNode m_Copy;
  };

  static std::size_t CalcBytes(std::size_t Entries, std::size_t Nodes, std::size_t Free,
                               std::size_t Positions) {
    return AlignUp<vkr_CEntryCopy>(sizeof(vkr_CRestoreUndo)) + Entries * sizeof(vkr_CEntryCopy) +
           Nodes * sizeof(vkr_CNodeCopy) + Free * sizeof(vkr_CEngMiscSpaceNode*) +
           2 * ((Positions + 7) / 8);
  }

  /// Lays the parts out in a block of m_Bytes bytes for these counts.
  void Lay(std::size_t Entries, std::size_t Nodes, std::size_t Free, std::size_t Positions) {
    unsigned char* At =
        reinterpret_cast<unsigned char*>(this) + AlignUp<vkr_CEntryCopy>(sizeof(vkr_CRestoreUndo));
    m_Entries = reinterpret_cast<vkr_CEntryCopy*>(At);
    m_Nodes = reinterpret_cast<vkr_CNodeCopy*>(At += Entries * sizeof(vkr_CEntryCopy));
    m_Free = reinterpret_cast<vkr_CEngMiscSpaceNode**>(At += Nodes * sizeof(vkr_CNodeCopy));
    m_Seen = At + Free * sizeof(vkr_CEngMiscSpaceNode*);
    m_New = m_Seen + (Positions + 7) / 8;
    std::memset(m_New, 0, (Positions + 7) / 8);
    m_EntryCount = m_NodeCount = m_FreeCount = 0;
  }

  void KeepEntry(vkr_CEngMiscSpaceEntry* E) {
    vkr_CEntryCopy& C = m_Entries[m_EntryCount++];
    C.m_Entry = E;
    C.m_Node = E->m_Node;
    C.m_EntryParent = E->m_EntryParent;
    C.m_EntryLeft = E->m_EntryLeft;
    C.m_EntryRight = E->m_EntryRight;
    vkr_CEntryState::Copy(C, *E);
  }

  /// Keeps listed entry i, or only notes that it is in a new entry's state.
  void KeepListed(vkr_CEngMiscSpaceEntry* E, std::size_t i) {
    if (IsNew(E)) {
      m_New[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
    } else {
      KeepEntry(E);
    }
  }

  /// Whether E holds exactly what a new entry holds, bit for bit.
  static bool IsNew(const vkr_CEngMiscSpaceEntry* E) {
    const vkr_CUtilQuat<float> Zero(0.0f);
    const auto IsZero = [&Zero](const auto& v) { return std::memcmp(&v, &Zero, sizeof v) == 0; };
    return !E->m_Node && !E->m_EntryParent && !E->m_EntryLeft && !E->m_EntryRight &&
           !E->m_EntryCnt && IsZero(E->m_BoundMin) && IsZero(E->m_BoundMax) && IsZero(E->m_Pos) &&
           IsZero(E->m_Rot) && IsZero(E->m_Ext);
  }

  void KeepNode(vkr_CEngMiscSpaceNode* N) {
    vkr_CNodeCopy* C = &m_Nodes[m_NodeCount++];
    C->m_Node = N;
    C->m_Copy = *N;
  }

  /// Writes back every record kept, in reverse, and the free list's order,
  /// and gives the listed entries noted as new that state again.
  void Undo(vkr_CEngMiscSpaceNode*& FreeNodeList, vkr_CEngSpaceEntry* const* Listed,
            std::size_t Count) {
    for (std::size_t i = 0; i < Count; ++i) {
      if (!(m_New[i / 8] >> (i % 8) & 1)) continue;
      vkr_CEngMiscSpaceEntry* E = static_cast<vkr_CEngMiscSpaceEntry*>(Listed[i]);
      ClearTreeFields(E);
      E->SetZeroBox();
    }
    for (std::size_t i = m_EntryCount; i-- > 0;) {
      const vkr_CEntryCopy& C = m_Entries[i];
      vkr_CEngMiscSpaceEntry* E = C.m_Entry;
      E->m_Node = C.m_Node;
      E->m_EntryParent = C.m_EntryParent;
      E->m_EntryLeft = C.m_EntryLeft;
      E->m_EntryRight = C.m_EntryRight;
      vkr_CEntryState::Copy(*E, C);
    }
    for (std::size_t i = 0; i < m_NodeCount; ++i) *m_Nodes[i].m_Node = m_Nodes[i].m_Copy;
    FreeNodeList = nullptr;
    for (std::size_t i = m_FreeCount; i-- > 0;) {
      m_Free[i]->m_BrLo = FreeNodeList;
      FreeNodeList = m_Free[i];
    }
  }

  std::size_t m_Bytes;
  vkr_CEntryCopy* m_Entries;
  vkr_CNodeCopy* m_Nodes;
  vkr_CEngMiscSpaceNode** m_Free;
  unsigned char* m_Seen;
  unsigned char* m_New;
  std::size_t m_EntryCount, m_NodeCount, m_FreeCount;
};

void vkr_CEngMiscSpace::ReleaseRestoreUndo() {
  vkr_SysDeleteFunc(m_RestoreUndo);
  m_RestoreUndo = nullptr;
}

bool vkr_CEngMiscSpace::ReserveRestoreUndo(std::size_t Entries, std::size_t Nodes, std::size_t Free,
                                           std::size_t Positions) {
  const std::size_t Bytes = vkr_CRestoreUndo::CalcBytes(Entries, Nodes, Free, Positions);
  if (!m_RestoreUndo || m_RestoreUndo->m_Bytes < Bytes) {
    // A quarter more than asked, so that a rollback whose tree grows a
    // little between restores does not allocate each time.
    const std::size_t Grown = Bytes + Bytes / 4;
    void* Mem = vkr_SysNewInfoFunc(Grown, __FILE__, __LINE__);
    if (!Mem) return false;
    ReleaseRestoreUndo();
    m_RestoreUndo = new (Mem) vkr_CRestoreUndo();
    m_RestoreUndo->m_Bytes = Grown;
  }
  m_RestoreUndo->Lay(Entries, Nodes, Free, Positions);
  return true;
}

bool vkr_CEngMiscSpace::Restore(const char*& Fault, const void* Data, std::size_t Size,
                                vkr_CEngSpaceEntry* const* Entries, std::size_t Count) {
  const vkr_CUse Use(*this, vkr_CUse::kChange, "Restore during a walk of its space");
  if (Use.IsRefused()) {
    Fault = "the space was being walked";
    return false;
  }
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
  vkr_CLinkWalk::EachEntry(m_RootNode,
                           [&](vkr_CEngMiscSpaceNode*, vkr_CEngMiscSpaceEntry*) { ++OldEntries; });
  // The reader bounds this sum by twice the entries plus one.
  const std::size_t Need = H.m_NodeCount + H.m_FreeNodeCount;
  const std::size_t Extra = Need > OldNodes + OldFree ? Need - OldNodes - OldFree : 0;
  // Copies: the listed entries not in a new entry's state, and the entries
  // of the tree that are not listed (once no entry is listed twice).
  std::size_t Kept = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    if (!vkr_CRestoreUndo::IsNew(static_cast<const vkr_CEngMiscSpaceEntry*>(Entries[i]))) ++Kept;
  }
  if (ListedInTree > OldEntries) {
    Fault = "an entry is listed twice";
    return false;
  }
  if (!ReserveRestoreUndo(Kept + OldEntries - ListedInTree, OldNodes, OldFree + Extra, Count)) {
    Fault = "out of memory";
    return false;
  }
  vkr_CRestoreUndo& Undo = *m_RestoreUndo;
  if (!Reader.Check(Fault, Undo.m_Seen)) return false;
  for (std::size_t i = 0; i < Extra; ++i) {
    vkr_CEngMiscSpaceNode* Node = VKR_ENG_MISC_NEW vkr_CEngMiscSpaceNode();
    if (!Node) {
      for (; i > 0; --i) FreeNode();
      m_NodeCount = OldNodes;
      Fault = "out of memory";
      return false;
    }
    DeleteNode(Node);
  }
  // Recycling the new nodes counted them out of a tree they never were in.
  m_NodeCount = OldNodes;

  // From here on every overwritten record is kept first. Listed entries
  // are marked (the walk below then skips them), the entries left in the
  // tree are taken out as by Extract, and the tree's nodes join the head of
  // the free list, for the build to take.
  for (vkr_CEngMiscSpaceNode* N = m_FreeNodeList; N; N = N->m_BrLo) {
    Undo.m_Free[Undo.m_FreeCount++] = N;
  }
  vkr_CEngMiscSpaceNode* const OldRoot = m_RootNode;
  vkr_CLinkWalk::PreOrder(m_RootNode, [&](vkr_CEngMiscSpaceNode* N) { Undo.KeepNode(N); });
  for (std::size_t i = 0; i < Count; ++i) {
    Undo.KeepListed(static_cast<vkr_CEngMiscSpaceEntry*>(Entries[i]), i);
  }
  if (!MarkListed(Fault, Entries, Count)) {
    Undo.Undo(m_FreeNodeList, Entries, Count);
    for (std::size_t i = 0; i < Extra; ++i) FreeNode();
    return false;
  }
  const std::size_t ListedCopies = Undo.m_EntryCount;
  vkr_CLinkWalk::EachEntry(m_RootNode, [&](vkr_CEngMiscSpaceNode*, vkr_CEngMiscSpaceEntry* E) {
    if (!IsMarked(E)) Undo.KeepEntry(E);
  });
  for (std::size_t i = ListedCopies; i < Undo.m_EntryCount; ++i) {
    vkr_CEngMiscSpaceEntry* E = Undo.m_Entries[i].m_Entry;
    E->SetZeroBox();
    ClearTreeFields(E);
  }
  m_RootNode = nullptr;
  m_NodeCount = 0;
  vkr_CEngMiscSpaceNode* Tail = nullptr;
  for (std::size_t i = 0; i < Undo.m_NodeCount; ++i) {
    vkr_CEngMiscSpaceNode* N = Undo.m_Nodes[i].m_Node;
    N->m_BrLo = Tail;
    Tail = N;
  }
  if (Tail) {
    vkr_CEngMiscSpaceNode* Last = Undo.m_Nodes[0].m_Node;
    Last->m_BrLo = m_FreeNodeList;
    m_FreeNodeList = Tail;
  }

  // Counted even when the result is rejected and the old tree comes back: a
  // view of the space then builds again, which is always safe.
  ++m_ChangeCnt;
  if (!BuildFromRecords(Fault, Reader, Entries) || !CheckNodeStorage(Fault)) {
    Undo.Undo(m_FreeNodeList, Entries, Count);
    m_RootNode = OldRoot;
    m_NodeCount = OldNodes;
    for (std::size_t i = 0; i < Extra; ++i) FreeNode();
    return false;
  }
  // The build checked each record with Validate's own record checks, the
  // links are its own making, and the rest was checked just now.
  VKR_ASSERT(CheckTree() == nullptr);
  Fault = nullptr;
  return true;
}

// Every cell insertion makes is the cube of some level that holds the
// cell's centre, halved x, y, z, x, ... towards that centre: the cell of a
// box starts at the level of its largest extent, a branch cell at the first
// level whose cube holds both cells. So a cell is of the grid when one of
// the levels from its own up gives it back, up to the last bits of its
// centre. Cells whose grid arithmetic is not exact, and cells of points,
// pass.
bool vkr_CEngMiscSpace::IsGridCell(const Vec& Cen, const Vec& Ext) const {
  if (Ext == Vec(0.0f) || !HasExactGridOf(Cen, Ext)) return true;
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
    CalcExpCenExt(CurCen, CurExt, Cen, Exp);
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
bool vkr_CEngMiscSpace::BuildFromRecords(const char*& Fault, vkr_CEngMiscSnapshotReader& Reader,
                                         vkr_CEngSpaceEntry* const* Entries) {
  class vkr_CChecks {
   public:
    explicit vkr_CChecks(const vkr_CEngMiscSpace& Space) : m_Space(Space) {}
    void Added(vkr_CEngMiscSpaceNode* N) {
      m_NodeExact = vkr_CRecordCheck::HasExactGrid(N->m_Cen, N->m_Ext);
      if (m_Fault) return;
      if (!m_Space.IsGridCell(N->m_Cen, N->m_Ext)) {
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
      if (!m_Fault) m_Fault = vkr_CRecordCheck::CheckEntry(m_Space, E->m_Node, m_NodeExact, E);
    }
    const char* m_Fault = nullptr;

   private:
    const vkr_CEngMiscSpace& m_Space;
    vkr_CRecordCheck::vkr_CAncestorCells m_Cells;
    bool m_NodeExact = false;
  };
  const vkr_CEngMiscSnapshotHeader& H = Reader.GetHeader();
  const auto SetState = [&](const vkr_CEngMiscSnapshotEntry& Rec) {
    vkr_CEngMiscSpaceEntry* E = static_cast<vkr_CEngMiscSpaceEntry*>(Entries[Rec.m_Index]);
    vkr_CEntryState::Copy(*E, Rec);
    return E;
  };
  vkr_CTreeBuilder Builder(*this);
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
