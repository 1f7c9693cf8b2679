/*
 * Generates the benchmark scenes from seeded random numbers: boxes with velocities, box queries,
 * segments and the script that picks which boxes move. A seed made from the scene's name and box
 * count feeds one generator for the boxes and another for the queries, and a third seed is stored
 * for the moves. Boxes come either from the mesh-like builder, which lays them on spheres that the
 * queries then aim at, or from a plain loop over a cube. The order of the draws is part of the
 * result: adding, removing or moving one changes every later value from that generator.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kQueryHalfExt = 10.0f;
constexpr float kMeshQueryHalfExt = 1.0f;
constexpr float kRayLength = 100.0f;
constexpr float kLargeScale = 1000.0f;
// The cube around the one point of that scene: queries and segments start
// close enough to find the boxes.
constexpr float kOnePointRegion = 40.0f;

// Mixes in one byte at a time by xor and multiply, in the manner of FNV-1a. It is written out
// because std::hash may differ between libraries, which would change the scenes. The cast makes
// bytes above 127 hash alike whether char is signed or not.
std::uint64_t HashName(const std::string& Name) {
  std::uint64_t Hash = 1469598103934665603ull;
  for (char C : Name) Hash = (Hash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  return Hash;
}

vkr_CBenchVec3 DrawInCube(vkr_CBenchRng& Rng, float HalfSide, float Offset) {
  // Drawn into locals because the evaluation order of function arguments is unspecified; passing
  // the draws directly could swap the axes between compilers.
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
    // Rejecting points outside the ball avoids a bias towards the cube's corners, and the lower
    // limit keeps the root away from zero. About half of the draws pass, so the number of values
    // taken from Rng varies.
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
  // The side grows with the cube root of the count, so the density stays the same: 100000 boxes
  // give 500 and 800000 give 1000.
  return 500.0f * static_cast<float>(std::cbrt(static_cast<double>(BoxCnt) / 100000.0));
}

// The Hamilton product: the result rotates by b first and then by a.
vkr_CBenchQuat MulQuat(const vkr_CBenchQuat& a, const vkr_CBenchQuat& b) {
  return vkr_CBenchQuat(
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// A unit rotation taking the box's own z axis to Normal, turned by a random
// angle about it.
vkr_CBenchQuat DrawTangentRot(vkr_CBenchRng& Rng, const vkr_CBenchVec3& Normal) {
  // The shortest turn from z to Normal, before scaling: the vector part is the cross product of
  // the two and w is 1 plus their dot product.
  vkr_CBenchQuat Align(-Normal.y, Normal.x, 0.0f, 1.0f + Normal.z);
  float Sq = Align.x * Align.x + Align.y * Align.y + Align.w * Align.w;
  // For a Normal close to -z all the components vanish and no axis is defined. Half a turn about x
  // then takes z to -z.
  if (Sq < 1e-6f) {
    Align = vkr_CBenchQuat(1.0f, 0.0f, 0.0f, 0.0f);
    Sq = 1.0f;
  }
  const float Inv = 1.0f / std::sqrt(Sq);
  Align = vkr_CBenchQuat(Align.x * Inv, Align.y * Inv, 0.0f, Align.w * Inv);
  // A quaternion holds half the angle, so [0, pi) covers the full circle. The spin is the
  // right-hand factor, so it acts about the box's own z before that axis is tilted.
  const float Half = Rng.NextRange(0.0f, 3.14159265f);
  return MulQuat(Align, vkr_CBenchQuat(0.0f, 0.0f, std::sin(Half), std::cos(Half)));
}

// One sphere the flat boxes of the mesh-like scene tile.
struct vkr_CBenchSurface {
  vkr_CBenchVec3 m_Cen;
  float m_Radius;
};

constexpr std::size_t kBoxesPerSurface = 20000;
constexpr std::size_t kLargePerCluster = 300;
constexpr float kTwinShare = 0.05f;  // of the boxes; each twin doubles one flat box
constexpr float kThinShare = 0.005f;
constexpr float kLargeShare = 0.05f;

// Spheres whose area is about that of their share of the flat boxes (4 each).
std::vector<vkr_CBenchSurface> DrawSurfaces(vkr_CBenchRng& Rng, std::size_t BoxCnt,
                                            float HalfSide) {
  const std::size_t Cnt = std::max<std::size_t>(1, BoxCnt / kBoxesPerSurface);
  // Setting 4 * pi * r^2 equal to 4 * n for n boxes per sphere gives r = sqrt(n / pi). With 100000
  // boxes there are 5 spheres of 20000 boxes each, with a radius of about 80.
  const float Radius = static_cast<float>(
      std::sqrt(static_cast<double>(BoxCnt) / static_cast<double>(Cnt) / 3.14159));
  // Centres keep one radius away from the faces of the scene's cube, so a sphere does not stick
  // out of it.
  const float Room = std::max(0.0f, HalfSide - Radius);
  std::vector<vkr_CBenchSurface> Surfaces(Cnt);
  for (vkr_CBenchSurface& Surface : Surfaces) Surface = {DrawInCube(Rng, Room, 0.0f), Radius};
  return Surfaces;
}

vkr_CBenchVec3 DrawOnSurface(vkr_CBenchRng& Rng, const std::vector<vkr_CBenchSurface>& Surfaces,
                             vkr_CBenchVec3& Normal) {
  // Each sphere is equally likely, which gives even coverage because they all have the same
  // radius. Normal is an output that the callers which place boxes need for turning them.
  const vkr_CBenchSurface& Surface =
      Surfaces[Rng.NextBelow(static_cast<std::uint32_t>(Surfaces.size()))];
  Normal = DrawUnitVec(Rng);
  return Surface.m_Cen + Normal * Surface.m_Radius;
}

void SetBox(vkr_CBenchBox& Box, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
            const vkr_CBenchVec3& Ext) {
  Box.m_Rot = Rot;
  Box.m_Ext = Ext;
  Box.m_WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
  Box.Place(Pos);
}

// The boxes of the mesh-like scene, in the order a level's meshes would hand
// them over: surface by surface, each twin right after its box, then the
// thin boxes, then the clusters of larger ones.
void DrawMeshBoxes(vkr_CBenchScene& Scene, vkr_CBenchRng& Rng,
                   const std::vector<vkr_CBenchSurface>& Surfaces, float HalfSide) {
  const std::size_t BoxCnt = Scene.m_Boxes.size();
  const auto Share = [BoxCnt](float Fraction) {
    return static_cast<std::size_t>(static_cast<float>(BoxCnt) * Fraction);
  };
  // Shares are cut to whole boxes and the flat boxes take the remainder, so the three groups
  // always add up to BoxCnt. For 100000 boxes that is 5000 large, 500 thin and 94500 flat.
  const std::size_t LargeCnt = Share(kLargeShare), ThinCnt = Share(kThinShare);
  const std::size_t FlatEnd = BoxCnt - LargeCnt - ThinCnt;
  const float TwinEvery = 1.0f / kTwinShare;
  std::size_t i = 0;
  for (float NextTwin = TwinEvery; i < FlatEnd; ++i) {
    // With TwinEvery at 20, box 20 copies box 19, box 40 copies box 39, and so on. A twin has the
    // same rotation and extents and lies 0.001 away, so the pair overlaps almost completely.
    if (i > 0 && static_cast<float>(i) >= NextTwin) {
      const vkr_CBenchBox& Twin = Scene.m_Boxes[i - 1];
      SetBox(Scene.m_Boxes[i], Twin.m_Pos + DrawUnitVec(Rng) * 0.001f, Twin.m_Rot, Twin.m_Ext);
      NextTwin += TwinEvery;
      continue;
    }
    vkr_CBenchVec3 Normal;
    const vkr_CBenchVec3 Pos = DrawOnSurface(Rng, Surfaces, Normal);
    // The thin side is the box's own z, which DrawTangentRot turns to the normal, so the box lies
    // flat on the sphere.
    const vkr_CBenchVec3 Ext(Rng.NextRange(0.8f, 1.2f), Rng.NextRange(0.8f, 1.2f), 0.01f);
    SetBox(Scene.m_Boxes[i], Pos, DrawTangentRot(Rng, Normal), Ext);
  }
  for (; i < FlatEnd + ThinCnt; ++i) {
    vkr_CBenchVec3 Normal;
    const vkr_CBenchVec3 Pos = DrawOnSurface(Rng, Surfaces, Normal);
    // A rod 60 long whose long axis is tangent to the sphere, so its ends stand off the surface.
    // Its axis-aligned bounds are mostly empty when it runs diagonally.
    SetBox(Scene.m_Boxes[i], Pos, DrawTangentRot(Rng, Normal), vkr_CBenchVec3(30.0f, 0.1f, 0.1f));
  }
  vkr_CBenchVec3 Cluster;
  for (std::size_t k = 0; i < BoxCnt; ++i, ++k) {
    // k starts at 0, so a centre is drawn before the first large box uses it, and a new one after
    // every 300 boxes.
    if (k % kLargePerCluster == 0) Cluster = DrawInCube(Rng, HalfSide, 0.0f);
    SetBox(Scene.m_Boxes[i], Cluster + DrawExt(Rng, -20.0f, 20.0f), DrawUnitQuat(Rng),
           DrawExt(Rng, 16.0f, 32.0f));
  }
  for (vkr_CBenchVec3& Vel : Scene.m_Vel) Vel = DrawUnitVec(Rng) * Rng.NextRange(0.1f, 1.0f);
}

}  // namespace

vkr_CBenchScene vkr_BenchMakeScene(const vkr_CBenchSceneDesc& Desc, std::size_t QueryCnt) {
  vkr_CBenchScene Scene;
  Scene.m_Desc = Desc;
  // The count is part of the seed, so the same scene at another size is a fresh draw and not a
  // prefix of the larger one.
  const std::uint64_t Seed = HashName(Desc.m_Name) ^ (Desc.m_BoxCnt * 0x9E3779B97F4A7C15ull);
  // With separate generators, QueryCnt has no influence on the boxes.
  vkr_CBenchRng BoxRng(Seed), QueryRng(Seed + 1);
  Scene.m_MoveSeed = Seed + 2;

  const float HalfSide = CalcHalfSide(Desc.m_BoxCnt);
  Scene.m_Boxes.resize(Desc.m_BoxCnt);
  Scene.m_Vel.resize(Desc.m_BoxCnt);
  std::vector<vkr_CBenchSurface> Surfaces;
  if (Desc.m_MeshLike) {
    Surfaces = DrawSurfaces(BoxRng, Desc.m_BoxCnt, HalfSide);
    DrawMeshBoxes(Scene, BoxRng, Surfaces, HalfSide);
  }
  // Runs zero times for a mesh-like scene, whose boxes and velocities are already filled in.
  for (std::size_t i = 0; i < (Desc.m_MeshLike ? 0 : Desc.m_BoxCnt); ++i) {
    vkr_CBenchBox& Box = Scene.m_Boxes[i];
    const vkr_CBenchVec3 Pos = Desc.m_AtOnePoint ? vkr_CBenchVec3(Desc.m_Offset)
                                                 : DrawInCube(BoxRng, HalfSide, Desc.m_Offset);
    // About one box in ten is big, with half extents from 5 to 50 against 0.5 to 2 for the rest.
    // The large fraction is drawn independently, so either sort can be scaled by 1000.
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
    // Indices are sorted instead of boxes so that the velocities can follow in the same order.
    // Stability leaves boxes with equal x as they were drawn, which keeps the result the same on
    // every library.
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

  // DrawInCube takes half a side, so a region of 40 reaches 20 to each side of the point.
  const float Region = Desc.m_AtOnePoint ? 0.5f * kOnePointRegion : HalfSide;
  Scene.m_Queries.resize(QueryCnt);
  Scene.m_Rays.resize(QueryCnt);
  for (vkr_CBenchAabb& Query : Scene.m_Queries) {
    // Centres lie on the same spheres as the flat boxes; in a mostly empty cube, random centres
    // would seldom meet any.
    if (Desc.m_MeshLike) {
      vkr_CBenchVec3 Normal;
      const vkr_CBenchVec3 Cen = DrawOnSurface(QueryRng, Surfaces, Normal);
      Query = {Cen - vkr_CBenchVec3(kMeshQueryHalfExt), Cen + vkr_CBenchVec3(kMeshQueryHalfExt)};
      continue;
    }
    const vkr_CBenchVec3 Cen = DrawInCube(QueryRng, Region, Desc.m_Offset);
    Query = {Cen - vkr_CBenchVec3(kQueryHalfExt), Cen + vkr_CBenchVec3(kQueryHalfExt)};
  }
  // The segments continue the stream after all the box queries, so another QueryCnt changes every
  // segment but leaves the leading queries as they were.
  for (vkr_CBenchSeg& Ray : Scene.m_Rays) {
    Ray.m_Org = DrawInCube(QueryRng, Region, Desc.m_Offset);
    Ray.m_End = Ray.m_Org + DrawUnitVec(QueryRng) * kRayLength;
    // Taken from the rounded float end points and not normalised, so the parameter runs from 0 at
    // the origin to 1 at the end.
    Ray.m_Dir =
        vkr_CUtilVec3<double>(double(Ray.m_End.x) - Ray.m_Org.x, double(Ray.m_End.y) - Ray.m_Org.y,
                              double(Ray.m_End.z) - Ray.m_Org.z);
    // A zero component becomes an infinity under IEEE arithmetic, which code using m_Inv has to
    // expect.
    Ray.m_Inv = vkr_CUtilVec3<double>(1.0 / Ray.m_Dir.x, 1.0 / Ray.m_Dir.y, 1.0 / Ray.m_Dir.z);
  }
  return Scene;
}

// A frame moves a tenth of the boxes, rounded down: 25 boxes give 2 moves, and fewer than 10 give
// an empty frame.
vkr_CBenchMoveScript::vkr_CBenchMoveScript(std::size_t BoxCnt, std::uint64_t Seed)
    : m_Rng(Seed), m_Perm(BoxCnt), m_Frame(BoxCnt / 10) {
  for (std::size_t i = 0; i < BoxCnt; ++i) m_Perm[i] = static_cast<std::uint32_t>(i);
}

// A partial Fisher-Yates shuffle: the first tenth of the permutation is a
// uniformly drawn subset in random order, whatever order the rest was left in.
const std::vector<std::uint32_t>& vkr_CBenchMoveScript::NextFrame() {
  const auto Cnt = static_cast<std::uint32_t>(m_Perm.size());
  for (std::uint32_t i = 0; i < m_Frame.size(); ++i) {
    // The partner comes from i to Cnt - 1, itself included, so places already filled are not
    // touched again and no box appears twice in a frame. With 50 boxes, step 4 picks from places 4
    // to 49.
    std::swap(m_Perm[i], m_Perm[i + m_Rng.NextBelow(Cnt - i)]);
    m_Frame[i] = m_Perm[i];
  }
  // The caller gets a reference to the member, and the next call overwrites its contents.
  return m_Frame;
}
