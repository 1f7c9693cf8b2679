// Extraction: unlinking an entry from its node's entry tree, refreshing the
// bounds it leaves behind, pruning nodes that became obsolete, and taking
// everything out at once.
#include "tree/eng_misc_space_tree.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"

void vkr_CEngMiscSpace::EntryExtract(vkr_CEngMiscSpaceEntry* Entry) {
  vkr_CEngMiscSpaceNode* Node = Entry->m_Node;
  if (!Node) return;
  ++m_ChangeCnt;
  vkr_CEngMiscSpaceEntry* Promoted;
  vkr_CEngMiscSpaceEntry* Refresh = ExtractFromNode(Promoted, Entry);
  ExtractUpdateCheckObsolete(Node, Refresh, Promoted);
  vkr_CEngMiscSpaceTree::ClearTreeFields(Entry);
}

// The heavier child takes the entry's place and keeps the lighter one on its
// far side; its own two former subtrees are merged into its near-side slot
// by the same rule, one level further down each time. Returns the deepest
// entry whose child links changed (null when the node's root slot changed
// instead), and in Promoted the entry that took the removed entry's place
// when more than one child had to be rearranged: every entry from the
// returned one up to Promoted has new children, so the refresh may not stop
// below Promoted.
vkr_CEngMiscSpaceEntry* vkr_CEngMiscSpace::ExtractFromNode(vkr_CEngMiscSpaceEntry*& Promoted,
                                                           vkr_CEngMiscSpaceEntry* Entry) {
  VKR_ASSERT(Entry != nullptr && Entry->m_Node != nullptr);
  vkr_CEngMiscSpaceEntry* Parent = Entry->m_EntryParent;
  vkr_CEngMiscSpaceEntry** Slot = !Parent                        ? &Entry->m_Node->m_EntryRoot
                                  : Parent->m_EntryLeft == Entry ? &Parent->m_EntryLeft
                                                                 : &Parent->m_EntryRight;
  vkr_CEngMiscSpaceEntry* A = Entry->m_EntryLeft;
  vkr_CEngMiscSpaceEntry* B = Entry->m_EntryRight;
  Promoted = nullptr;
  for (;;) {
    if (!A) {
      *Slot = B;
      if (B) B->m_EntryParent = Parent;
      return Parent;
    }
    if (!B) {
      *Slot = A;
      A->m_EntryParent = Parent;
      return Parent;
    }
    // Promote the heavier child (the first on equal weights).
    const bool PromoteA = A->m_EntryCnt >= B->m_EntryCnt;
    vkr_CEngMiscSpaceEntry* Up = PromoteA ? A : B;
    vkr_CEngMiscSpaceEntry* NextA = Up->m_EntryLeft;
    vkr_CEngMiscSpaceEntry* NextB = Up->m_EntryRight;
    *Slot = Up;
    Up->m_EntryParent = Parent;
    if (PromoteA) {
      Up->m_EntryRight = B;
      B->m_EntryParent = Up;
      Slot = &Up->m_EntryLeft;
    } else {
      Up->m_EntryLeft = A;
      A->m_EntryParent = Up;
      Slot = &Up->m_EntryRight;
    }
    A = NextA;
    B = NextB;
    if (!Promoted) Promoted = Up;
    Parent = Up;
  }
}

void vkr_CEngMiscSpace::ExtractUpdateCheckObsolete(vkr_CEngMiscSpaceNode* Node,
                                                   vkr_CEngMiscSpaceEntry* Entry,
                                                   const vkr_CEngMiscSpaceEntry* Promoted) {
  // Bounds first, so that a node examined for pruning already carries the
  // bounds of what is left below it.
  if (Entry) {
    UpdateEntryUpwards(Entry, Promoted);
  } else {
    UpdateNodeUpwards(Node);
  }
  CheckObsolete(Node);
}

// A node without entries and with fewer than two branches is replaced by its
// one branch, or unlinked; in the second case its parent lost a branch and
// is examined in turn. No bounds change: a removed node with one branch had
// exactly that branch's bounds.
void vkr_CEngMiscSpace::CheckObsolete(vkr_CEngMiscSpaceNode* Node) {
  VKR_ASSERT(Node != nullptr);
  if (Node->m_EntryRoot) return;
  vkr_CEngMiscSpaceNode* Lo = Node->m_BrLo;
  vkr_CEngMiscSpaceNode* Hi = Node->m_BrHi;
  if (Lo && Hi) return;
  vkr_CEngMiscSpaceNode* Only = Lo ? Lo : Hi;
  vkr_CEngMiscSpaceNode* Par = Node->m_Parent;
  if (!Par) {
    m_RootNode = Only;
  } else if (Par->m_BrLo == Node) {
    Par->m_BrLo = Only;
  } else {
    Par->m_BrHi = Only;
  }
  if (Only) {
    Only->m_Parent = Par;
  } else if (Par) {
    CheckObsolete(Par);
  }
  DeleteNode(Node);
}

void vkr_CEngMiscSpace::ExtractRecEntry(vkr_CEngMiscSpaceEntry* Entry) {
  if (!Entry) return;
  ExtractRecEntry(Entry->m_EntryLeft);
  ExtractRecEntry(Entry->m_EntryRight);
  Entry->m_Node = nullptr;
  Entry->m_EntryParent = nullptr;
  Entry->m_EntryLeft = nullptr;
  Entry->m_EntryRight = nullptr;
}

// Post-order, so that the former root heads the free list and a node's
// m_BrLo is overwritten by the free-list link only after its branches.
void vkr_CEngMiscSpace::ExtractRecNode(vkr_CEngMiscSpaceNode* Node) {
  if (!Node) return;
  ExtractRecEntry(Node->m_EntryRoot);
  ExtractRecNode(Node->m_BrLo);
  ExtractRecNode(Node->m_BrHi);
  DeleteNode(Node);
}
