#include "scene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kQueryHalfExt = 10.0f;
constexpr float kRayLength = 100.0f;
constexpr float kLargeScale = 1000.0f;
// The cube around the one point of that scene: queries and segments start
// close enough to find the boxes.
constexpr float kOnePointRegion = 40.0f;

std::uint64_t HashName(const std::string& Name) {
  std::uint64_t Hash = 1469598103934665603ull;
  for (char C : Name) Hash = (Hash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  return Hash;
}

vkr_CBenchVec3 DrawInCube(vkr_CBenchRng& Rng, float HalfSide, float Offset) {
  const float X = Rng.NextRange(-HalfSide, HalfSide);
  const float Y = Rng.NextRange(-HalfSide, HalfSide);
  const float Z = Rng.NextRange(-HalfSide, HalfSide);
  return vkr_CBenchVec3(X + Offset, Y + Offset, Z + Offset);
}

vkr_CBenchVec3 DrawExt(vkr_CBenchRng& Rng, float Lo, float Hi) {
  const float X = Rng.NextRange(Lo, Hi);
  const float Y = Rng.NextRange(Lo, Hi);
  const float Z = Rng.NextRange(Lo, Hi);
  return vkr_CBenchVec3(X, Y, Z);
}

// Uniform on the sphere: a point drawn in the ball, then normalised.
vkr_CBenchVec3 DrawUnitVec(vkr_CBenchRng& Rng) {
  for (;;) {
    const vkr_CBenchVec3 V = DrawExt(Rng, -1.0f, 1.0f);
    const float Sq = V.x * V.x + V.y * V.y + V.z * V.z;
    if (Sq > 1e-4f && Sq <= 1.0f) return V * (1.0f / std::sqrt(Sq));
  }
}

// Uniform rotation: a point drawn in the 4-ball, then normalised.
vkr_CBenchQuat DrawUnitQuat(vkr_CBenchRng& Rng) {
  for (;;) {
    const float X = Rng.NextRange(-1.0f, 1.0f);
    const float Y = Rng.NextRange(-1.0f, 1.0f);
    const float Z = Rng.NextRange(-1.0f, 1.0f);
    const float W = Rng.NextRange(-1.0f, 1.0f);
    const float Sq = X * X + Y * Y + Z * Z + W * W;
    if (Sq > 1e-4f && Sq <= 1.0f) {
      const float Inv = 1.0f / std::sqrt(Sq);
      return vkr_CBenchQuat(X * Inv, Y * Inv, Z * Inv, W * Inv);
    }
  }
}

float CalcHalfSide(std::size_t BoxCnt) {
  return 500.0f * static_cast<float>(std::cbrt(static_cast<double>(BoxCnt) / 100000.0));
}

}  // namespace

vkr_CBenchScene vkr_BenchMakeScene(const vkr_CBenchSceneDesc& Desc, std::size_t QueryCnt) {
  vkr_CBenchScene Scene;
  Scene.m_Desc = Desc;
  const std::uint64_t Seed = HashName(Desc.m_Name) ^ (Desc.m_BoxCnt * 0x9E3779B97F4A7C15ull);
  vkr_CBenchRng BoxRng(Seed), QueryRng(Seed + 1);
  Scene.m_MoveSeed = Seed + 2;

  const float HalfSide = CalcHalfSide(Desc.m_BoxCnt);
  Scene.m_Boxes.resize(Desc.m_BoxCnt);
  Scene.m_Vel.resize(Desc.m_BoxCnt);
  for (std::size_t i = 0; i < Desc.m_BoxCnt; ++i) {
    vkr_CBenchBox& Box = Scene.m_Boxes[i];
    const vkr_CBenchVec3 Pos = Desc.m_AtOnePoint ? vkr_CBenchVec3(Desc.m_Offset)
                                                 : DrawInCube(BoxRng, HalfSide, Desc.m_Offset);
    const bool Big = BoxRng.NextUnit() < 0.1f;
    Box.m_Ext = Big ? DrawExt(BoxRng, 5.0f, 50.0f) : DrawExt(BoxRng, 0.5f, 2.0f);
    if (BoxRng.NextUnit() < Desc.m_LargeFraction) Box.m_Ext = Box.m_Ext * kLargeScale;
    Box.m_Rot = DrawUnitQuat(BoxRng);
    Box.m_WorldExt = vkr_BenchCalcWorldExt(Box.m_Rot, Box.m_Ext);
    Box.Place(Pos);
    Scene.m_Vel[i] = DrawUnitVec(BoxRng) * BoxRng.NextRange(0.1f, 1.0f);
  }
  if (Desc.m_SortedAlongX) {
    std::vector<std::size_t> Order(Desc.m_BoxCnt);
    for (std::size_t i = 0; i < Order.size(); ++i) Order[i] = i;
    std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) {
      return Scene.m_Boxes[A].m_Pos.x < Scene.m_Boxes[B].m_Pos.x;
    });
    std::vector<vkr_CBenchBox> Boxes(Desc.m_BoxCnt);
    std::vector<vkr_CBenchVec3> Vel(Desc.m_BoxCnt);
    for (std::size_t i = 0; i < Order.size(); ++i) {
      Boxes[i] = Scene.m_Boxes[Order[i]];
      Vel[i] = Scene.m_Vel[Order[i]];
    }
    Scene.m_Boxes.swap(Boxes);
    Scene.m_Vel.swap(Vel);
  }

  const float Region = Desc.m_AtOnePoint ? 0.5f * kOnePointRegion : HalfSide;
  Scene.m_Queries.resize(QueryCnt);
  Scene.m_Rays.resize(QueryCnt);
  for (vkr_CBenchAabb& Query : Scene.m_Queries) {
    const vkr_CBenchVec3 Cen = DrawInCube(QueryRng, Region, Desc.m_Offset);
    Query = {Cen - vkr_CBenchVec3(kQueryHalfExt), Cen + vkr_CBenchVec3(kQueryHalfExt)};
  }
  for (vkr_CBenchSeg& Ray : Scene.m_Rays) {
    Ray.m_Org = DrawInCube(QueryRng, Region, Desc.m_Offset);
    Ray.m_End = Ray.m_Org + DrawUnitVec(QueryRng) * kRayLength;
    Ray.m_Dir =
        vkr_CUtilVec3<double>(double(Ray.m_End.x) - Ray.m_Org.x, double(Ray.m_End.y) - Ray.m_Org.y,
                              double(Ray.m_End.z) - Ray.m_Org.z);
    Ray.m_Inv = vkr_CUtilVec3<double>(1.0 / Ray.m_Dir.x, 1.0 / Ray.m_Dir.y, 1.0 / Ray.m_Dir.z);
  }
  return Scene;
}

vkr_CBenchMoveScript::vkr_CBenchMoveScript(std::size_t BoxCnt, std::uint64_t Seed)
    : m_Rng(Seed), m_Perm(BoxCnt), m_Frame(BoxCnt / 10) {
  for (std::size_t i = 0; i < BoxCnt; ++i) m_Perm[i] = static_cast<std::uint32_t>(i);
}

// A partial Fisher-Yates shuffle: the first tenth of the permutation is a
// uniformly drawn subset in random order, whatever order the rest was left in.
const std::vector<std::uint32_t>& vkr_CBenchMoveScript::NextFrame() {
  const auto Cnt = static_cast<std::uint32_t>(m_Perm.size());
  for (std::uint32_t i = 0; i < m_Frame.size(); ++i) {
    std::swap(m_Perm[i], m_Perm[i + m_Rng.NextBelow(Cnt - i)]);
    m_Frame[i] = m_Perm[i];
  }
  return m_Frame;
}
