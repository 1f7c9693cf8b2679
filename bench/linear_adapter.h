// bench/linear_adapter.h - a flat array of boxes, scanned whole by every query.
//
// The boxes are packed without gaps, one array per coordinate, so that the
// compiler turns the scan into vector compares: a query tests a block of
// boxes at once and looks at single boxes only in blocks with a hit. Removal
// moves the last box into the hole, and a table by id finds a box's slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geom.h"
#include "scene.h"

class vkr_CBenchLinearAdapter {
 public:
  static constexpr const char* kName = "linear";

  explicit vkr_CBenchLinearAdapter(std::size_t BoxCnt);

  void Insert(std::uint32_t Id, const vkr_CBenchBox& Box);
  void Move(std::uint32_t Id, const vkr_CBenchAabb& Old, const vkr_CBenchBox& Box,
            const vkr_CBenchVec3& Vel);
  void Remove(std::uint32_t Id, const vkr_CBenchBox& Box);
  void Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const;
  void Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const;

 private:
  void Store(std::size_t Slot, const vkr_CBenchAabb& Aabb);
  vkr_CBenchAabb Load(std::size_t Slot) const;
  // Adds the boxes that overlap Query and pass Accept.
  template <class Test>
  void Scan(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query, const Test& Accept) const;

  std::vector<float> m_Min[3];         ///< per axis, by slot
  std::vector<float> m_Max[3];         ///< per axis, by slot
  std::vector<std::uint32_t> m_Ids;    ///< id of the box in each slot
  std::vector<std::uint32_t> m_Slots;  ///< slot of each id
};
