// fcl_slot_table.h - the FCL manager's table from object to slot. Open
// addressing with linear probing over a power-of-two array kept at most half
// full, so that a lookup mostly reads one cache line, and that line can be
// fetched ahead of the lookup (as update does for the objects it is given).
// The table holds exactly the objects of the manager's slots; an empty array
// holds none. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fcl_slot.h"

/// One cell: an object and its slot, or free (no object).
template <class S>
struct vkr_CFclTableCell {
  const fcl::CollisionObject<S>* m_Object = nullptr;
  vkr_CFclSlot<S>* m_Slot = nullptr;
};

namespace vkr_fcl {

template <class S>
using vkr_TTable = std::vector<vkr_CFclTableCell<S>>;

// The cell an object's probe starts at: a multiplicative hash, since the low
// bits of an object's address are the same for every object.
template <class S>
std::size_t CalcHome(const vkr_TTable<S>& Table, const fcl::CollisionObject<S>* Obj) {
  const std::uint64_t Mixed =
      std::uint64_t(reinterpret_cast<std::uintptr_t>(Obj)) * 0x9e3779b97f4a7c15ull;
  return static_cast<std::size_t>(Mixed >> 32) & (Table.size() - 1);
}

// The cell holding Obj, or the free cell that ends its probe. The table is
// not empty and, at most half full, always has a free cell.
template <class S>
std::size_t FindCell(const vkr_TTable<S>& Table, const fcl::CollisionObject<S>* Obj) {
  const std::size_t Mask = Table.size() - 1;
  std::size_t At = CalcHome(Table, Obj);
  while (Table[At].m_Object && Table[At].m_Object != Obj) At = (At + 1) & Mask;
  return At;
}

/// The slot of Obj, or null.
template <class S>
vkr_CFclSlot<S>* FindSlot(const vkr_TTable<S>& Table, const fcl::CollisionObject<S>* Obj) {
  if (Table.empty()) return nullptr;
  return Table[FindCell(Table, Obj)].m_Slot;
}

/// Starts loading the cell a lookup of Obj reads first.
template <class S>
void PrefetchCell(const vkr_TTable<S>& Table, const fcl::CollisionObject<S>* Obj) {
  if (!Table.empty()) __builtin_prefetch(&Table[CalcHome(Table, Obj)]);
}

/// Room for Count objects at most half full, doubling as it grows so that
/// adding one at a time costs amortised constant time. Throws std::bad_alloc;
/// the table is unchanged then.
template <class S>
void ReserveTable(vkr_TTable<S>& Table, std::size_t Count) {
  if (2 * Count <= Table.size()) return;
  std::size_t Size = Table.empty() ? 16 : 2 * Table.size();
  while (Size < 2 * Count) Size *= 2;
  vkr_TTable<S> Grown(Size);
  for (const vkr_CFclTableCell<S>& Cell : Table) {
    if (Cell.m_Object) Grown[FindCell(Grown, Cell.m_Object)] = Cell;
  }
  Table.swap(Grown);
}

/// Adds Obj, which the table does not hold, with room reserved for it.
template <class S>
void InsertCell(vkr_TTable<S>& Table, const fcl::CollisionObject<S>* Obj, vkr_CFclSlot<S>* Item) {
  Table[FindCell(Table, Obj)] = {Obj, Item};
}

/// Takes Obj out, which the table holds. The cells after it in its run move
/// back where their probe would otherwise cross the freed cell, so that every
/// probe still ends at its object or at a free cell.
template <class S>
void EraseCell(vkr_TTable<S>& Table, const fcl::CollisionObject<S>* Obj) {
  const std::size_t Mask = Table.size() - 1;
  std::size_t Hole = FindCell(Table, Obj);
  for (std::size_t At = (Hole + 1) & Mask; Table[At].m_Object; At = (At + 1) & Mask) {
    // The cell stays where its home lies cyclically in (Hole, At].
    const std::size_t Home = CalcHome(Table, Table[At].m_Object);
    if (((At - Home) & Mask) < ((At - Hole) & Mask)) continue;
    Table[Hole] = Table[At];
    Hole = At;
  }
  Table[Hole] = {};
}

/// Frees every cell, keeping the array.
template <class S>
void ClearTable(vkr_TTable<S>& Table) {
  Table.assign(Table.size(), {});
}

}  // namespace vkr_fcl
