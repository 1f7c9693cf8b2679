// The snapshot format: its checksum and its reader.
#include <cmath>
#include <cstring>

#include "snapshot/eng_misc_space_snapshot_codec.h"
#include "velkor/eng_misc/space_snapshot.h"
#include "velkor/math/scalar.h"
#include "velkor/sys/assert.h"

namespace {

namespace Codec = vkr_EngMiscSnapshotCodec;

constexpr std::uint64_t kPrime = 0x9E3779B97F4A7C15ull;  // odd, so multiplying by it is one to one

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 29);
}

bool IsFiniteVec(const vkr_CUtilVec3<float>& v) { return IsFinite(v); }

bool HasNoNaN(const vkr_CUtilVec3<float>& v) { return v.x == v.x && v.y == v.y && v.z == v.z; }

// How many records a record's flags announce below it.
std::uint64_t CountChildren(std::uint32_t Flags) {
  return (Flags & vkr_EngMiscSnapshotFirst ? 1 : 0) + (Flags & vkr_EngMiscSnapshotSecond ? 1 : 0);
}

// Whether a float is a power of two within the range of cell extents.
bool IsCellPower(float a) {
  std::uint32_t Bits;
  std::memcpy(&Bits, &a, 4);
  const std::uint32_t Exp = Bits >> 23;  // the sign bit is 0 for positive values
  return (Bits & 0x7FFFFFu) == 0 && Exp >= 127 - 110 && Exp <= 127 + 110;
}

// Cells are cubes on power-of-two grids halved x, y, z, x, ...: every edge
// is the same power of two, or x alone or x and y are half the others; a
// cell made for a point has no extent at all. Centres stay within the
// clamped range of cell space. Whether a centre lies on its grid is the
// space's cell geometry, which Validate checks.
bool IsCell(const vkr_CUtilVec3<float>& Cen, const vkr_CUtilVec3<float>& Ext) {
  const float CenMax = 0x1p104f;
  if (!(std::fabs(Cen.x) <= CenMax && std::fabs(Cen.y) <= CenMax && std::fabs(Cen.z) <= CenMax)) {
    return false;
  }
  if (Ext.x == 0.0f && Ext.y == 0.0f && Ext.z == 0.0f) return true;
  return IsCellPower(Ext.x) && IsCellPower(Ext.y) && IsCellPower(Ext.z) && Ext.x <= Ext.y &&
         Ext.y <= Ext.z && Ext.z <= 2.0f * Ext.x;
}

constexpr std::uint32_t kChildBits = vkr_EngMiscSnapshotFirst | vkr_EngMiscSnapshotSecond;

}  // namespace

// Four lanes of eight bytes each take every 32-byte block. A lane steps by
// (lane ^ word) * odd constant, one to one in the word for any lane value,
// so a changed word always leaves its lane changed; the end folds the lanes
// and the length in steps that are one to one in each lane in turn.
vkr_CEngMiscSnapshotSum::vkr_CEngMiscSnapshotSum()
    : m_Lane{0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
             0x082EFA98EC4E6C89ull},
      m_Pending{},
      m_PendingSize(0),
      m_Total(0) {}

void vkr_CEngMiscSnapshotSum::AddBlock(const unsigned char* Block) {
  for (int i = 0; i < 4; ++i) m_Lane[i] = (m_Lane[i] ^ Codec::GetU64(Block + 8 * i)) * kPrime;
}

void vkr_CEngMiscSnapshotSum::Add(const void* Data, std::size_t Size) {
  const unsigned char* In = static_cast<const unsigned char*>(Data);
  m_Total += Size;
  if (m_PendingSize) {
    const std::size_t Take = Size < 32 - m_PendingSize ? Size : 32 - m_PendingSize;
    std::memcpy(m_Pending + m_PendingSize, In, Take);
    m_PendingSize += Take;
    In += Take;
    Size -= Take;
    if (m_PendingSize < 32) return;
    AddBlock(m_Pending);
    m_PendingSize = 0;
  }
  for (; Size >= 32; In += 32, Size -= 32) AddBlock(In);
  std::memcpy(m_Pending, In, Size);
  m_PendingSize = Size;
}

