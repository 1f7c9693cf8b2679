// The value types' exact comparison rules and the unnormalised rotation
// matrix, on the cases the tree's results depend on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "velkor/math/quat.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using Mat = vkr_CUtilMat3<float>;

// Compares bit patterns because == treats 0.0f and -0.0f as equal, so it could not tell which of
// two zeros came back.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Vec3, ConstructsAndComparesExactly) {
  EXPECT_EQ(Vec(0.001f), Vec(0.001f, 0.001f, 0.001f));
  EXPECT_EQ(Vec(3.4028235e38f).z, 3.4028235e38f);
  // Equality follows float ==: zeros of either sign match, and a NaN component makes a vector
  // unequal even to itself.
  EXPECT_TRUE(Vec(0, 0, 0) == Vec(-0.0f, 0, 0));
  const Vec WithNan(NAN, 0, 0);
  EXPECT_FALSE(WithNan == WithNan);
  EXPECT_TRUE(IsCompLessEqual(Vec(1, 2, 3), Vec(1, 2, 3)));
  EXPECT_TRUE(IsCompGreaterEqual(Vec(1, 2, 3), Vec(1, 2, 3)));
  // One component decides: z is 3 against 2, so "less or equal" fails although x and y tie.
  EXPECT_FALSE(IsCompLessEqual(Vec(1, 2, 3), Vec(1, 2, 2)));
  EXPECT_TRUE(IsCompGreaterEqual(Vec(1, 2, 3), Vec(1, 2, 2)));
  // A NaN component fails the test in both directions, so "not less or equal" does not imply
  // "greater or equal".
  EXPECT_FALSE(IsCompLessEqual(WithNan, Vec(1.0f)));
  EXPECT_FALSE(IsCompGreaterEqual(WithNan, Vec(-1.0f)));
}

TEST(Vec3, MaxAndInPlaceMinMaxKeepValuesOnTies) {
  EXPECT_EQ(GetMaxComp(Vec(-1, -2, -3)), -1.0f);
  EXPECT_EQ(GetMaxAbsComp(Vec(-1, -2, -3)), 3.0f);
  Vec a(0, 5, 0);
  EXPECT_EQ(CompSetMin(a, Vec(1.0f)), Vec(0, 1, 0));
  Vec b(0, 5, 0);
  EXPECT_EQ(CompSetMax(b, Vec(1.0f)), Vec(1, 5, 1));
  // Max returns the second value on a tie; in-place min and max keep the first.
  EXPECT_TRUE(SameBits(vkr_UtilMax(0.0f, -0.0f), -0.0f));
  Vec Zero(0.0f);
  CompSetMin(Zero, Vec(-0.0f));
  EXPECT_TRUE(SameBits(Zero.x, 0.0f));
  Vec Running(1.0f);
  // The NaN is the second operand here. It must not replace the running value, or one bad
  // component would spoil an accumulated bound.
  CompSetMax(Running, Vec(NAN));
  EXPECT_EQ(Running, Vec(1.0f));
  EXPECT_TRUE(SameBits(CompMax(Vec(0.0f), Vec(-0.0f)).y, -0.0f));
}

TEST(Vec3, FinitenessLooksOnlyAtTheExponent) {
  EXPECT_TRUE(IsFinite(Vec(3.4028235e38f)));
  // 1e-45f rounds to the smallest subnormal, whose exponent bits are all zero. Only an exponent of
  // all ones counts as not finite.
  EXPECT_TRUE(IsFinite(Vec(1e-45f)));
  EXPECT_TRUE(IsFinite(Vec(0.0f)));
  EXPECT_FALSE(IsFinite(Vec(0, INFINITY, 0)));
  EXPECT_FALSE(IsFinite(Vec(0, 0, NAN)));
  EXPECT_FALSE(IsFinite(Quat(0, 0, 0, -INFINITY)));
  EXPECT_TRUE(IsFinite(Quat(0.0f)));
}

TEST(Quat, ConstructsTheZeroQuaternionFromOneFloat) {
  const Quat q(0.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.w, 0.0f);
  EXPECT_EQ(Quat(2.0f).w, 2.0f);
  EXPECT_EQ(Quat(1, 2, 3, 4).z, 3.0f);
}

TEST(Quat, RotationMatrixIsScaledByTheSquaredNorm) {
  struct Case {
    Quat m_Rot;
    Vec m_In, m_Out;
  };
  // The second rotation has squared norm 4, so (1, 2, 3) becomes (4, 8, 12); the zero quaternion
  // gives the zero matrix.
  const Case kCases[] = {
      {{0, 0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
      {{0, 0, 0, 2}, {1, 2, 3}, {4, 8, 12}},
      {Quat(0.0f), {1, 2, 3}, Vec(0.0f)},
      {{0, 0, 0.70710677f, 0.70710677f}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& C : kCases) {
    const Vec Out = GetRotMat(C.m_Rot) * C.m_In;
    EXPECT_NEAR(Out.x, C.m_Out.x, 1e-6f);
    EXPECT_NEAR(Out.y, C.m_Out.y, 1e-6f);
    EXPECT_NEAR(Out.z, C.m_Out.z, 1e-6f);
  }
  // A quarter turn about z swaps the x and y extents. Without CompAbs the matrix entry of -1 would
  // make x negative.
  const Vec Turned = CompAbs(GetRotMat(Quat(0, 0, 0.70710677f, 0.70710677f))) * Vec(2, 1, 0.5f);
  EXPECT_FLOAT_EQ(Turned.x, 1.0f);
  EXPECT_FLOAT_EQ(Turned.y, 2.0f);
  EXPECT_FLOAT_EQ(Turned.z, 0.5f);
}

TEST(Mat3, ProductSumsLeftToRight) {
  // (1e8 + 1) - 1e8 in float is 0, not 1: the order of the sum is visible.
  const Mat M(1e8f, 1.0f, -1e8f, 0, 0, 0, 0, 0, 0);
  // Floats near 1e8 are 8 apart, so adding 1 is lost in rounding.
  EXPECT_EQ((M * Vec(1.0f)).x, 0.0f);
}

}  // namespace
