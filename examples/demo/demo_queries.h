// demo_queries.h - what the demo asks besides culling, rays and pairs: the
// boxes nearest to a player walking a loop over the ground, a ball the player
// throws ahead (a swept sphere and its first impact), and trigger volumes,
// static boxes kept in a second space, touched by the boxes of the scene
// (pairs between two spaces).
#pragma once

#include <vector>

#include "demo_world.h"

/// One frame's answers, for the summary and the picture.
struct vkr_CDemoQueryFrame {
  vkr_CDemoVec m_Player{0.0f};
  std::vector<vkr_CEngJobsNearHit> m_Nearest;  ///< nearest first
  vkr_CDemoVec m_BallFrom{0.0f}, m_BallTo{0.0f};
  float m_BallRadius = 0.0f;
  vkr_CEngJobsSweepHit m_BallHit{nullptr, 1.0f};
  std::vector<vkr_CEngJobsPair> m_Triggered;  ///< trigger volume first, then the box
};

class vkr_CDemoQueries {
 public:
  static constexpr int kNearestCount = 8;

  /// Trigger volumes on a ring over World's ground, in a space of their own.
  explicit vkr_CDemoQueries(const vkr_CDemoWorld& World);

  /// Where the player stands at Time.
  vkr_CDemoVec PlayerAt(float Time) const;
  void FindNearest(vkr_CDemoQueryFrame& Frame, vkr_CEngSpace& Space, float Time) const;
  void ThrowBall(vkr_CDemoQueryFrame& Frame, vkr_CEngSpace& Space, float Time) const;
  void FindTriggered(vkr_CDemoQueryFrame& Frame, vkr_CEngSpace& Space, unsigned Threads) const;

  /// The trigger volumes, for the picture.
  const std::vector<vkr_CDemoBox>& GetTriggers() const { return m_Triggers; }

 private:
  vkr_CUtilPtr<vkr_CEngSpace> m_TriggerSpace;
  std::vector<vkr_CDemoBox> m_Triggers;
  float m_Walk;  ///< radius of the player's loop
};
