/*
 * Holds each box as six floats and an id spread over parallel arrays, where one slot number
 * addresses all of them. Insert, Move and Remove keep those arrays equally long and keep
 * m_Slots[m_Ids[s]] equal to s for each slot s in use. Query and Ray both go through Scan, which
 * rejects by bounding box and leaves the last word to the test they pass in. Slots change on
 * removal, so outside callers deal in ids only.
 */
#include "linear_adapter.h"

#include <algorithm>

namespace {

constexpr std::size_t kBlock = 64;

float GetAxis(const vkr_CBenchVec3& V, int Axis) { return Axis == 0 ? V.x : Axis == 1 ? V.y : V.z; }

}  // namespace

vkr_CBenchLinearAdapter::vkr_CBenchLinearAdapter(std::size_t) {}

void vkr_CBenchLinearAdapter::Store(std::size_t Slot, const vkr_CBenchAabb& Aabb) {
  for (int a = 0; a < 3; ++a) {
    m_Min[a][Slot] = GetAxis(Aabb.m_Min, a);
    m_Max[a][Slot] = GetAxis(Aabb.m_Max, a);
  }
}

vkr_CBenchAabb vkr_CBenchLinearAdapter::Load(std::size_t Slot) const {
  return {vkr_CBenchVec3(m_Min[0][Slot], m_Min[1][Slot], m_Min[2][Slot]),
          vkr_CBenchVec3(m_Max[0][Slot], m_Max[1][Slot], m_Max[2][Slot])};
}

// Id must not be stored yet. Growing m_Slots fills the gap with zeros, which look just like slot
// 0, so Move and Remove may be given only ids that were inserted.
void vkr_CBenchLinearAdapter::Insert(std::uint32_t Id, const vkr_CBenchBox& Box) {
  if (m_Slots.size() <= Id) m_Slots.resize(Id + 1);
  // The new slot is the count before the push of the id below.
  m_Slots[Id] = static_cast<std::uint32_t>(m_Ids.size());
  for (int a = 0; a < 3; ++a) {
    m_Min[a].push_back(GetAxis(Box.m_Aabb.m_Min, a));
    m_Max[a].push_back(GetAxis(Box.m_Aabb.m_Max, a));
  }
  m_Ids.push_back(Id);
}

void vkr_CBenchLinearAdapter::Move(std::uint32_t Id, const vkr_CBenchAabb&,
                                   const vkr_CBenchBox& Box, const vkr_CBenchVec3&) {
  Store(m_Slots[Id], Box.m_Aabb);
}

void vkr_CBenchLinearAdapter::Remove(std::uint32_t Id, const vkr_CBenchBox&) {
  const std::uint32_t Slot = m_Slots[Id];
  const std::size_t Last = m_Ids.size() - 1;
  // With ids 5, 7, 9 in slots 0 to 2, removing 5 copies the box of 9 to slot 0, leaves m_Ids as 9,
  // 7 and sets m_Slots[9] to 0. If the removed box is itself the last, it is copied onto itself
  // and the pops do the work.
  Store(Slot, Load(Last));
  m_Ids[Slot] = m_Ids[Last];
  m_Slots[m_Ids[Slot]] = Slot;
  for (int a = 0; a < 3; ++a) {
    m_Min[a].pop_back();
    m_Max[a].pop_back();
  }
  m_Ids.pop_back();
}

template <class Test>
void vkr_CBenchLinearAdapter::Scan(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query,
                                   const Test& Accept) const {
  const float* MinX = m_Min[0].data();
  const float* MinY = m_Min[1].data();
  const float* MinZ = m_Min[2].data();
  const float* MaxX = m_Max[0].data();
  const float* MaxY = m_Max[1].data();
  const float* MaxZ = m_Max[2].data();
  const std::size_t Cnt = m_Ids.size();
  for (std::size_t Base = 0; Base < Cnt; Base += kBlock) {
    // The last block may be short: 130 boxes are scanned as 64, 64 and 2.
    const std::size_t Len = std::min(kBlock, Cnt - Base);
    unsigned char Flags[kBlock];
    unsigned Any = 0;
    // No branch in here: the compiler vectorises this loop.
    for (std::size_t k = 0; k < Len; ++k) {
      const std::size_t i = Base + k;
      // The bounds are closed, so boxes that only touch count as a hit. The single & evaluates all
      // six compares, where && would bring branches back.
      const unsigned Hit = (Query.m_Min.x <= MaxX[i]) & (MinX[i] <= Query.m_Max.x) &
                           (Query.m_Min.y <= MaxY[i]) & (MinY[i] <= Query.m_Max.y) &
                           (Query.m_Min.z <= MaxZ[i]) & (MinZ[i] <= Query.m_Max.z);
      Flags[k] = static_cast<unsigned char>(Hit);
      Any |= Hit;
    }
    if (!Any) continue;
    for (std::size_t k = 0; k < Len; ++k) {
      if (!Flags[k]) continue;
      const vkr_CBenchAabb Box = Load(Base + k);
      if (Accept(Box)) Hits.Add(Box.m_Min, Box.m_Max);
    }
  }
}

void vkr_CBenchLinearAdapter::Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const {
  Scan(Hits, Query, [](const vkr_CBenchAabb&) { return true; });
}

// A box the segment touches overlaps the segment's bounding box; that box is
// widened by a pad well above the rounding of the slab test, which decides.
void vkr_CBenchLinearAdapter::Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const {
  // The pad grows with the coordinates as float rounding does, and the added 1 keeps it above zero
  // at the origin. Largest components of 1000 and 23 give 1024 * 2^-20, about 0.001.
  const float Pad = 0x1p-20f * (GetMaxAbsComp(Seg.m_Org) + GetMaxAbsComp(Seg.m_End) + 1.0f);
  vkr_CBenchAabb Reach = {Seg.m_Org, Seg.m_Org};
  CompSetMin(Reach.m_Min, Seg.m_End);
  CompSetMax(Reach.m_Max, Seg.m_End);
  Reach.m_Min = Reach.m_Min - vkr_CBenchVec3(Pad);
  Reach.m_Max = Reach.m_Max + vkr_CBenchVec3(Pad);
  Scan(Hits, Reach,
       [&Seg](const vkr_CBenchAabb& Box) { return vkr_BenchSegHits(Seg, Box.m_Min, Box.m_Max); });
}
