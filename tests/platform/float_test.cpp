// vkr_SysFrexp and vkr_SysLdexp on floats against the C library, bit for
// bit: frexp over every float, ldexp over every float times the exponents
// that take it to each edge of the normal range (the top subnormal exponent
// and the smallest normal one, the largest normal one and the overflow past
// it), the identity, and the extreme exponents, by which every finite float
// underflows to zero or overflows. NaNs must come back with the sign and
// payload the library gives them.
//
// The floats are split into sixteen blocks by their top four bits, so that
// CTest runs the blocks side by side. The sampled form takes every
// VKR_TEST_FLOAT_STRIDE-th mantissa of each sign and exponent, and always the
// mantissas at the edges, to stay within seconds; stride 1 is every float.
#include "velkor/sys/float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#if !defined(VKR_TEST_FLOAT_STRIDE)
#define VKR_TEST_FLOAT_STRIDE 1
#endif

namespace {

using vkr_SysFloatBits::FromBits;
using vkr_SysFloatBits::ToBits;

constexpr std::uint32_t kMantCnt = 1u << 23;
constexpr std::uint32_t kStride = VKR_TEST_FLOAT_STRIDE;
constexpr int kBlockCnt = 16;
constexpr int kExpsPerBlock = 512 / kBlockCnt;  // sign and biased exponent pairs

// The smallest and largest mantissas, and those around the quiet bit of a NaN.
constexpr std::uint32_t kEdgeMants[] = {0, 1, 0x3FFFFF, 0x400000, 0x400001, kMantCnt - 1};

// Calls Matches with every float of the block, or in a strided build with a
// sample of each sign and exponent that holds the edge mantissas, and
// returns the first float it rejects.
template <class MatchesType>
std::optional<std::uint32_t> FindMismatch(int Block, MatchesType Matches) {
  std::vector<std::uint32_t> Mants;
  for (std::uint32_t Mant = 0; Mant < kMantCnt; Mant += kStride) Mants.push_back(Mant);
  if (kStride > 1) Mants.insert(Mants.end(), std::begin(kEdgeMants), std::end(kEdgeMants));
  for (int SignExp = Block * kExpsPerBlock; SignExp < (Block + 1) * kExpsPerBlock; ++SignExp) {
    const std::uint32_t High = static_cast<std::uint32_t>(SignExp) << 23;
    for (std::uint32_t Mant : Mants) {
      if (!Matches(High | Mant)) return High | Mant;
    }
  }
  return std::nullopt;
}

std::string Hex(std::uint32_t Bits) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%08X", static_cast<unsigned>(Bits));
  return Text;
}

// The exponent of an infinity or a NaN is unspecified; the library's is kept.
bool FrexpMatches(std::uint32_t Bits) {
  float Mant, LibMant;
  int Exp, LibExp;
  vkr_SysFrexp(FromBits(Bits), Mant, Exp);
  LibMant = std::frexp(FromBits(Bits), &LibExp);
  return ToBits(Mant) == ToBits(LibMant) && Exp == LibExp;
}

std::string DescribeFrexp(std::uint32_t Bits) {
  float Mant;
  int Exp, LibExp;
  vkr_SysFrexp(FromBits(Bits), Mant, Exp);
  const float LibMant = std::frexp(FromBits(Bits), &LibExp);
  return "frexp of " + Hex(Bits) + " gives " + Hex(ToBits(Mant)) + " * 2^" + std::to_string(Exp) +
         ", the library " + Hex(ToBits(LibMant)) + " * 2^" + std::to_string(LibExp);
}

// Biased exponents of the result at the two edges of the normal range: the
// top of the subnormals and the smallest normal, the largest normal and the
// overflow past it.
constexpr int kResultExps[] = {0, 1, 254, 255};
// The identity, and the extreme exponents: every finite float underflows to
// zero or overflows, and a sum with them would overflow an int.
constexpr int kFixedExps[] = {0, INT_MIN, INT_MAX};

// The exponents each float is scaled by.
std::array<int, std::size(kFixedExps) + std::size(kResultExps)> LdexpExpsOf(std::uint32_t Bits) {
  std::array<int, std::size(kFixedExps) + std::size(kResultExps)> Exps{};
  std::copy(std::begin(kFixedExps), std::end(kFixedExps), Exps.begin());
  const int BiasedExp = vkr_SysFloatBits::GetBiasedExp(Bits);
  for (std::size_t i = 0; i < std::size(kResultExps); ++i) {
    Exps[std::size(kFixedExps) + i] = kResultExps[i] - BiasedExp;
  }
  return Exps;
}

bool LdexpMatchesAt(std::uint32_t Bits, int Exp) {
  return ToBits(vkr_SysLdexp(FromBits(Bits), Exp)) == ToBits(std::ldexp(FromBits(Bits), Exp));
}

bool LdexpMatches(std::uint32_t Bits) {
  for (int Exp : LdexpExpsOf(Bits)) {
    if (!LdexpMatchesAt(Bits, Exp)) return false;
  }
  return true;
}

std::string DescribeLdexp(std::uint32_t Bits) {
  for (int Exp : LdexpExpsOf(Bits)) {
    if (LdexpMatchesAt(Bits, Exp)) continue;
    return "ldexp of " + Hex(Bits) + " by " + std::to_string(Exp) + " gives " +
           Hex(ToBits(vkr_SysLdexp(FromBits(Bits), Exp))) + ", the library " +
           Hex(ToBits(std::ldexp(FromBits(Bits), Exp)));
  }
  return "no mismatch";
}

class FloatExhaustiveTest : public testing::TestWithParam<int> {};

TEST_P(FloatExhaustiveTest, FrexpMatchesTheLibraryOnEveryFloat) {
  const std::optional<std::uint32_t> Mismatch = FindMismatch(GetParam(), FrexpMatches);
  EXPECT_FALSE(Mismatch) << DescribeFrexp(*Mismatch);
}

TEST_P(FloatExhaustiveTest, LdexpMatchesTheLibraryAtEveryEdgeOfEveryFloat) {
  const std::optional<std::uint32_t> Mismatch = FindMismatch(GetParam(), LdexpMatches);
  EXPECT_FALSE(Mismatch) << DescribeLdexp(*Mismatch);
}

INSTANTIATE_TEST_SUITE_P(TopBits, FloatExhaustiveTest, testing::Range(0, kBlockCnt),
                         [](const testing::TestParamInfo<int>& Info) {
                           return "Block" + std::to_string(Info.param);
                         });

}  // namespace
