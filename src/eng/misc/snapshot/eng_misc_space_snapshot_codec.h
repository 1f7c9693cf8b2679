// The byte layout of snapshot records, shared by the writer and the reader:
// every field little-endian, floats as their IEEE-754 single-precision bits,
// whatever the host's byte order.
#pragma once

#include <cstdint>
#include <cstring>

#include "velkor/eng_misc/space_snapshot.h"

namespace vkr_EngMiscSnapshotCodec {

// Shifting takes bytes out by value, lowest first, so the host's byte order never enters:
// 0x01020304 is stored as 04 03 02 01. Out needs room for four bytes but no alignment.
inline void PutU32(unsigned char* Out, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Out[i] = static_cast<unsigned char>(Value >> (8 * i));
}

inline void PutU64(unsigned char* Out, std::uint64_t Value) {
  for (int i = 0; i < 8; ++i) Out[i] = static_cast<unsigned char>(Value >> (8 * i));
}

inline std::uint32_t GetU32(const unsigned char* In) {
  // Each byte is widened before its shift; left as a promoted int, a byte of 0x80 or more shifted
  // by 24 would not fit the signed type.
  return std::uint32_t(In[0]) | std::uint32_t(In[1]) << 8 | std::uint32_t(In[2]) << 16 |
         std::uint32_t(In[3]) << 24;
}

inline std::uint64_t GetU64(const unsigned char* In) {
  // The high half must be 64 bits wide before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  return std::uint64_t(GetU32(In)) | std::uint64_t(GetU32(In + 4)) << 32;
}

inline void PutFloat(unsigned char* Out, float Value) {
  std::uint32_t Bits;
  // Copying the bits instead of converting the value keeps negative zero, infinities and NaNs
  // recognisable, so the reader's Check can still reject a NaN after decoding.
  std::memcpy(&Bits, &Value, 4);
  PutU32(Out, Bits);
}

inline float GetFloat(const unsigned char* In) {
  const std::uint32_t Bits = GetU32(In);
  float Value;
  std::memcpy(&Value, &Bits, 4);
  return Value;
}

// Returns the position after the twelve bytes written, which lets the record writers chain fields
// without counting offsets.
inline unsigned char* PutVec(unsigned char* Out, const vkr_CUtilVec3<float>& v) {
  PutFloat(Out, v.x);
  PutFloat(Out + 4, v.y);
  PutFloat(Out + 8, v.z);
  return Out + 12;
}

inline const unsigned char* GetVec(vkr_CUtilVec3<float>& v, const unsigned char* In) {
  v = vkr_CUtilVec3<float>(GetFloat(In), GetFloat(In + 4), GetFloat(In + 8));
  return In + 12;
}

/// Writes a node record of vkr_EngMiscSnapshotNodeSize bytes.
inline void PutNode(unsigned char* Out, const vkr_CEngMiscSnapshotNode& Node) {
  PutU32(Out, Node.m_Flags);
  PutU32(Out + 4, Node.m_EntryCount);
  Out = PutVec(Out + 8, Node.m_Cen);
  Out = PutVec(Out, Node.m_Ext);
  Out = PutVec(Out, Node.m_BoundMin);
  PutVec(Out, Node.m_BoundMax);
}

// Must take the fields in PutNode's order. Nothing is validated here: flags, counts and floats
// come out as stored, and Check judges them.
inline void GetNode(vkr_CEngMiscSnapshotNode& Node, const unsigned char* In) {
  Node.m_Flags = GetU32(In);
  Node.m_EntryCount = GetU32(In + 4);
  In = GetVec(Node.m_Cen, In + 8);
  In = GetVec(Node.m_Ext, In);
  In = GetVec(Node.m_BoundMin, In);
  GetVec(Node.m_BoundMax, In);
}

/// Writes an entry record of vkr_EngMiscSnapshotEntrySize bytes.
inline void PutEntry(unsigned char* Out, const vkr_CEngMiscSnapshotEntry& Entry) {
  PutU32(Out, Entry.m_Index);
  PutU32(Out + 4, Entry.m_Flags);
  // A negative weight travels as its two's complement bits, -1 as 0xFFFFFFFF; GetEntry casts it
  // back, so Check sees the sign.
  PutU32(Out + 8, static_cast<std::uint32_t>(Entry.m_EntryCnt));
  Out = PutVec(Out + 12, Entry.m_BoundMin);
  Out = PutVec(Out, Entry.m_BoundMax);
  Out = PutVec(Out, Entry.m_Pos);
  // Out now stands 48 bytes into the record: 12 for the integers and 36 for three vectors. The
  // rotation fills bytes 48 to 63 and the extent 64 to 75.
  PutFloat(Out, Entry.m_Rot.x);
  PutFloat(Out + 4, Entry.m_Rot.y);
  PutFloat(Out + 8, Entry.m_Rot.z);
  PutFloat(Out + 12, Entry.m_Rot.w);
  PutVec(Out + 16, Entry.m_Ext);
}

inline void GetEntry(vkr_CEngMiscSnapshotEntry& Entry, const unsigned char* In) {
  Entry.m_Index = GetU32(In);
  Entry.m_Flags = GetU32(In + 4);
  Entry.m_EntryCnt = static_cast<std::int32_t>(GetU32(In + 8));
  In = GetVec(Entry.m_BoundMin, In + 12);
  In = GetVec(Entry.m_BoundMax, In);
  In = GetVec(Entry.m_Pos, In);
  Entry.m_Rot =
      vkr_CUtilQuat<float>(GetFloat(In), GetFloat(In + 4), GetFloat(In + 8), GetFloat(In + 12));
  GetVec(Entry.m_Ext, In + 16);
}

/// Writes the header of vkr_EngMiscSnapshotHeaderSize bytes.
inline void PutHeader(unsigned char* Out, const vkr_CEngMiscSnapshotHeader& Header) {
  std::memcpy(Out, vkr_EngMiscSnapshotMagic, 8);
  PutU32(Out + 8, Header.m_Version);
  PutU32(Out + 12, static_cast<std::uint32_t>(vkr_EngMiscSnapshotHeaderSize));
  PutU64(Out + 16, Header.m_EntryCount);
  PutU64(Out + 24, Header.m_TreeEntryCount);
  PutU64(Out + 32, Header.m_NodeCount);
  PutU64(Out + 40, Header.m_FreeNodeCount);
  // This size covers the trailer too, because Open compares it with the size of all the data.
  PutU64(Out + 48, Header.m_Size);
}

/// The size that the counts ask for, or 0 when it would not fit 64 bits.
/// Each product is bounded by what is left of 64 bits before it is added.
inline std::uint64_t CalcSize(std::uint64_t NodeCount, std::uint64_t EntryCount) {
  constexpr std::uint64_t Max = ~std::uint64_t(0);
  constexpr std::uint64_t Fixed = vkr_EngMiscSnapshotHeaderSize + vkr_EngMiscSnapshotTrailerSize;
  // Dividing avoids a product that could wrap: with 56-byte records, 2^61 nodes would multiply to
  // 0 and pass for an empty tree. The 0 returned instead can't match in Open, which has already
  // required room for header and trailer.
  if (NodeCount > (Max - Fixed) / vkr_EngMiscSnapshotNodeSize) return 0;
  const std::uint64_t WithNodes = Fixed + NodeCount * vkr_EngMiscSnapshotNodeSize;
  // The check above keeps WithNodes at or below Max, so this subtraction can't wrap.
  if (EntryCount > (Max - WithNodes) / vkr_EngMiscSnapshotEntrySize) return 0;
  return WithNodes + EntryCount * vkr_EngMiscSnapshotEntrySize;
}

}  // namespace vkr_EngMiscSnapshotCodec
