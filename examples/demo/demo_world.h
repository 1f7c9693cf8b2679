// demo_world.h - the demo's scene: boxes drifting and spinning over a square
// ground, a few large ones standing still, and a camera circling above.
#pragma once

#include <random>
#include <vector>

#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"

using vkr_CDemoVec = vkr_CUtilVec3<float>;
using vkr_CDemoQuat = vkr_CUtilQuat<float>;

struct vkr_CDemoBox {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;
  vkr_CDemoVec m_Pos;
  vkr_CDemoVec m_Vel;  ///< zero for boxes that stand still
  vkr_CDemoVec m_Ext;
  vkr_CDemoVec m_SpinAxis;  ///< unit
  float m_SpinRate;         ///< radians per second
  float m_SpinPhase;
  vkr_CDemoQuat m_Rot;
};

struct vkr_CDemoCamera {
  vkr_CDemoVec m_Eye;
  vkr_CDemoVec m_Forward;  ///< unit
  vkr_CDemoVec m_Right;    ///< unit
  vkr_CDemoVec m_Up;       ///< unit
  float m_TanX, m_TanY;    ///< half the view's width and height at distance 1
  float m_Far;
  vkr_CEngJobsFrustum m_Frustum;
};

class vkr_CDemoWorld {
 public:
  /// EntryCount boxes over a ground sized to keep their density the same.
  vkr_CDemoWorld(int EntryCount, unsigned Seed);

  /// Advances every moving box to Time and places them all with one batch.
  void MoveTo(float Time);
  vkr_CDemoCamera CameraAt(float Time) const;
  /// Rays from the camera through random points of its view.
  std::vector<vkr_CEngJobsRay> CastRays(const vkr_CDemoCamera& Camera, int Count);

  vkr_CEngSpace& GetSpace() { return *m_Space; }
  /// The space as the module's own class, whose diagnostics describe its
  /// tree; the module's factory makes only spaces of that class.
  const vkr_CEngMiscSpace& GetTree() const { return *vkr_EngMiscSpaceCast(m_Space.Get()); }
  const std::vector<vkr_CDemoBox>& GetBoxes() const { return m_Boxes; }
  int GetMovingCount() const { return m_MovingCount; }
  /// Half the side of the square ground, centred on the origin.
  float GetHalfSize() const { return m_HalfSize; }

 private:
  void TurnTo(vkr_CDemoBox& Box, float Time);

  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<vkr_CDemoBox> m_Boxes;
  std::mt19937 m_Rng;
  float m_HalfSize;
  float m_Time = 0.0f;
  int m_MovingCount = 0;
  // The arrays of one frame's batch, kept so that a frame allocates nothing.
  std::vector<vkr_CEngSpaceEntry*> m_BatchEntries;
  std::vector<vkr_CDemoVec> m_BatchPos, m_BatchExt;
  std::vector<vkr_CDemoQuat> m_BatchRot;
};