std::uint64_t vkr_CEngMiscSnapshotSum::GetSum() const {
  std::uint64_t Lane[4] = {m_Lane[0], m_Lane[1], m_Lane[2], m_Lane[3]};
  unsigned char Last[32] = {};
  std::memcpy(Last, m_Pending, m_PendingSize);
  for (int i = 0; i < 4; ++i) Lane[i] = (Lane[i] ^ Codec::GetU64(Last + 8 * i)) * kPrime;
  std::uint64_t h = m_Total;
  for (std::uint64_t L : Lane) h = (h ^ Mix(L)) * kPrime;
  return Mix(h);
}

bool vkr_CEngMiscSnapshotReader::Open(const char*& Fault, const void* Data, std::size_t Size) {
  m_Data = m_Cur = m_End = nullptr;
  m_Header = vkr_CEngMiscSnapshotHeader();
  const unsigned char* In = static_cast<const unsigned char*>(Data);
  if (!In || Size < vkr_EngMiscSnapshotHeaderSize + vkr_EngMiscSnapshotTrailerSize) {
    Fault = "the data is shorter than a snapshot's header";
    return false;
  }
  if (std::memcmp(In, vkr_EngMiscSnapshotMagic, 8) != 0) {
    Fault = "the data is not a snapshot of a space";
    return false;
  }
  vkr_CEngMiscSnapshotHeader Header;
  Header.m_Version = Codec::GetU32(In + 8);
  if (Header.m_Version != vkr_EngMiscSnapshotVersion) {
    Fault = "the snapshot has a version this build does not read";
    return false;
  }
  if (Codec::GetU32(In + 12) != vkr_EngMiscSnapshotHeaderSize) {
    Fault = "the snapshot's header has a wrong size";
    return false;
  }
  Header.m_EntryCount = Codec::GetU64(In + 16);
  Header.m_TreeEntryCount = Codec::GetU64(In + 24);
  Header.m_NodeCount = Codec::GetU64(In + 32);
  Header.m_FreeNodeCount = Codec::GetU64(In + 40);
  Header.m_Size = Codec::GetU64(In + 48);
  if (Header.m_Size != Size) {
    Fault =
        Header.m_Size > Size ? "the snapshot is truncated" : "the data is longer than the snapshot";
    return false;
  }
  if (Codec::CalcSize(Header.m_NodeCount, Header.m_EntryCount) != Size) {
    Fault = "the snapshot's counts do not fit its size";
    return false;
  }
  vkr_CEngMiscSnapshotSum Sum;
  Sum.Add(In, Size - vkr_EngMiscSnapshotTrailerSize);
  if (Sum.GetSum() != Codec::GetU64(In + Size - vkr_EngMiscSnapshotTrailerSize)) {
    Fault = "the snapshot's checksum does not match its bytes";
    return false;
  }
  // Every count is now bounded by the size, except the free nodes, which
  // cost memory without data: a tree of n entries can have left behind at
  // most twice as many recycled nodes plus one. The free count is compared
  // with what the tree leaves of that, never added to it: a sum could wrap.
  const std::uint64_t NodesMax = 2 * Header.m_EntryCount + 1;  // the size bounds the entries
  if (Header.m_TreeEntryCount > Header.m_EntryCount || Header.m_EntryCount > 0xFFFFFFFFull ||
      Header.m_NodeCount > NodesMax || Header.m_FreeNodeCount > NodesMax - Header.m_NodeCount) {
    Fault = "the snapshot's counts do not agree";
    return false;
  }
  m_Data = m_Cur = In + vkr_EngMiscSnapshotHeaderSize;
  m_End = In + Size - vkr_EngMiscSnapshotTrailerSize;
  m_Header = Header;
  Fault = nullptr;
  return true;
}

void vkr_CEngMiscSnapshotReader::ReadNode(vkr_CEngMiscSnapshotNode& Node) {
  VKR_ASSERT(m_Cur && std::size_t(m_End - m_Cur) >= vkr_EngMiscSnapshotNodeSize);
  Codec::GetNode(Node, m_Cur);
  m_Cur += vkr_EngMiscSnapshotNodeSize;
}

void vkr_CEngMiscSnapshotReader::ReadEntry(vkr_CEngMiscSnapshotEntry& Entry) {
  VKR_ASSERT(m_Cur && std::size_t(m_End - m_Cur) >= vkr_EngMiscSnapshotEntrySize);
  Codec::GetEntry(Entry, m_Cur);
  m_Cur += vkr_EngMiscSnapshotEntrySize;
}

void vkr_CEngMiscSnapshotReader::Rewind() { m_Cur = m_Data; }

