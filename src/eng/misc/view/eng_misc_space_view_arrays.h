// What the view's build and its walks share: growing its arrays through the
// allocation hooks, and whether the processor has AVX2.
#pragma once

#include <cstddef>
#include <cstring>

#include "velkor/sys/alloc.h"

// Whether the processor compares eight floats at once (AVX2).
bool vkr_EngMiscViewHasAvx2();

// Grows an array of trivially copyable records to hold at least Need,
// keeping its first Used; doubling keeps a first build linear, and a rebuild
// that needs no more than before allocates nothing.
template <class T>
bool vkr_EngMiscViewGrowArray(T*& Array, std::size_t& Cap, std::size_t Used, std::size_t Need) {
  if (Need <= Cap) return true;
  std::size_t NewCap = Cap * 2 > Need ? Cap * 2 : Need;
  if (NewCap < 64) NewCap = 64;
  T* Grown = static_cast<T*>(vkr_SysNewInfoFunc(NewCap * sizeof(T), __FILE__, __LINE__));
  if (!Grown) return false;
  if (Used) std::memcpy(static_cast<void*>(Grown), Array, Used * sizeof(T));
  vkr_SysDeleteFunc(Array);
  Array = Grown;
  Cap = NewCap;
  return true;
}
