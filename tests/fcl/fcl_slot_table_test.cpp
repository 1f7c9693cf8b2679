// The FCL manager's table from object to slot: after any sequence of
// insertions and erasures in a crowded table, every lookup finds exactly the
// objects held, as a std::unordered_map does.
#include "fcl_slot_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using Obj = fcl::CollisionObjectd;
using Slot = vkr_CFclSlot<double>;

// Stand-ins for objects and slots: the table hashes and compares the
// addresses and never reads through them.
const Obj* FakeObject(std::uintptr_t Index) {
  return reinterpret_cast<const Obj*>(64 * (Index + 1));
}
Slot* FakeSlot(std::uintptr_t Index) { return reinterpret_cast<Slot*>(16 * (Index + 1)); }

void ExpectSame(const vkr_fcl::vkr_TTable<double>& Table,
                const std::unordered_map<std::uintptr_t, Slot*>& Held, std::uintptr_t Universe) {
  for (std::uintptr_t I = 0; I < Universe; ++I) {
    const auto It = Held.find(I);
    EXPECT_EQ(vkr_fcl::FindSlot(Table, FakeObject(I)), It == Held.end() ? nullptr : It->second)
        << "object " << I;
  }
}

// Tables of a few sizes, each filled to half, then objects erased and
// inserted at random: erasing from the middle of a run of probes must leave
// every later object of the run reachable.
TEST(FclSlotTable, FindsExactlyTheObjectsHeldAfterErasures) {
  for (const std::size_t Capacity : {4u, 8u, 64u, 1000u}) {
    SCOPED_TRACE(Capacity);
    const std::uintptr_t Universe = 3 * Capacity;
    vkr_fcl::vkr_TTable<double> Table;
    EXPECT_EQ(vkr_fcl::FindSlot(Table, FakeObject(0)), nullptr);
    vkr_fcl::ReserveTable(Table, Capacity);
    std::unordered_map<std::uintptr_t, Slot*> Held;
    std::mt19937 Rng(static_cast<unsigned>(Capacity));
    for (int Step = 0; Step < 20 * static_cast<int>(Capacity); ++Step) {
      const std::uintptr_t I = Rng() % Universe;
      if (Held.count(I)) {
        vkr_fcl::EraseCell(Table, FakeObject(I));
        Held.erase(I);
      } else if (Held.size() < Capacity) {
        vkr_fcl::InsertCell(Table, FakeObject(I), FakeSlot(Step));
        Held[I] = FakeSlot(Step);
      }
    }
    ExpectSame(Table, Held, Universe);
    // Growing keeps every object; clearing forgets them all.
    vkr_fcl::ReserveTable(Table, 4 * Capacity);
    ExpectSame(Table, Held, Universe);
    vkr_fcl::ClearTable(Table);
    ExpectSame(Table, {}, Universe);
  }
}

}  // namespace
