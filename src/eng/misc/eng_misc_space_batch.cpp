// Batch placement: the same Appoint calls in the same order, with the records
// each one touches fetched from memory while earlier ones run. A move of a
// box in a large tree waits mostly on memory: its entry, its node and the
// node's parent (a carried leaf tests it, the bound refresh climbs through
// it) are rarely in cache. Each is fetched in its own stage, since the next
// address is read from the record of the stage before.
#include <typeinfo>

#include "velkor/eng_misc/space.h"

namespace {

// Moves ahead of the one being placed at which each stage runs; a stage must
// lie far enough behind the one before for its record to have arrived.
constexpr std::size_t kEntryAhead = 8;
constexpr std::size_t kNodeAhead = 4;
constexpr std::size_t kParentAhead = 2;

// A hint for the records a move writes; it never faults, whatever the address.
void PrefetchBytes(const void* Start, std::size_t Size) {
  const char* Bytes = static_cast<const char*>(Start);
  __builtin_prefetch(Bytes, 1);
  __builtin_prefetch(Bytes + Size - 1, 1);
}

// Records are read only for this module's entries; an entry of another
// implementation of the interface is just appointed through its own table.
const vkr_CEngMiscSpaceEntry* AsOwnEntry(const vkr_CEngSpaceEntry* Entry) {
  if (!Entry || typeid(*Entry) != typeid(vkr_CEngMiscSpaceEntry)) return nullptr;
  return static_cast<const vkr_CEngMiscSpaceEntry*>(Entry);
}

}  // namespace

void vkr_CEngMiscSpace::AppointBatch(vkr_CEngSpaceEntry* const* Entries,
                                     const vkr_CUtilVec3<float>* Pos,
                                     const vkr_CUtilQuat<float>* Rot,
                                     const vkr_CUtilVec3<float>* Ext, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) {
    if (i + kEntryAhead < Count && Entries[i + kEntryAhead]) {
      PrefetchBytes(Entries[i + kEntryAhead], sizeof(vkr_CEngMiscSpaceEntry));
    }
    if (i + kNodeAhead < Count) PrefetchNodeOf(Entries[i + kNodeAhead]);
    if (i + kParentAhead < Count) PrefetchParentOf(Entries[i + kParentAhead]);
    // Through the table, as the caller's own call would go: an entry of
    // another space goes to that space.
    if (vkr_CEngSpaceEntry* Entry = Entries[i]) Entry->Appoint(Pos[i], Rot[i], Ext[i]);
  }
}

// The prefetches read links that earlier moves of the batch may have changed
// since; a stale link still points to a node of some space, whose memory is
// released only when entries or spaces are destroyed, never by a placement.
void vkr_CEngMiscSpace::PrefetchNodeOf(const vkr_CEngSpaceEntry* Entry) {
  if (const vkr_CEngMiscSpaceEntry* Own = AsOwnEntry(Entry)) {
    if (Own->m_Node) PrefetchBytes(Own->m_Node, sizeof(vkr_CEngMiscSpaceNode));
  }
}

void vkr_CEngMiscSpace::PrefetchParentOf(const vkr_CEngSpaceEntry* Entry) {
  const vkr_CEngMiscSpaceEntry* Own = AsOwnEntry(Entry);
  if (!Own || !Own->m_Node) return;
  if (const vkr_CEngMiscSpaceNode* Parent = Own->m_Node->m_Parent) {
    PrefetchBytes(Parent, sizeof(vkr_CEngMiscSpaceNode));
  }
}
