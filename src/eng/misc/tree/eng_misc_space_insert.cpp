// Insertion: placing an entry after its box changed, finding or making the
// node whose cell fits the entry's cell, and linking it into that node's
// entry tree.
#include <limits>

#include "tree/eng_misc_space_tree.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"

void vkr_CEngMiscSpace::EntryInsert(vkr_CEngMiscSpaceEntry* Entry) {
  ++m_ChangeCnt;
  // The cell arithmetic below needs no record of the tree, so the entry's
  // node, read by everything after it, can come from memory meanwhile.
  vkr_CEngMiscSpaceNode* Node = Entry->m_Node;
  if (Node) {
    __builtin_prefetch(Node, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(Node) + sizeof(*Node) - 1, 1);
  }
  const vkr_CUtilVec3<float> EntryExt = CalcEntryExt(Entry);
  vkr_CUtilVec3<float> Cen, Ext;
  vkr_EngMiscSplitAxis Split;
  CalcCenExtSplitFromGeo(Cen, Ext, Split, Entry->m_Pos, EntryExt);

  if (!Node) {
    Insert(nullptr, Entry, Cen, Ext, Split);
    return;
  }
  VKR_ASSERT(Entry->m_Space == this);
  const bool Alone = !Entry->m_EntryParent && !Entry->m_EntryLeft && !Entry->m_EntryRight;

  // Unchanged cell: nothing is relinked, only the bounds are refreshed.
  if (Node->m_Cen == Cen && Node->m_Ext == Ext) {
    if (Alone) {
      vkr_CEngMiscSpaceTree::SetWorldBoxBounds(Entry, EntryExt);
      UpdateNodeUpwards(Node);
    } else {
      UpdateEntryUpwards(Entry);
    }
    return;
  }

  // A lone entry in a leaf that stays on the same side of the leaf's parent
  // carries the leaf along instead of freeing one node and taking another.
  // Unlinking and relinking the entry would then find the leaf holding
  // exactly the entry's cell and link the entry back as its only entry, with
  // every field as it is now, so that round trip is skipped. A cell as large
  // as the parent's is the parent's own: the entry belongs in the parent, and
  // a leaf carried onto it would take children from the parent's other side
  // too, which pruning the leaf would then hang in the leaf's slot.
  vkr_CEngMiscSpaceNode* Par = Node->m_Parent;
  if (Alone && !Node->m_BrLo && !Node->m_BrHi && Par && !(Ext == Par->m_Ext) &&
      BelongsTo(Cen, Ext, Par->m_Cen, Par->m_Ext) &&
      (Cen.*(Par->GetSplit()) < Par->m_Cen.*(Par->GetSplit()) ? Par->m_BrLo : Par->m_BrHi) ==
          Node) {
    vkr_CEngMiscSpaceTree::SetWorldBoxBounds(Entry, EntryExt);
    Node->m_Cen = Cen;
    Node->m_Ext = Ext;
    VKR_ASSERT(Node->GetSplit() == Split);
    Node->m_BoundMin = Entry->m_BoundMin;
    Node->m_BoundMax = Entry->m_BoundMax;
    UpdateNodeUpwards(Par);
    return;
  }

  // The old node stays in the tree while Insert climbs from it, and is
  // refreshed and pruned only after Insert has taken the nodes it needs.
  vkr_CEngMiscSpaceEntry* Promoted;
  vkr_CEngMiscSpaceEntry* Refresh = ExtractFromNode(Promoted, Entry);
  Insert(Node, Entry, Cen, Ext, Split);
  ExtractUpdateCheckObsolete(Node, Refresh, Promoted);
}

