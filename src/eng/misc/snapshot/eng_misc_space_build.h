// Building a space's tree from records given in walk order (each node
// followed by its entry tree in pre-order, then its low and its high
// branch's subtree), as a snapshot holds them and as a clone reads them off
// the original. Each record goes into the first child slot still open on
// the way back up from the record before it, so the build needs no memory
// of its own. Every record passed on that way up is complete (all of its
// subtree is built), and the caller's checks hear of it then, with its
// children in place: Checks.Done(Node*) and Checks.Done(Entry*), and
// Checks.Added(Node*) of each node once it is linked below its parent.
// The caller proves the shape first; nodes come from the space's free list,
// which must hold enough of them.
#pragma once

#include <cstdint>

#include "snapshot/eng_misc_space_link_walk.h"
#include "snapshot/eng_misc_space_snapshots.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_snapshot.h"

class vkr_CEngMiscSpaceSnapshots::vkr_CTreeBuilder {
 public:
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;
  using Vec = vkr_CUtilVec3<float>;

  explicit vkr_CTreeBuilder(vkr_CEngMiscSpace& Space) : m_Space(Space) {}

  /// Checks for a build that needs none.
  class vkr_CNoChecks {
   public:
    void Added(Node*) {}
    void Done(Node*) {}
    void Done(Entry*) {}
  };

  /// The next node; Flags tell which branches follow (vkr_EngMiscSnapshotFirst/Second).
  template <class Checks>
  void AddNode(Checks& C, std::uint32_t Flags, const Vec& Cen, const Vec& Ext, const Vec& BoundMin,
               const Vec& BoundMax) {
    FinishEntries(C);
    Node* Parent = nullptr;
    Node** Slot =
        m_LastNode ? ClimbToOpenSlot(C, Parent, m_LastNode, OpenNode()) : &m_Space.m_RootNode;
    Node* N = m_Space.NewNode();
    *Slot = N;
    N->m_Parent = Parent;
    N->m_BrLo = Flags & vkr_EngMiscSnapshotFirst ? OpenNode() : nullptr;
    N->m_BrHi = Flags & vkr_EngMiscSnapshotSecond ? OpenNode() : nullptr;
    N->m_EntryRoot = nullptr;
    N->m_Cen = Cen;
    N->m_Ext = Ext;
    N->m_BoundMin = BoundMin;
    N->m_BoundMax = BoundMax;
    m_LastNode = N;
    m_LastEntry = nullptr;
    C.Added(N);
  }

  /// Links E, whose box, weight and bounds are set, as the next entry of the
  /// last node's entry tree; Flags tell which entry children follow.
  template <class Checks>
  void AddEntry(Checks& C, Entry* E, std::uint32_t Flags) {
    Entry* Parent = nullptr;
    Entry** Slot = m_LastEntry ? ClimbToOpenSlot(C, Parent, m_LastEntry, OpenEntry())
                               : &m_LastNode->m_EntryRoot;
    *Slot = E;
    E->m_Node = m_LastNode;
    E->m_EntryParent = Parent;
    E->m_EntryLeft = Flags & vkr_EngMiscSnapshotFirst ? OpenEntry() : nullptr;
    E->m_EntryRight = Flags & vkr_EngMiscSnapshotSecond ? OpenEntry() : nullptr;
    m_LastEntry = E;
  }

  /// After the last record: everything still open is complete.
  template <class Checks>
  void Finish(Checks& C) {
    FinishEntries(C);
    Node* Parent = nullptr;
    if (m_LastNode) ClimbToOpenSlot(C, Parent, m_LastNode, OpenNode());
  }

  /// Leaves E out of the tree; its box, weight and bounds are set.
  static void SetLoose(Entry* E) {
    E->m_Node = nullptr;
    E->m_EntryParent = E->m_EntryLeft = E->m_EntryRight = nullptr;
  }

 private:
  // The first open child slot of Last or of its nearest ancestor with one;
  // Parent receives the record owning it, and every record passed below it
  // is complete. Null when no slot is open.
  template <class Checks, class Rec>
  static Rec** ClimbToOpenSlot(Checks& C, Rec*& Parent, Rec* Last, const Rec* Open) {
    for (Rec* R = Last; R; R = vkr_CLinkWalk::Up(R)) {
      Parent = R;
      if (vkr_CLinkWalk::First(R) == Open) return &vkr_CLinkWalk::FirstLink(R);
      if (vkr_CLinkWalk::Second(R) == Open) return &vkr_CLinkWalk::SecondLink(R);
      C.Done(R);
    }
    return nullptr;
  }

  // The last node's entry tree is complete once a node or the end follows.
  template <class Checks>
  void FinishEntries(Checks& C) {
    Entry* Parent = nullptr;
    if (m_LastEntry) ClimbToOpenSlot(C, Parent, m_LastEntry, OpenEntry());
  }

  // Marks a child slot that a later record fills: the builder's own
  // address, which no record has, never read through. (A static would do,
  // but one shared between files would keep the module from unloading.)
  Node* OpenNode() { return reinterpret_cast<Node*>(this); }
  Entry* OpenEntry() { return reinterpret_cast<Entry*>(this); }

  vkr_CEngMiscSpace& m_Space;
  Node* m_LastNode = nullptr;
  Entry* m_LastEntry = nullptr;
};
