#include "linear_adapter.h"

vkr_CBenchLinearAdapter::vkr_CBenchLinearAdapter(std::size_t) {}

void vkr_CBenchLinearAdapter::Insert(std::uint32_t Id, const vkr_CBenchBox& Box) {
  if (m_Slots.size() <= Id) m_Slots.resize(Id + 1);
  m_Slots[Id] = static_cast<std::uint32_t>(m_Boxes.size());
  m_Boxes.push_back(Box.m_Aabb);
  m_Ids.push_back(Id);
}

void vkr_CBenchLinearAdapter::Move(std::uint32_t Id, const vkr_CBenchAabb&,
                                   const vkr_CBenchBox& Box, const vkr_CBenchVec3&) {
  m_Boxes[m_Slots[Id]] = Box.m_Aabb;
}

void vkr_CBenchLinearAdapter::Remove(std::uint32_t Id, const vkr_CBenchBox&) {
  const std::uint32_t Slot = m_Slots[Id];
  m_Boxes[Slot] = m_Boxes.back();
  m_Ids[Slot] = m_Ids.back();
  m_Slots[m_Ids[Slot]] = Slot;
  m_Boxes.pop_back();
  m_Ids.pop_back();
}

void vkr_CBenchLinearAdapter::Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const {
  for (const vkr_CBenchAabb& Box : m_Boxes) {
    if (vkr_BenchOverlaps(Query, Box.m_Min, Box.m_Max)) Hits.Add(Box.m_Min, Box.m_Max);
  }
}

void vkr_CBenchLinearAdapter::Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const {
  for (const vkr_CBenchAabb& Box : m_Boxes) {
    if (vkr_BenchSegHits(Seg, Box.m_Min, Box.m_Max)) Hits.Add(Box.m_Min, Box.m_Max);
  }
}
