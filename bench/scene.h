// bench/scene.h - the seeded scenes every structure is measured on.
//
// A scene is a list of oriented boxes with a fixed velocity each, plus the
// query boxes and segments, all drawn from generators seeded by the scene's
// description. Every structure replays the same scene, so the floats it sees,
// the boxes each frame moves and the hits each query must find are the same.
//
// The main scene: N boxes with centres uniform in a cube of side
// 1000 * cbrt(N / 100000) around the origin, half extents per axis uniform in
// [0.5, 2] for 90% of the boxes and in [5, 50] for the rest, random unit
// quaternions, velocities of random direction and length in [0.1, 1].
// Queries are boxes of half extent 10, segments have length 100; both start
// uniformly in the same cube.
//
// The mesh-like scene stands for the triangles of level geometry: in the same
// cube, spheres of about 20,000 boxes each, tiled by flat boxes of similar
// size (half extents [0.8, 1.2] along the surface, 0.01 across it) lying
// tangent to the surface; a tenth of them come in pairs of near-identical
// boxes (the second 0.001 away, same rotation and extent); 0.5% are long thin
// boxes (half extent 30 along the surface, 0.1 across); and 5% are larger
// boxes (half extents [16, 32]) gathered three hundred at a time around a few
// points, so that they fill a few big cells by the hundred. Its queries are
// one box wide (half extent 1) around points of the surfaces; its segments
// are the main scene's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geom.h"
#include "rng.h"

/// One box of a scene and its current place.
struct vkr_CBenchBox {
  vkr_CBenchVec3 m_Pos;
  vkr_CBenchQuat m_Rot;
  vkr_CBenchVec3 m_Ext;       ///< half extent along the box's own axes
  vkr_CBenchVec3 m_WorldExt;  ///< half extent per world axis
  vkr_CBenchAabb m_Aabb;      ///< m_Pos -+ m_WorldExt

  /// Moves the centre to Pos and refreshes the world box.
  void Place(const vkr_CBenchVec3& Pos) {
    m_Pos = Pos;
    m_Aabb = {Pos - m_WorldExt, Pos + m_WorldExt};
  }
};

/// What makes a scene other than the main one.
struct vkr_CBenchSceneDesc {
  std::string m_Name;
  std::size_t m_BoxCnt = 0;
  float m_Offset = 0.0f;         ///< added to every coordinate of boxes, queries and segments
  float m_LargeFraction = 0.0f;  ///< share of boxes made 1000 times larger
  bool m_AtOnePoint = false;     ///< every box centred on the origin
  bool m_SortedAlongX = false;   ///< boxes numbered, so inserted, by increasing x
  bool m_MeshLike = false;       ///< the mesh-like scene instead of the main one
};

struct vkr_CBenchScene {
  vkr_CBenchSceneDesc m_Desc;
  std::vector<vkr_CBenchBox> m_Boxes;
  std::vector<vkr_CBenchVec3> m_Vel;
  std::vector<vkr_CBenchAabb> m_Queries;
  std::vector<vkr_CBenchSeg> m_Rays;
  std::uint64_t m_MoveSeed = 0;
};

/// Draws the scene of Desc with QueryCnt queries and as many segments.
vkr_CBenchScene vkr_BenchMakeScene(const vkr_CBenchSceneDesc& Desc, std::size_t QueryCnt);

/// The boxes moved in each frame: a random tenth of the scene, drawn anew per
/// frame from the scene's move seed.
class vkr_CBenchMoveScript {
 public:
  vkr_CBenchMoveScript(std::size_t BoxCnt, std::uint64_t Seed);

  /// The ids moved by the next frame, in the order they are moved.
  const std::vector<std::uint32_t>& NextFrame();

 private:
  vkr_CBenchRng m_Rng;
  std::vector<std::uint32_t> m_Perm;
  std::vector<std::uint32_t> m_Frame;
};
