// Save, Restore and Clone of one space, and what they share: the check of
// the caller's list of entries, the marks that name a listed entry in its
// node link while the tree is walked, the counts of the tree and the free
// list, and the build of a tree from records in walk order. The space's
// members of those names refuse a misuse (eng_misc_space_use.h) and hand the
// work to a vkr_CEngMiscSpaceSnapshots made on the space. It is a friend of
// the space and of its entries, and the one way the snapshot files reach
// their private records; its nested classes reach them through it.
#pragma once

#include <cstddef>

#include "velkor/eng_misc/space.h"

class vkr_CEngMiscSnapshotReader;

class vkr_CEngMiscSpaceSnapshots {
 public:
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;
  using Vec = vkr_CUtilVec3<float>;

  explicit vkr_CEngMiscSpaceSnapshots(vkr_CEngMiscSpace& Space) : m_Space(Space) {}

  /// The work of the space's Save, Restore and Clone, once the misuse
  /// check has let them through; same arguments and results.
  bool Save(const char*& Fault, vkr_CEngSpaceSink* Sink, vkr_CEngSpaceEntry* const* Entries,
            std::size_t Count);
  bool Restore(const char*& Fault, const void* Data, std::size_t Size,
               vkr_CEngSpaceEntry* const* Entries, std::size_t Count);
  bool Clone(const char*& Fault, vkr_CUtilPtr<vkr_CEngSpace>& NewSpace,
             vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries, vkr_CEngSpaceEntry* const* Entries,
             std::size_t Count, bool ShareUsers);
  /// Releases the scratch block Restore keeps for the next one.
  void ReleaseRestoreUndo();

  // The copy of an entry's state between the entry, a snapshot's entry
  // record and Restore's undo copy (eng_misc_space_entry_state.h).
  class vkr_CEntryState;
  // The pre-order walks by links alone (eng_misc_space_link_walk.h).
  class vkr_CLinkWalk;
  // The build of a tree from records in walk order (eng_misc_space_build.h).
  class vkr_CTreeBuilder;

 private:
  // Undoes a Restore that does not get to its end (eng_misc_space_restore.cpp).
  class vkr_CRestoreGuard;

  /// Whether every listed entry is one of this space's; Inserted receives
  /// how many of them are inserted (one pass over the list for both).
  bool CheckListed(const char*& Fault, std::size_t& Inserted, vkr_CEngSpaceEntry* const* Entries,
                   std::size_t Count) const;
  bool MarkListed(const char*& Fault, vkr_CEngSpaceEntry* const* Entries, std::size_t Count);
  void UnmarkListed(vkr_CEngSpaceEntry* const* Entries, std::size_t Count);
  static bool IsMarked(const vkr_CEngMiscSpaceEntry* Entry);
  static std::size_t GetMark(const vkr_CEngMiscSpaceEntry* Entry,
                             const vkr_CEngMiscSpaceNode* Node);
  std::size_t CountNodes() const;
  std::size_t CountFreeNodes() const;

  /// Reserves the scratch block for undoing a restore into this space.
  bool ReserveRestoreUndo(std::size_t Entries, std::size_t Nodes, std::size_t Free,
                          std::size_t Positions);
  /// Takes the tree out for a build: keeps every record it changes in the
  /// undo block first, marks the listed entries, takes the others out as by
  /// Extract and puts the tree's nodes at the head of the free list.
  bool TakeOutTree(const char*& Fault, vkr_CRestoreGuard& Guard, vkr_CEngSpaceEntry* const* Entries,
                   std::size_t Count);
  bool BuildFromRecords(const char*& Fault, vkr_CEngMiscSnapshotReader& Reader,
                        vkr_CEngSpaceEntry* const* Entries);
  bool IsGridCell(const Vec& Cen, const Vec& Ext) const;
  void CopyTreeTo(vkr_CEngMiscSpace& To, vkr_CEngSpaceEntry* const* Entries,
                  vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries, std::size_t Count, bool ShareUsers);

  vkr_CEngMiscSpace& m_Space;
};