// The walk writes each record before its children, so a count of the
// subtrees still to come proves the shape: a record takes one, its flags add
// its children, and the walk ends exactly when none is left.
bool vkr_CEngMiscSnapshotReader::Check(const char*& Fault, unsigned char* Seen) {
  VKR_ASSERT(m_Data != nullptr);
  Rewind();
  const vkr_CEngMiscSnapshotHeader& H = m_Header;
  if (Seen) std::memset(Seen, 0, (H.m_EntryCount + 7) / 8);
  const auto CheckEntry = [&](const vkr_CEngMiscSnapshotEntry& E, bool InTree) -> const char* {
    if (E.m_Index >= H.m_EntryCount) return "an entry record names no listed entry";
    if (Seen) {
      unsigned char& Byte = Seen[E.m_Index / 8];
      const unsigned char Bit = static_cast<unsigned char>(1u << (E.m_Index % 8));
      if (Byte & Bit) return "two entry records name the same listed entry";
      Byte |= Bit;
    }
    if (E.m_Flags & ~(InTree ? kChildBits : 0u)) return "an entry record has unknown flags";
    if (E.m_EntryCnt < 0) return "an entry record has a negative weight";
    if (!IsFiniteVec(E.m_Pos) || !IsFinite(E.m_Rot) || !IsFiniteVec(E.m_Ext)) {
      return "an entry record has a box that is not finite";
    }
    if (!HasNoNaN(E.m_BoundMin) || !HasNoNaN(E.m_BoundMax))
      return "an entry record's bounds are NaN";
    return nullptr;
  };
  const char* Bad = nullptr;
  std::uint64_t NodesLeft = H.m_NodeCount, TreeEntriesLeft = H.m_TreeEntryCount;
  std::uint64_t NodesOpen = H.m_NodeCount ? 1 : 0;
  while (!Bad && NodesOpen) {
    if (!NodesLeft) {
      Bad = "the node records announce more nodes than the header counts";
      break;
    }
    vkr_CEngMiscSnapshotNode N;
    ReadNode(N);
    --NodesLeft;
    NodesOpen += CountChildren(N.m_Flags) - 1;
    if (N.m_Flags & ~kChildBits) {
      Bad = "a node record has unknown flags";
    } else if (!IsFiniteVec(N.m_Cen) || !IsFiniteVec(N.m_Ext) || !HasNoNaN(N.m_BoundMin) ||
               !HasNoNaN(N.m_BoundMax)) {
      Bad = "a node record's cell is not finite or its bounds are NaN";
    } else if (!IsCell(N.m_Cen, N.m_Ext)) {
      Bad = "a node record's cell is not a cell of the grid";
    } else if (!N.m_EntryCount && CountChildren(N.m_Flags) != 2) {
      Bad = "a node record holds no entry and fewer than two branches";
    } else if (N.m_EntryCount > TreeEntriesLeft) {
      Bad = "the node records hold more entries than the header counts";
    }
    std::uint64_t EntriesOpen = N.m_EntryCount ? 1 : 0;
    for (std::uint32_t i = 0; !Bad && i < N.m_EntryCount; ++i) {
      if (!EntriesOpen) {
        Bad = "a node's entry records end before its entry count";
        break;
      }
      vkr_CEngMiscSnapshotEntry E;
      ReadEntry(E);
      EntriesOpen += CountChildren(E.m_Flags) - 1;
      Bad = CheckEntry(E, true);
    }
    if (!Bad && EntriesOpen) Bad = "a node's entry records announce more than its entry count";
    if (!Bad) TreeEntriesLeft -= N.m_EntryCount;
  }
  if (!Bad && (NodesLeft || TreeEntriesLeft)) {
    Bad = "the tree's records end before the header's counts";
  }
  // Save writes the entries outside the tree in list order, and only that
  // order saves back to the same bytes.
  for (std::uint64_t i = H.m_TreeEntryCount, Next = 0; !Bad && i < H.m_EntryCount; ++i) {
    vkr_CEngMiscSnapshotEntry E;
    ReadEntry(E);
    Bad = CheckEntry(E, false);
    if (!Bad && E.m_Index < Next) Bad = "the entries outside the tree are not in list order";
    Next = std::uint64_t{E.m_Index} + 1;
  }
  Rewind();
  Fault = Bad;
  return !Bad;
}
