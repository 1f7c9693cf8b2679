// Saving: the tree's records in walk order and the listed entries' state,
// written through the caller's sink, and the marks by which the walk tells
// which listed entry an inserted one is.
//
// An entry's node link is the one field the walk can give back by itself
// (every entry of a node's entry tree names that node), so while a tree is
// walked a listed entry's link holds its list position instead: an odd
// value, which no node's address is. Nothing is allocated for the mapping.
#include <typeinfo>

#include "eng_misc_space_use.h"
#include "snapshot/eng_misc_space_entry_state.h"
#include "snapshot/eng_misc_space_link_walk.h"
#include "snapshot/eng_misc_space_snapshot_codec.h"
#include "snapshot/eng_misc_space_snapshots.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_snapshot.h"
#include "velkor/sys/assert.h"

namespace {

namespace Codec = vkr_EngMiscSnapshotCodec;

constexpr std::size_t kNoMark = ~std::size_t(0);

vkr_CEngMiscSpaceNode* MakeMark(std::size_t Index) {
  return reinterpret_cast<vkr_CEngMiscSpaceNode*>((Index << 1) | 1);
}

bool IsMark(const vkr_CEngMiscSpaceNode* Link) {
  return (reinterpret_cast<std::uintptr_t>(Link) & 1) != 0;
}

// Records go to the sink in pieces of this size, each added to the checksum.
constexpr std::size_t kPiece = 16384;

class vkr_CSaveStream {
 public:
  explicit vkr_CSaveStream(vkr_CEngSpaceSink* Sink) : m_Sink(Sink) {}

  /// Room for Size more bytes; write them there, then call Advance.
  unsigned char* Reserve(std::size_t Size) {
    if (m_Used + Size > kPiece) Flush();
    return m_Piece + m_Used;
  }
  void Advance(std::size_t Size) { m_Used += Size; }
  /// Sends the pending bytes and the checksum; false when the sink failed.
  bool Finish() {
    Flush();
    unsigned char Sum[8];
    Codec::PutU64(Sum, m_Sum.GetSum());
    return m_Ok && m_Sink->Write(Sum, 8);
  }

 private:
  void Flush() {
    if (!m_Used) return;
    m_Sum.Add(m_Piece, m_Used);
    if (m_Ok) m_Ok = m_Sink->Write(m_Piece, m_Used);
    m_Used = 0;
  }

  vkr_CEngSpaceSink* m_Sink;
  vkr_CEngMiscSnapshotSum m_Sum;
  unsigned char m_Piece[kPiece];
  std::size_t m_Used = 0;
  bool m_Ok = true;
};

std::uint32_t ChildFlags(bool First, bool Second) {
  return (First ? vkr_EngMiscSnapshotFirst : 0) | (Second ? vkr_EngMiscSnapshotSecond : 0);
}

}  // namespace

bool vkr_CEngMiscSpaceSnapshots::CheckListed(const char*& Fault, std::size_t& Inserted,
                                             vkr_CEngSpaceEntry* const* Entries,
                                             std::size_t Count) const {
  Inserted = 0;
  if (Count && !Entries) {
    Fault = "the list of entries is missing";
    return false;
  }
  if (Count > 0xFFFFFFFFu) {
    Fault = "the list holds more entries than a snapshot can name";
    return false;
  }
  for (std::size_t i = 0; i < Count; ++i) {
    const vkr_CEngSpaceEntry* E = Entries[i];
    if (!E || typeid(*E) != typeid(vkr_CEngMiscSpaceEntry) ||
        static_cast<const vkr_CEngMiscSpaceEntry*>(E)->m_Space.Get() != &m_Space) {
      Fault = "a listed entry is not an entry of this space";
      return false;
    }
    if (static_cast<const vkr_CEngMiscSpaceEntry*>(E)->m_Node) ++Inserted;
  }
  return true;
}

bool vkr_CEngMiscSpaceSnapshots::MarkListed(const char*& Fault, vkr_CEngSpaceEntry* const* Entries,
                                            std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) {
    vkr_CEngMiscSpaceEntry* E = static_cast<vkr_CEngMiscSpaceEntry*>(Entries[i]);
    if (IsMark(E->m_Node)) {
      UnmarkListed(Entries, i);
      Fault = "an entry is listed twice";
      return false;
    }
    E->m_Node = MakeMark(i);
  }
  return true;
}

// Every inserted entry gets its node back from the walk; a mark left after
// it belongs to an entry that is not inserted.
void vkr_CEngMiscSpaceSnapshots::UnmarkListed(vkr_CEngSpaceEntry* const* Entries,
                                              std::size_t Count) {
  vkr_CLinkWalk::EachEntry(m_Space.m_RootNode, [](vkr_CEngMiscSpaceNode* N,
                                                  vkr_CEngMiscSpaceEntry* E) { E->m_Node = N; });
  for (std::size_t i = 0; i < Count; ++i) {
    vkr_CEngMiscSpaceEntry* E = static_cast<vkr_CEngMiscSpaceEntry*>(Entries[i]);
    if (IsMark(E->m_Node)) E->m_Node = nullptr;
  }
}

bool vkr_CEngMiscSpaceSnapshots::IsMarked(const vkr_CEngMiscSpaceEntry* Entry) {
  return IsMark(Entry->m_Node);
}

std::size_t vkr_CEngMiscSpaceSnapshots::GetMark(const vkr_CEngMiscSpaceEntry* Entry,
                                                const vkr_CEngMiscSpaceNode* Node) {
  if (Entry->m_Node == Node || !IsMark(Entry->m_Node)) return kNoMark;
  return reinterpret_cast<std::uintptr_t>(Entry->m_Node) >> 1;
}

