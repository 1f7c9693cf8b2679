// Pre-order walks of the node tree and of an entry tree by their links
// alone (vkr_EngMiscPreOrder): no recursion and no memory, so they serve
// trees of any depth on paths that may not allocate.
#pragma once

#include <cstddef>

#include "snapshot/eng_misc_space_snapshots.h"
#include "velkor/eng_misc/space.h"
#include "walk/eng_misc_space_pre_order.h"

class vkr_CEngMiscSpaceSnapshots::vkr_CLinkWalk {
 public:
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;

  static Node* First(Node* N) { return N->m_BrLo; }
  static Node* Second(Node* N) { return N->m_BrHi; }
  static Node* Up(Node* N) { return N->m_Parent; }
  static Entry* First(Entry* E) { return E->m_EntryLeft; }
  static Entry* Second(Entry* E) { return E->m_EntryRight; }
  static Entry* Up(Entry* E) { return E->m_EntryParent; }
  static Node*& FirstLink(Node* N) { return N->m_BrLo; }
  static Node*& SecondLink(Node* N) { return N->m_BrHi; }
  static Entry*& FirstLink(Entry* E) { return E->m_EntryLeft; }
  static Entry*& SecondLink(Entry* E) { return E->m_EntryRight; }

  /// Starts loading every cache line of a record, which may straddle two.
  template <class Rec>
  static void Fetch(const Rec* R) {
    __builtin_prefetch(R);
    __builtin_prefetch(reinterpret_cast<const char*>(R) + sizeof(Rec) - 1);
  }

  /// Calls Visit(Record) for Root's subtree in pre-order, first child first
  /// (vkr_EngMiscPreOrder). The links below a record are read after Visit
  /// returns; Visit may change anything of a record but its child and parent
  /// links.
  template <class Rec, class F>
  static void PreOrder(Rec* Root, const F& Visit) {
    vkr_EngMiscPreOrder<vkr_CLinkWalk>(Root, [&](Rec* R, std::size_t) {
      Visit(R);
      return true;
    });
  }

  template <class Rec>
  static std::size_t CountRecords(Rec* Root) {
    std::size_t Count = 0;
    PreOrder(Root, [&](Rec*) { ++Count; });
    return Count;
  }

  /// Every entry of the tree below Root with the node that holds it, nodes in
  /// pre-order and each node's entries in pre-order after it.
  template <class F>
  static void EachEntry(Node* Root, const F& Visit) {
    PreOrder(Root, [&](Node* N) { PreOrder(N->m_EntryRoot, [&](Entry* E) { Visit(N, E); }); });
  }
};
