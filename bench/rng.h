// bench/rng.h - the benchmark's own random numbers.
//
// xoshiro256** seeded through splitmix64, with its own float and index
// transforms: the scenes must be the same floats on every standard library,
// which the std distributions do not promise.
#pragma once

#include <cstdint>

class vkr_CBenchRng {
 public:
  explicit vkr_CBenchRng(std::uint64_t Seed) {
    for (std::uint64_t& Word : m_State) Word = SplitMix(Seed);
  }

  std::uint64_t Next() {
    const std::uint64_t Result = Rotl(m_State[1] * 5, 7) * 9;
    const std::uint64_t T = m_State[1] << 17;
    m_State[2] ^= m_State[0];
    m_State[3] ^= m_State[1];
    m_State[1] ^= m_State[2];
    m_State[0] ^= m_State[3];
    m_State[2] ^= T;
    m_State[3] = Rotl(m_State[3], 45);
    return Result;
  }

  /// Uniform in [0, 1) on the 2^-24 grid, so every value is an exact float.
  float NextUnit() { return static_cast<float>(Next() >> 40) * 0x1p-24f; }

  /// Uniform in [Lo, Hi).
  float NextRange(float Lo, float Hi) { return Lo + (Hi - Lo) * NextUnit(); }

  /// Uniform in [0, Count), by multiply-and-shift on 32 bits (Count < 2^32).
  std::uint32_t NextBelow(std::uint32_t Count) {
    return static_cast<std::uint32_t>(((Next() >> 32) * Count) >> 32);
  }

 private:
  static std::uint64_t Rotl(std::uint64_t X, int K) { return (X << K) | (X >> (64 - K)); }

  static std::uint64_t SplitMix(std::uint64_t& Seed) {
    std::uint64_t Z = (Seed += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
  }

  std::uint64_t m_State[4];
};
