// space_fuzz_input.h - how the space fuzzer turns input bytes into operands:
// bytes, indices, and floats from a small grid, a table of edge values or raw
// bits, so that the fuzzer reaches what a simulation produces without having
// to find those bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"

namespace vkr_space_fuzz {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kSignalingNaN = std::numeric_limits<float>::signaling_NaN();

inline const float kEdgeFloats[] = {
    // Zeros, units and everyday sizes.
    0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-3f, 1e3f, -1e3f,
    // Where the float spacing passes 1, and quaternion parts whose squares overflow.
    1e7f, 16777216.0f, 1e15f, -1e15f, 1e19f, 2e19f, 1e30f,
    // The cell guards of the module and the grid offset.
    0x1p100f, -0x1p100f, 0x1p101f, 0x1p-100f, 0x1p-20f, 0.333333343f,
    // The ends of the float range.
    3e38f, 3.4028235e38f, -3.4028235e38f, 1.17549435e-38f, 1.4e-45f, -1.4e-45f,
    // What a simulation blowing up produces.
    kInf, -kInf, kNaN, -kNaN, kSignalingNaN};

// Reads operands from the input; an exhausted input reads zeros.
class vkr_CFuzzInput {
 public:
  vkr_CFuzzInput(const std::uint8_t* Data, std::size_t Size) : m_Data(Data), m_Left(Size) {}

  bool IsEmpty() const { return m_Left == 0; }

  std::uint8_t TakeByte() {
    if (m_Left == 0) return 0;
    --m_Left;
    return *m_Data++;
  }

  std::size_t TakeIndex(std::size_t Count) { return TakeByte() % Count; }

  float TakeFloat() {
    const std::uint8_t Kind = TakeByte();
    switch (Kind & 3) {
      case 0:
        return TakeGrid(0.125f);
      case 1:
        return kEdgeFloats[(Kind >> 2) % std::size(kEdgeFloats)];
      case 2: {
        const float Mant = TakeGrid(1.0f);
        return std::ldexp(Mant, static_cast<std::int8_t>(TakeByte()));
      }
      default: {
        std::uint32_t Bits = 0;
        for (int i = 0; i < 4; ++i) Bits = Bits << 8 | TakeByte();
        float Value;
        std::memcpy(&Value, &Bits, sizeof Value);
        return Value;
      }
    }
  }

  /// A signed byte times Step.
  float TakeGrid(float Step) {
    return static_cast<float>(static_cast<std::int8_t>(TakeByte())) * Step;
  }

  Vec TakeVec() {
    const float X = TakeFloat();
    const float Y = TakeFloat();
    return Vec(X, Y, TakeFloat());
  }

  Vec TakeExt() { return TakeByte() & 1 ? Vec(TakeFloat()) : TakeVec(); }

  // Unit, zero, small non-unit and arbitrary quaternions.
  Quat TakeRot() {
    switch (TakeByte() & 3) {
      case 0:
        return Quat(0.0f, 0.0f, 0.0f, 1.0f);
      case 1:
        return Quat(0.0f);
      case 2: {
        const float X = TakeGrid(1.0f / 64), Y = TakeGrid(1.0f / 64), Z = TakeGrid(1.0f / 64);
        return Quat(X, Y, Z, TakeGrid(1.0f / 64));
      }
      default: {
        const float X = TakeFloat(), Y = TakeFloat(), Z = TakeFloat();
        return Quat(X, Y, Z, TakeFloat());
      }
    }
  }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Left;
};

}  // namespace vkr_space_fuzz