void vkr_CEngMiscSpace::Insert(vkr_CEngMiscSpaceNode* Start, vkr_CEngMiscSpaceEntry* Entry,
                               const vkr_CUtilVec3<float>& Cen, const vkr_CUtilVec3<float>& Ext,
                               vkr_EngMiscSplitAxis Split) {
  VKR_ASSERT(Entry != nullptr);
  // Climb to the first node whose cell holds the entry's cell, then descend
  // while a branch's cell still holds it.
  vkr_CEngMiscSpaceNode* X = Start ? Start : m_RootNode;
  while (X && !BelongsTo(Cen, Ext, X->m_Cen, X->m_Ext)) X = X->m_Parent;
  vkr_CEngMiscSpaceNode** Slot = &m_RootNode;
  vkr_CEngMiscSpaceNode* C = m_RootNode;
  if (X) {
    for (;;) {
      const vkr_EngMiscSplitAxis a = X->GetSplit();
      Slot = Cen.*a < X->m_Cen.*a ? &X->m_BrLo : &X->m_BrHi;
      C = *Slot;
      if (!C || !BelongsTo(Cen, Ext, C->m_Cen, C->m_Ext)) break;
      X = C;
    }
  }

  if (X && X->m_Ext == Ext) {
    InsertToNodeUpdate(X, Entry);
    return;
  }

  if (!C) {
    vkr_CEngMiscSpaceNode* Leaf = NewNode();
    if (!Leaf) {
      vkr_CEngMiscSpaceTree::ClearTreeFields(Entry);
      return;
    }
    vkr_CEngMiscSpaceTree::LinkAsOnlyEntry(Leaf, Entry);
    vkr_CEngMiscSpaceTree::FillNode(Leaf, X, nullptr, nullptr, Entry, Cen, Ext, Split,
                                    Entry->m_BoundMin, Entry->m_BoundMax);
    *Slot = Leaf;
    if (X) UpdateNodeUpwards(X);
    return;
  }

  vkr_CUtilVec3<float> BrCen, BrExt;
  vkr_EngMiscSplitAxis BrSplit;
  CalcBrCenExt(BrCen, BrExt, BrSplit, C->m_Cen, C->m_Ext, Cen, Ext);
  if (X && IsCompGreaterEqual(BrExt, X->m_Ext)) {
    InsertToNodeUpdate(X, Entry);
    return;
  }
  if (IsCompLessEqual(BrExt, C->m_Ext)) {
    InsertToNodeUpdate(C, Entry);
    return;
  }

  if (IsCompLessEqual(BrExt, Ext)) {
    // The branch cell is no larger than the entry's: one node holds the
    // entry and takes C as its only branch, placed against the branch centre.
    vkr_CEngMiscSpaceNode* Br = NewNode();
    if (!Br) {
      vkr_CEngMiscSpaceTree::ClearTreeFields(Entry);
      return;
    }
    vkr_CEngMiscSpaceTree::LinkAsOnlyEntry(Br, Entry);
    const bool CLow = C->m_Cen.*BrSplit < BrCen.*BrSplit;
    vkr_CEngMiscSpaceTree::FillNode(Br, X, CLow ? C : nullptr, CLow ? nullptr : C, Entry, BrCen,
                                    BrExt, BrSplit, C->m_BoundMin, C->m_BoundMax);
    C->m_Parent = Br;
    *Slot = Br;
    UpdateNodeUpwards(Br);
    return;
  }

  // The entry gets its own leaf under a new branching node, C and the leaf
  // placed against the entry cell's centre.
  vkr_CEngMiscSpaceNode* Leaf = NewNode();
  vkr_CEngMiscSpaceNode* Br = Leaf ? NewNode() : nullptr;
  if (!Br) {
    if (Leaf) DeleteNode(Leaf);
    vkr_CEngMiscSpaceTree::ClearTreeFields(Entry);
    return;
  }
  vkr_CEngMiscSpaceTree::LinkAsOnlyEntry(Leaf, Entry);
  const bool CLow = C->m_Cen.*BrSplit < Cen.*BrSplit;
  vkr_CEngMiscSpaceTree::FillNode(Br, X, CLow ? C : Leaf, CLow ? Leaf : C, nullptr, BrCen, BrExt,
                                  BrSplit, C->m_BoundMin, C->m_BoundMax);
  vkr_CEngMiscSpaceTree::FillNode(Leaf, Br, nullptr, nullptr, Entry, Cen, Ext, Split,
                                  Entry->m_BoundMin, Entry->m_BoundMax);
  C->m_Parent = Br;
  *Slot = Br;
  UpdateNodeUpwards(Br);
}

