// Restore's undo block: one allocation that the space keeps between
// restores, laid out anew for each. Restore copies every record it is about
// to overwrite into it first, so that a rejected tree is undone exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "snapshot/eng_misc_space_entry_state.h"
#include "tree/eng_misc_space_tree.h"
#include "velkor/eng_misc/space.h"

// The scratch block: this header, then the copies of overwritten entries, of
// the tree's nodes, the free list in order, the bitmap of entry positions
// seen and the bitmap of listed entries that were in the state of a new
// entry, which need no copy (loading into new entries copies nothing).
class vkr_CEngMiscRestoreUndo {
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
    return AlignUp<vkr_CEntryCopy>(sizeof(vkr_CEngMiscRestoreUndo)) +
           Entries * sizeof(vkr_CEntryCopy) + Nodes * sizeof(vkr_CNodeCopy) +
           Free * sizeof(vkr_CEngMiscSpaceNode*) + 2 * ((Positions + 7) / 8);
  }

  /// Lays the parts out in a block of m_Bytes bytes for these counts.
  void Lay(std::size_t Entries, std::size_t Nodes, std::size_t Free, std::size_t Positions) {
    unsigned char* At = reinterpret_cast<unsigned char*>(this) +
                        AlignUp<vkr_CEntryCopy>(sizeof(vkr_CEngMiscRestoreUndo));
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
    vkr_CEntryState::CopyLinks(C, *E);
    vkr_CEntryState::Copy(C, *E);
  }

  /// Keeps listed entry i, or only notes that it is in a new entry's state.
  void KeepListed(vkr_CEngMiscSpaceEntry* E, std::size_t i) {
    if (vkr_CEntryState::IsNew(E)) {
      m_New[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
    } else {
      KeepEntry(E);
    }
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
      vkr_CEngMiscSpaceTree::ClearTreeFields(E);
      vkr_CEngMiscSpaceTree::SetZeroBox(E);
    }
    for (std::size_t i = m_EntryCount; i-- > 0;) {
      const vkr_CEntryCopy& C = m_Entries[i];
      vkr_CEntryState::CopyLinks(*C.m_Entry, C);
      vkr_CEntryState::Copy(*C.m_Entry, C);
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

 private:
  using vkr_CEntryState = vkr_CEngMiscSpaceSnapshots::vkr_CEntryState;

  template <class T>
  static std::size_t AlignUp(std::size_t Size) {
    return (Size + alignof(T) - 1) / alignof(T) * alignof(T);
  }
};
