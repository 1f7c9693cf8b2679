// bench/cache_state.h - the cache state a timed loop starts in.
//
// Every timed loop of the benches starts either cold, the caches evicted by
// writing a buffer far larger than the last cache level, or warm, the same
// loop run once before, untimed. Which one a table uses is stated with it.
#pragma once

#include <cstddef>
#include <vector>

enum class vkr_EBenchCache { Cold, Warm };

inline const char* vkr_BenchGetCacheName(vkr_EBenchCache Cache) {
  return Cache == vkr_EBenchCache::Cold ? "cold" : "warm";
}

/// Writes every line of 256 MiB.
inline void vkr_BenchEvictCaches() {
  static std::vector<unsigned char> Buffer(std::size_t{256} << 20);
  for (std::size_t i = 0; i < Buffer.size(); i += 64) ++Buffer[i];
}
