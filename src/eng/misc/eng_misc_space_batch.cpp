// Batch placement: the same Appoint calls in the same order, with the records
// each one will touch fetched from memory while earlier ones run. A move in a
// large tree waits mostly on memory: its entry, its node, and on the way up
// each ancestor with its root entry and its other branch (the carried leaf's
// test and the bound refresh read them) are rarely in cache. The next record
// is known only once the one before has arrived, so each upcoming move has a
// cursor that climbs one level further with every move placed.
//
// The cursors follow links that earlier moves of the batch may have changed
// since. That is harmless: an entry's node and every node's parent are null
// or a node that was in the tree at some time during the batch, and a
// placement never releases node memory (only destroying entries and spaces
// does), so every node read is still allocated. Other links are only handed
// to the prefetch hint, which never faults.
#include <typeinfo>

#include "eng_misc_space_use.h"
#include "velkor/eng_misc/space.h"

namespace {

// Moves in flight: an entry enters this many moves before it is placed and
// its cursor climbs one level per move, so up to kAhead - 2 levels above its
// node are in cache when its turn comes.
constexpr std::size_t kAhead = 8;

void Prefetch(const void* Record) { __builtin_prefetch(Record, 1); }

// Both ends of a record, which may straddle two cache lines.
void PrefetchRecord(const void* Start, std::size_t Size) {
  Prefetch(Start);
  Prefetch(static_cast<const char*>(Start) + Size - 1);
}

}  // namespace

void vkr_CEngMiscSpace::AppointBatch(vkr_CEngSpaceEntry* const* Entries,
                                     const vkr_CUtilVec3<float>* Pos,
                                     const vkr_CUtilQuat<float>* Rot,
                                     const vkr_CUtilVec3<float>* Ext, std::size_t Count) {
  const vkr_CUse Use(*this, vkr_CUse::kChange, "AppointBatch during a walk of its space");
  if (Use.IsRefused()) return;
  // Records are read only for this module's entries; an entry of another
  // implementation of the interface is just appointed through its own table.
  const auto NodeOfOwnEntry = [](const vkr_CEngSpaceEntry* Entry) -> const vkr_CEngMiscSpaceNode* {
    if (!Entry || typeid(*Entry) != typeid(vkr_CEngMiscSpaceEntry)) return nullptr;
    return static_cast<const vkr_CEngMiscSpaceEntry*>(Entry)->m_Node;
  };
  // The cursor of move j is Climb[j % kAhead]: the node it will fetch around next.
  const vkr_CEngMiscSpaceNode* Climb[kAhead] = {};
  for (std::size_t i = 0; i < Count; ++i) {
    if (i + kAhead < Count && Entries[i + kAhead]) {
      PrefetchRecord(Entries[i + kAhead], sizeof(vkr_CEngMiscSpaceEntry));
    }
    if (i + kAhead - 1 < Count) {
      const vkr_CEngMiscSpaceNode*& Cursor = Climb[(i + kAhead - 1) % kAhead];
      Cursor = NodeOfOwnEntry(Entries[i + kAhead - 1]);
      if (Cursor) PrefetchRecord(Cursor, sizeof(vkr_CEngMiscSpaceNode));
    }
    for (std::size_t j = i + 1; j < i + kAhead - 1 && j < Count; ++j) {
      const vkr_CEngMiscSpaceNode*& Cursor = Climb[j % kAhead];
      if (!Cursor) continue;
      if (Cursor->m_EntryRoot) Prefetch(Cursor->m_EntryRoot);
      if (Cursor->m_BrLo) Prefetch(Cursor->m_BrLo);
      if (Cursor->m_BrHi) Prefetch(Cursor->m_BrHi);
      Cursor = Cursor->m_Parent;
      if (Cursor) PrefetchRecord(Cursor, sizeof(vkr_CEngMiscSpaceNode));
    }
    // Through the table, as the caller's own call would go: an entry of
    // another space goes to that space.
    if (vkr_CEngSpaceEntry* Entry = Entries[i]) Entry->Appoint(Pos[i], Rot[i], Ext[i]);
  }
}
