// velkor/eng_misc/space_snapshot.h - the saved form of a space, and its reader.
//
// vkr_CEngMiscSpace::Save writes a snapshot: a header with the format's
// version and every count, the records of the tree in walk order, the
// records of the listed entries that are not inserted, and a checksum. The
// byte layout is told field by field in docs/snapshot.md; in short, every
// integer and every float (IEEE-754 single precision, as its 32 bits) is
// little-endian, no record holds a pointer, and an entry is named by its
// position in the list of entries that was saved.
//
// The reader decodes a snapshot without a space, for tools and for
// structures that are built straight from one. What always holds:
// - Open accepts data only when its magic, version, size (exactly what the
//   counts ask for) and checksum agree, so a reader that Open accepted never
//   reads beyond the data, whatever the records say;
// - Check proves that the records form one tree in walk order (each node and
//   entry record announces its children) with finite boxes, cells of the
//   grid's shapes (every edge zero, or powers of two halved x, y, z in turn)
//   within the range of cell space, bounds free of NaN, weights that are not
//   negative and entry positions within the list; bounds and cells that
//   agree with the boxes and with each other are left to the space, whose
//   Restore checks them as Validate does while it builds the tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor/eng_misc/export.h"
#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"

/// Format constants.
inline constexpr char vkr_EngMiscSnapshotMagic[8] = {'V', 'K', 'R', 'S', 'P', 'A', 'C', 'E'};
inline constexpr std::uint32_t vkr_EngMiscSnapshotVersion = 1;
inline constexpr std::size_t vkr_EngMiscSnapshotHeaderSize = 56;
inline constexpr std::size_t vkr_EngMiscSnapshotNodeSize = 56;
inline constexpr std::size_t vkr_EngMiscSnapshotEntrySize = 76;
inline constexpr std::size_t vkr_EngMiscSnapshotTrailerSize = 8;

/// Bits of a record's flags: which children follow it in the walk.
inline constexpr std::uint32_t vkr_EngMiscSnapshotFirst = 1;   ///< low branch / first entry child
inline constexpr std::uint32_t vkr_EngMiscSnapshotSecond = 2;  ///< high branch / second entry child

/// The header's counts.
class vkr_CEngMiscSnapshotHeader {
 public:
  std::uint32_t m_Version = 0;
  std::uint64_t m_EntryCount = 0;      ///< entries listed when saved: entry records in all
  std::uint64_t m_TreeEntryCount = 0;  ///< of them, those inserted (their records are in the walk)
  std::uint64_t m_NodeCount = 0;       ///< nodes of the tree
  std::uint64_t m_FreeNodeCount = 0;   ///< recycled nodes kept for later placements
  std::uint64_t m_Size = 0;            ///< bytes of the whole snapshot, checksum included
};

/// A node record: its cell, its bounds and what follows it in the walk.
class vkr_CEngMiscSnapshotNode {
 public:
  std::uint32_t m_Flags;       ///< vkr_EngMiscSnapshotFirst/Second: low/high branch present
  std::uint32_t m_EntryCount;  ///< entry records of its entry tree, right after this record
  vkr_CUtilVec3<float> m_Cen;  ///< cell centre, cell space
  vkr_CUtilVec3<float> m_Ext;  ///< cell edge length per axis, cell space
  vkr_CUtilVec3<float> m_BoundMin;
  vkr_CUtilVec3<float> m_BoundMax;
};

/// An entry record: which listed entry it is and all of its state.
class vkr_CEngMiscSnapshotEntry {
 public:
  std::uint32_t m_Index;    ///< position in the list of entries saved
  std::uint32_t m_Flags;    ///< vkr_EngMiscSnapshotFirst/Second: entry children present
  std::int32_t m_EntryCnt;  ///< balancing weight
  vkr_CUtilVec3<float> m_BoundMin;
  vkr_CUtilVec3<float> m_BoundMax;
  vkr_CUtilVec3<float> m_Pos;
  vkr_CUtilQuat<float> m_Rot;
  vkr_CUtilVec3<float> m_Ext;
};

/// The checksum of a snapshot: 64 bits over every byte before the trailer.
/// Any change of a single byte (or of one aligned group of eight) always
/// changes it. Fed in pieces of any size, it gives the same sum as at once.
class VKR_ENG_MISC_API vkr_CEngMiscSnapshotSum {
 public:
  vkr_CEngMiscSnapshotSum();
  void Add(const void* Data, std::size_t Size);
  std::uint64_t GetSum() const;

 private:
  void AddBlock(const unsigned char* Block);

  std::uint64_t m_Lane[4];
  unsigned char m_Pending[32];
  std::size_t m_PendingSize;
  std::uint64_t m_Total;
};

/// Reads a snapshot held in memory, record by record in the order written:
/// m_NodeCount node records, each followed by its m_EntryCount entry
/// records, then the records of the entries not inserted. Reading more
/// records than the header counts is a programming error (an assertion).
class VKR_ENG_MISC_API vkr_CEngMiscSnapshotReader {
 public:
  /// Checks magic, version, size, checksum and that the counts agree; false
  /// with Fault otherwise, true with Fault null.
  bool Open(const char*& Fault, const void* Data, std::size_t Size);
  const vkr_CEngMiscSnapshotHeader& GetHeader() const { return m_Header; }
  /// Reads every record once from the start and proves the shape described
  /// above. Seen, when not null, is scratch of (m_EntryCount + 7) / 8 bytes
  /// that also proves every entry position appears once; without it,
  /// repeated positions go unnoticed. Leaves the reader at the first record;
  /// false with Fault, or true with Fault null.
  bool Check(const char*& Fault, unsigned char* Seen);
  void ReadNode(vkr_CEngMiscSnapshotNode& Node);
  void ReadEntry(vkr_CEngMiscSnapshotEntry& Entry);
  /// Back to the first record.
  void Rewind();

 private:
  const unsigned char* m_Data = nullptr;
  const unsigned char* m_Cur = nullptr;
  const unsigned char* m_End = nullptr;
  vkr_CEngMiscSnapshotHeader m_Header;
};