std::size_t vkr_CEngMiscSpaceSnapshots::CountNodes() const {
  return vkr_CLinkWalk::CountRecords(m_Space.m_RootNode);
}

std::size_t vkr_CEngMiscSpaceSnapshots::CountFreeNodes() const {
  std::size_t Count = 0;
  for (const vkr_CEngMiscSpaceNode* N = m_Space.m_FreeNodeList; N; N = N->m_BrLo) ++Count;
  return Count;
}

bool vkr_CEngMiscSpace::Save(const char*& Fault, vkr_CEngSpaceSink* Sink,
                             vkr_CEngSpaceEntry* const* Entries, std::size_t Count) {
  // The sink may not change the space either: Save walks it throughout.
  const vkr_CUse Use(*this, vkr_CUse::kWalkAndChange,
                     "Save during a walk or a change of its space");
  if (Use.IsRefused()) {
    Fault = "the space was being walked or changed";
    return false;
  }
  return vkr_CEngMiscSpaceSnapshots(*this).Save(Fault, Sink, Entries, Count);
}

bool vkr_CEngMiscSpaceSnapshots::Save(const char*& Fault, vkr_CEngSpaceSink* Sink,
                                      vkr_CEngSpaceEntry* const* Entries, std::size_t Count) {
  if (!Sink) {
    Fault = "no sink to save to";
    return false;
  }
  std::size_t TreeEntryCount = 0;
  if (!CheckListed(Fault, TreeEntryCount, Entries, Count)) return false;
  // A tree of n entries has fewer than 2 n nodes, so a larger one cannot be
  // covered by the list; the free list is kept up to what its entries allow.
  // The space keeps its node count, which spares a walk of the tree.
  const std::size_t NodeCount = m_Space.m_NodeCount;
  VKR_ASSERT(CountNodes() == NodeCount);
  if (NodeCount > 2 * Count) {
    Fault = "an inserted entry is not listed";
    return false;
  }
  const std::size_t FreeMax = 2 * Count + 1 - NodeCount;
  const std::size_t FreeCount = CountFreeNodes();
  if (!MarkListed(Fault, Entries, Count)) return false;

  vkr_CEngMiscSnapshotHeader Header;
  Header.m_Version = vkr_EngMiscSnapshotVersion;
  Header.m_EntryCount = Count;
  Header.m_TreeEntryCount = TreeEntryCount;
  Header.m_NodeCount = NodeCount;
  Header.m_FreeNodeCount = FreeCount < FreeMax ? FreeCount : FreeMax;
  Header.m_Size = Codec::CalcSize(NodeCount, Count);
  vkr_CSaveStream Stream(Sink);
  Codec::PutHeader(Stream.Reserve(vkr_EngMiscSnapshotHeaderSize), Header);
  Stream.Advance(vkr_EngMiscSnapshotHeaderSize);

  // The walk gives every inserted entry its node back as it writes it, and
  // goes on after a fault so that no mark is left.
  bool Unlisted = false;
  vkr_CEngMiscSnapshotEntry Rec;
  const auto PutEntry = [&](std::uint32_t Flags) {
    Rec.m_Flags = Flags;
    Codec::PutEntry(Stream.Reserve(vkr_EngMiscSnapshotEntrySize), Rec);
    Stream.Advance(vkr_EngMiscSnapshotEntrySize);
  };
  const auto TakeState = [&](const vkr_CEngMiscSpaceEntry* E, std::size_t Index) {
    Rec.m_Index = static_cast<std::uint32_t>(Index);
    vkr_CEntryState::Copy(Rec, *E);
  };
  vkr_CLinkWalk::PreOrder(m_Space.m_RootNode, [&](vkr_CEngMiscSpaceNode* N) {
    if (N->m_EntryRoot) vkr_CLinkWalk::Fetch(N->m_EntryRoot);
    vkr_CEngMiscSnapshotNode NodeRec;
    NodeRec.m_Flags = ChildFlags(N->m_BrLo != nullptr, N->m_BrHi != nullptr);
    NodeRec.m_EntryCount = static_cast<std::uint32_t>(vkr_CLinkWalk::CountRecords(N->m_EntryRoot));
    NodeRec.m_Cen = N->m_Cen;
    NodeRec.m_Ext = N->m_Ext;
    NodeRec.m_BoundMin = N->m_BoundMin;
    NodeRec.m_BoundMax = N->m_BoundMax;
    Codec::PutNode(Stream.Reserve(vkr_EngMiscSnapshotNodeSize), NodeRec);
    Stream.Advance(vkr_EngMiscSnapshotNodeSize);
    vkr_CLinkWalk::PreOrder(N->m_EntryRoot, [&](vkr_CEngMiscSpaceEntry* E) {
      const std::size_t Index = GetMark(E, N);
      E->m_Node = N;
      if (Index == kNoMark) {
        Unlisted = true;
        return;
      }
      TakeState(E, Index);
      PutEntry(ChildFlags(E->m_EntryLeft != nullptr, E->m_EntryRight != nullptr));
    });
  });
  for (std::size_t i = 0; i < Count; ++i) {
    vkr_CEngMiscSpaceEntry* E = static_cast<vkr_CEngMiscSpaceEntry*>(Entries[i]);
    if (!IsMarked(E)) continue;
    E->m_Node = nullptr;
    TakeState(E, i);
    PutEntry(0);
  }
  if (Unlisted) {
    Fault = "an inserted entry is not listed";
    return false;
  }
  if (!Stream.Finish()) {
    Fault = "the sink did not take the snapshot";
    return false;
  }
  Fault = nullptr;
  return true;
}
