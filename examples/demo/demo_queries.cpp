/*
 * Asks three questions of the scene's space for a player circling the origin: the nearest boxes,
 * the first box a thrown ball meets, and which trigger volumes are touched. PlayerAt fixes the
 * position from the time alone, so calls with the same Time agree. The finders write separate
 * fields of the caller's frame and may run in any order. The trigger volumes are placed once, in
 * the constructor.
 */
#include "demo_queries.h"

#include <cmath>

namespace {

constexpr int kTriggerCount = 24;
constexpr float kPlayerHeight = 2.0f;
constexpr float kThrowReach = 120.0f;  // how far the ball would fly unhindered
constexpr float kBallRadius = 1.5f;

}  // namespace

vkr_CDemoQueries::vkr_CDemoQueries(const vkr_CDemoWorld& World)
    : m_TriggerSpace(vkr_EngMiscSpaceCreate()), m_Walk(0.45f * World.GetHalfSize()) {
  const float Ring = 0.7f * World.GetHalfSize();
  for (int i = 0; i < kTriggerCount; ++i) {
    const float Angle = 6.2831853f * float(i) / float(kTriggerCount);
    vkr_CDemoBox Box{};
    Box.m_Entry = m_TriggerSpace->CreateEntry();
    Box.m_Pos = vkr_CDemoVec(Ring * std::cos(Angle), 10.0f, Ring * std::sin(Angle));
    // Half extents: 12 across the ring and 4 along it. With its centre at height 10, a volume
    // stands from 0 to 20.
    Box.m_Ext = vkr_CDemoVec(12.0f, 10.0f, 4.0f);
    // Each volume lies across the ring: turned about the vertical by its angle.
    Box.m_Rot = vkr_CDemoQuat(0.0f, -std::sin(0.5f * Angle), 0.0f, std::cos(0.5f * Angle));
    Box.m_Entry->Appoint(Box.m_Pos, Box.m_Rot, Box.m_Ext);
    m_Triggers.push_back(Box);
  }
}

vkr_CDemoVec vkr_CDemoQueries::PlayerAt(float Time) const {
  const float Angle = 0.2f * Time;
  return vkr_CDemoVec(m_Walk * std::cos(Angle), kPlayerHeight, m_Walk * std::sin(Angle));
}

void vkr_CDemoQueries::FindNearest(vkr_CDemoQueryFrame& Frame, vkr_CEngSpace& Space,
                                   float Time) const {
  Frame.m_Player = PlayerAt(Time);
  vkr_CEngJobsNearestJob Job(Frame.m_Player, kNearestCount);
  Space.Enum(&Job);
  Frame.m_Nearest = Job.GetHits();
}

void vkr_CDemoQueries::ThrowBall(vkr_CDemoQueryFrame& Frame, vkr_CEngSpace& Space,
                                 float Time) const {
  // Thrown along the player's way, slightly upwards.
  const vkr_CDemoVec From = PlayerAt(Time);
  // Must stay the same angle as in PlayerAt, since (-sin, cos) is the direction of walking only
  // for that angle.
  const float Angle = 0.2f * Time;
  const vkr_CDemoVec Ahead(-std::sin(Angle), 0.1f, std::cos(Angle));
  Frame.m_BallFrom = From;
  Frame.m_BallTo = From + Ahead * kThrowReach;
  Frame.m_BallRadius = kBallRadius;
  vkr_CEngJobsSweepFirstJob Job(
      vkr_CEngJobsSweep::Sphere(Frame.m_BallFrom, Frame.m_BallTo, kBallRadius));
  Space.Enum(&Job);
  Frame.m_BallHit = Job.GetHit();
}

void vkr_CDemoQueries::FindTriggered(vkr_CDemoQueryFrame& Frame, vkr_CEngSpace& Space,
                                     unsigned Threads) const {
  // The trigger space goes first so that m_First of a pair is the trigger, which the drawing code
  // looks up.
  vkr_EngJobsFindPairsBetween(Frame.m_Triggered, *m_TriggerSpace, Space, Threads);
}
