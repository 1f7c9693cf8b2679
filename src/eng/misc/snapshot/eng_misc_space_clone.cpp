// Cloning: a second space with the same tree, entries and number of
// recycled nodes, built by reading the original's records in walk order,
// as a restore reads them from a snapshot.
#include "eng_misc_space_use.h"
#include "snapshot/eng_misc_space_build.h"
#include "snapshot/eng_misc_space_entry_state.h"
#include "snapshot/eng_misc_space_link_walk.h"
#include "snapshot/eng_misc_space_snapshots.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"

namespace {

// Gives up a clone that could not be finished: the entries go first, each
// releasing two of the clone's nodes, and the space releases the rest.
void Discard(vkr_CUtilPtr<vkr_CEngMiscSpace>& Copy, vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries,
             std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) NewEntries[i] = nullptr;
  Copy = nullptr;
}

}  // namespace

bool vkr_CEngMiscSpace::Clone(const char*& Fault, vkr_CUtilPtr<vkr_CEngSpace>& NewSpace,
                              vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries,
                              vkr_CEngSpaceEntry* const* Entries, std::size_t Count,
                              bool ShareUsers) {
  const vkr_CUse Use(*this, vkr_CUse::kWalkAndChange,
                     "Clone during a walk or a change of its space");
  if (Use.IsRefused()) {
    Fault = "the space was being walked or changed";
    return false;
  }
  return vkr_CEngMiscSpaceSnapshots(*this).Clone(Fault, NewSpace, NewEntries, Entries, Count,
                                                 ShareUsers);
}

bool vkr_CEngMiscSpaceSnapshots::Clone(const char*& Fault, vkr_CUtilPtr<vkr_CEngSpace>& NewSpace,
                                       vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries,
                                       vkr_CEngSpaceEntry* const* Entries, std::size_t Count,
                                       bool ShareUsers) {
  std::size_t ListedInTree = 0;
  if (!CheckListed(Fault, ListedInTree, Entries, Count)) return false;
  if (Count && !NewEntries) {
    Fault = "no room for the new entries";
    return false;
  }
  // Every inserted entry must be listed: those listed and inserted must be
  // all of the tree's, and a tree of n entries has fewer than 2 n nodes.
  // The space keeps its node count, which spares a walk of the tree.
  const std::size_t NodeCount = m_Space.m_NodeCount;
  VKR_ASSERT(CountNodes() == NodeCount);
  std::size_t TreeEntries = 0;
  vkr_CLinkWalk::EachEntry(m_Space.m_RootNode,
                           [&](vkr_CEngMiscSpaceNode*, vkr_CEngMiscSpaceEntry*) { ++TreeEntries; });
  if (ListedInTree != TreeEntries || NodeCount > 2 * Count) {
    Fault =
        TreeEntries > ListedInTree ? "an inserted entry is not listed" : "an entry is listed twice";
    return false;
  }
  const std::size_t FreeMax = 2 * Count + 1 - NodeCount;
  const std::size_t FreeNodes = CountFreeNodes();
  const std::size_t FreeCount = FreeNodes < FreeMax ? FreeNodes : FreeMax;

  vkr_CUtilPtr<vkr_CEngMiscSpace> Copy(VKR_ENG_MISC_NEW vkr_CEngMiscSpace());
  bool Ok = Copy.Get() != nullptr;
  for (std::size_t i = 0; Ok && i < Count; ++i) {
    NewEntries[i] = Copy->CreateEntry();
    Ok = NewEntries[i].Get() != nullptr;
  }
  for (std::size_t i = 0; Ok && i < NodeCount + FreeCount; ++i) {
    vkr_CEngMiscSpaceNode* Node = VKR_ENG_MISC_NEW vkr_CEngMiscSpaceNode();
    if (Node) Copy->DeleteNode(Node);
    Ok = Node != nullptr;
  }
  if (!Ok) {
    Discard(Copy, NewEntries, Count);
    Fault = "out of memory";
    return false;
  }
  if (!MarkListed(Fault, Entries, Count)) {
    Discard(Copy, NewEntries, Count);
    return false;
  }
  // The nodes were recycled without ever being in the copy's tree; the
  // build counts those it takes.
  Copy->m_NodeCount = 0;
  CopyTreeTo(*Copy, Entries, NewEntries, Count, ShareUsers);
  NewSpace = Copy;
  Fault = nullptr;
  return true;
}

// Reads the marked tree in walk order, giving each entry its node back, and
// then the listed entries left out of it, whose marks it clears.
void vkr_CEngMiscSpaceSnapshots::CopyTreeTo(vkr_CEngMiscSpace& To,
                                            vkr_CEngSpaceEntry* const* Entries,
                                            vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries,
                                            std::size_t Count, bool ShareUsers) {
  const auto CopyState = [&](vkr_CEngMiscSpaceEntry* E, std::size_t Index) {
    vkr_CEngMiscSpaceEntry* C = static_cast<vkr_CEngMiscSpaceEntry*>(NewEntries[Index].Get());
    vkr_CEntryState::Copy(*C, *E);
    if (ShareUsers) {
      C->m_User = E->m_User.Get();
      C->m_Tag = E->m_Tag;
    }
    return C;
  };
  const auto ChildFlags = [](bool First, bool Second) {
    return (First ? vkr_EngMiscSnapshotFirst : 0u) | (Second ? vkr_EngMiscSnapshotSecond : 0u);
  };
  vkr_CTreeBuilder Builder(To);
  vkr_CTreeBuilder::vkr_CNoChecks NoChecks;
  vkr_CLinkWalk::PreOrder(m_Space.m_RootNode, [&](vkr_CEngMiscSpaceNode* N) {
    Builder.AddNode(NoChecks, ChildFlags(N->m_BrLo != nullptr, N->m_BrHi != nullptr), N->m_Cen,
                    N->m_Ext, N->m_BoundMin, N->m_BoundMax);
    vkr_CLinkWalk::PreOrder(N->m_EntryRoot, [&](vkr_CEngMiscSpaceEntry* E) {
      const std::size_t Index = GetMark(E, N);
      E->m_Node = N;
      Builder.AddEntry(NoChecks, CopyState(E, Index),
                       ChildFlags(E->m_EntryLeft != nullptr, E->m_EntryRight != nullptr));
    });
  });
  for (std::size_t i = 0; i < Count; ++i) {
    vkr_CEngMiscSpaceEntry* E = static_cast<vkr_CEngMiscSpaceEntry*>(Entries[i]);
    if (!IsMarked(E)) continue;
    E->m_Node = nullptr;
    vkr_CTreeBuilder::SetLoose(CopyState(E, i));
  }
}