void vkr_CEngMiscSpace::InsertToNodeUpdate(vkr_CEngMiscSpaceNode* Node,
                                           vkr_CEngMiscSpaceEntry* Entry) {
  Entry->m_Node = Node;
  Entry->m_EntryLeft = nullptr;
  Entry->m_EntryRight = nullptr;
  if (!Node->m_EntryRoot) {
    Node->m_EntryRoot = Entry;
    Entry->m_EntryParent = nullptr;
  } else {
    // Every entry passed gains weight; descend into the lighter child (the
    // second on equal weights). Weights saturate rather than overflow.
    for (vkr_CEngMiscSpaceEntry* Q = Node->m_EntryRoot;;) {
      if (Q->m_EntryCnt < std::numeric_limits<std::int32_t>::max()) ++Q->m_EntryCnt;
      if (!Q->m_EntryLeft) {
        Q->m_EntryLeft = Entry;
        Entry->m_EntryParent = Q;
        break;
      }
      if (!Q->m_EntryRight) {
        Q->m_EntryRight = Entry;
        Entry->m_EntryParent = Q;
        break;
      }
      Q = Q->m_EntryLeft->m_EntryCnt < Q->m_EntryRight->m_EntryCnt ? Q->m_EntryLeft
                                                                   : Q->m_EntryRight;
    }
  }
  // The entry's stored bounds describe its previous place (or nothing), so
  // its new parent must be refreshed even when they already equal its box.
  UpdateEntryUpwards(Entry, Entry);
}

void vkr_CEngMiscSpaceTree::LinkAsOnlyEntry(vkr_CEngMiscSpaceNode* Node,
                                            vkr_CEngMiscSpaceEntry* Entry) {
  Entry->m_Node = Node;
  Entry->m_EntryParent = nullptr;
  Entry->m_EntryLeft = nullptr;
  Entry->m_EntryRight = nullptr;
  Entry->m_EntryCnt = 1;
  SetWorldBoxBounds(Entry, vkr_CEngMiscSpace::CalcEntryExt(Entry));
}

void vkr_CEngMiscSpaceTree::FillNode(vkr_CEngMiscSpaceNode* Node, vkr_CEngMiscSpaceNode* Parent,
                                     vkr_CEngMiscSpaceNode* BrLo, vkr_CEngMiscSpaceNode* BrHi,
                                     vkr_CEngMiscSpaceEntry* EntryRoot,
                                     const vkr_CUtilVec3<float>& Cen,
                                     const vkr_CUtilVec3<float>& Ext, vkr_EngMiscSplitAxis Split,
                                     const vkr_CUtilVec3<float>& BoundMin,
                                     const vkr_CUtilVec3<float>& BoundMax) {
  Node->m_EntryRoot = EntryRoot;
  Node->m_BrLo = BrLo;
  Node->m_BrHi = BrHi;
  Node->m_BoundMin = BoundMin;
  Node->m_BoundMax = BoundMax;
  Node->m_Parent = Parent;
  Node->m_Cen = Cen;
  Node->m_Ext = Ext;
  VKR_ASSERT(Node->GetSplit() == Split);
  (void)Split;
}

void vkr_CEngMiscSpaceTree::SetWorldBoxBounds(vkr_CEngMiscSpaceEntry* Entry,
                                              const vkr_CUtilVec3<float>& EntryExt) {
  Entry->m_BoundMin = Entry->m_Pos - EntryExt;
  Entry->m_BoundMax = Entry->m_Pos + EntryExt;
}

// An entry that could not get a node ends not inserted, as after Extract but
// keeping its box.
void vkr_CEngMiscSpaceTree::ClearTreeFields(vkr_CEngMiscSpaceEntry* Entry) {
  Entry->m_Node = nullptr;
  Entry->m_EntryParent = nullptr;
  Entry->m_EntryLeft = nullptr;
  Entry->m_EntryRight = nullptr;
  Entry->m_EntryCnt = 0;
  Entry->m_BoundMin = vkr_CUtilVec3<float>(0.0f);
  Entry->m_BoundMax = vkr_CUtilVec3<float>(0.0f);
}
