/*
 * Builds a random scene, moves it through time and derives a camera and rays from it. The
 * constructor places all the boxes; MoveTo then steps the moving ones from the last time to the
 * new one and hands them to the space in one batch. The camera depends only on the time and the
 * ground's size. CastRays draws from the same generator as the constructor, so its rays depend on
 * the seed and on the calls before it.
 */
#include "demo_world.h"

#include <cmath>

namespace {

constexpr float kHeight = 60.0f;     // boxes fly between the ground and this
constexpr float kFovY = 1.0471976f;  // 60 degrees
constexpr float kAspect = 16.0f / 9.0f;

vkr_CDemoVec Scaled(const vkr_CDemoVec& a, float s) { return a * s; }

float Length(const vkr_CDemoVec& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The vector must not be zero, as its length is the divisor.
vkr_CDemoVec Normalised(const vkr_CDemoVec& a) { return Scaled(a, 1.0f / Length(a)); }

vkr_CDemoVec Cross(const vkr_CDemoVec& a, const vkr_CDemoVec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Keeps a coordinate within [-Limit, Limit] by reflecting it, turning the velocity.
void Bounce(float& Pos, float& Vel, float Limit) {
  // Reflects once: with Limit 100, a position of 103 becomes 97. An overshoot of more than twice
  // Limit would land beyond the other side, so steps have to stay below that.
  if (Pos > Limit) {
    Pos = 2.0f * Limit - Pos;
    Vel = -Vel;
  } else if (Pos < -Limit) {
    Pos = -2.0f * Limit - Pos;
    Vel = -Vel;
  }
}

}  // namespace

// The side is 20 * sqrt(EntryCount), so a box has 400 square units of ground on average: 10000
// boxes give a half size of 1000.
vkr_CDemoWorld::vkr_CDemoWorld(int EntryCount, unsigned Seed)
    : m_Space(vkr_EngMiscSpaceCreate()),
      m_Rng(Seed),
      m_HalfSize(10.0f * std::sqrt(float(EntryCount))) {
  std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
  auto Uniform = [&](float Lo, float Hi) { return Lo + (Hi - Lo) * Unit(m_Rng); };
  m_Boxes.resize(EntryCount);
  for (vkr_CDemoBox& Box : m_Boxes) {
    Box.m_Entry = m_Space->CreateEntry();
    Box.m_Pos = vkr_CDemoVec(Uniform(-m_HalfSize, m_HalfSize), Uniform(0.0f, kHeight),
                             Uniform(-m_HalfSize, m_HalfSize));
    // The y part is at least 0.5, so the axis cannot have zero length.
    Box.m_SpinAxis = Normalised(vkr_CDemoVec(Uniform(-1, 1), Uniform(0.5f, 1.0f), Uniform(-1, 1)));
    Box.m_SpinPhase = Uniform(0.0f, 6.2831853f);
    if (Unit(m_Rng) < 0.03f) {
      // Buildings: large, upright, still.
      Box.m_Ext = vkr_CDemoVec(Uniform(8, 25), Uniform(10, 40), Uniform(8, 25));
      // m_Ext holds half sizes, so this puts the base on the ground.
      Box.m_Pos.y = Box.m_Ext.y;
      Box.m_SpinAxis = vkr_CDemoVec(0.0f, 1.0f, 0.0f);
      Box.m_Vel = vkr_CDemoVec(0.0f);
      Box.m_SpinRate = 0.0f;
    } else {
      Box.m_Ext = vkr_CDemoVec(Uniform(0.5f, 3), Uniform(0.5f, 3), Uniform(0.5f, 3));
      const float Speed = Uniform(2.0f, 25.0f), Heading = Uniform(0.0f, 6.2831853f);
      Box.m_Vel =
          vkr_CDemoVec(Speed * std::cos(Heading), Uniform(-2, 2), Speed * std::sin(Heading));
      Box.m_SpinRate = Uniform(-2.0f, 2.0f);
      ++m_MovingCount;
    }
    // Needs the final axis, phase and rate. For buildings this is the only placement, as MoveTo
    // skips them; their phase still gives them a random heading.
    TurnTo(Box, 0.0f);
    Box.m_Entry->Appoint(Box.m_Pos, Box.m_Rot, Box.m_Ext);
  }
}

// Axis and angle to quaternion, which takes half the angle. The angle comes from Time itself, not
// from the last rotation, so rounding errors do not build up.
void vkr_CDemoWorld::TurnTo(vkr_CDemoBox& Box, float Time) {
  const float Half = 0.5f * (Box.m_SpinPhase + Box.m_SpinRate * Time);
  const vkr_CDemoVec V = Scaled(Box.m_SpinAxis, std::sin(Half));
  Box.m_Rot = vkr_CDemoQuat(V.x, V.y, V.z, std::cos(Half));
}

void vkr_CDemoWorld::MoveTo(float Time) {
  const float Dt = Time - m_Time;
  m_Time = Time;
  m_BatchEntries.clear();
  m_BatchPos.clear();
  m_BatchRot.clear();
  m_BatchExt.clear();
  for (vkr_CDemoBox& Box : m_Boxes) {
    if (Box.m_Vel == vkr_CDemoVec(0.0f) && Box.m_SpinRate == 0.0f) continue;
    Box.m_Pos = Box.m_Pos + Scaled(Box.m_Vel, Dt);
    Bounce(Box.m_Pos.x, Box.m_Vel.x, m_HalfSize);
    Bounce(Box.m_Pos.z, Box.m_Vel.z, m_HalfSize);
    // Bounce works symmetrically about zero, so heights from 0 to 60 are shifted down by 30 and
    // back: 62 becomes 32, is reflected to 28 and ends at 58.
    Box.m_Pos.y -= 0.5f * kHeight;
    Bounce(Box.m_Pos.y, Box.m_Vel.y, 0.5f * kHeight);
    Box.m_Pos.y += 0.5f * kHeight;
    TurnTo(Box, Time);
    // The four arrays grow together, since AppointBatch matches them by index.
    m_BatchEntries.push_back(Box.m_Entry.Get());
    m_BatchPos.push_back(Box.m_Pos);
    m_BatchRot.push_back(Box.m_Rot);
    m_BatchExt.push_back(Box.m_Ext);
  }
  m_Space->AppointBatch(m_BatchEntries.data(), m_BatchPos.data(), m_BatchRot.data(),
                        m_BatchExt.data(), m_BatchEntries.size());
}

vkr_CDemoCamera vkr_CDemoWorld::CameraAt(float Time) const {
  // Circling at 60% of the ground's half size, looking across towards a
  // point that leads it around, tilted down a little.
  const float Angle = 0.15f * Time;
  const float R = 0.6f * m_HalfSize;
  vkr_CDemoCamera C;
  C.m_Eye = vkr_CDemoVec(R * std::cos(Angle), 2.0f * kHeight, R * std::sin(Angle));
  const vkr_CDemoVec Target(0.5f * R * std::cos(Angle + 2.0f), 0.0f,
                            0.5f * R * std::sin(Angle + 2.0f));
  C.m_Forward = Normalised(Target - C.m_Eye);
  // Works because the view is never vertical: the target lies at half the eye's distance from the
  // centre, so the two differ on the ground.
  C.m_Right = Normalised(Cross(C.m_Forward, vkr_CDemoVec(0.0f, 1.0f, 0.0f)));
  // Already unit length, being the cross product of two perpendicular unit vectors.
  C.m_Up = Cross(C.m_Right, C.m_Forward);
  C.m_TanY = std::tan(0.5f * kFovY);
  C.m_TanX = C.m_TanY * kAspect;
  C.m_Far = 1.2f * m_HalfSize;
  C.m_Frustum = vkr_CEngJobsFrustum::FromPerspective(C.m_Eye, C.m_Forward, C.m_Up, kFovY, kAspect,
                                                     1.0f, C.m_Far);
  return C;
}

std::vector<vkr_CEngJobsRay> vkr_CDemoWorld::CastRays(const vkr_CDemoCamera& Camera, int Count) {
  std::uniform_real_distribution<float> Screen(-1.0f, 1.0f);
  std::vector<vkr_CEngJobsRay> Rays;
  Rays.reserve(Count);
  for (int i = 0; i < Count; ++i) {
    // Left unnormalised: its part along the view axis is 1, and the sideways parts reach at most
    // the edges of the view.
    const vkr_CDemoVec Dir = Camera.m_Forward +
                             Scaled(Camera.m_Right, Screen(m_Rng) * Camera.m_TanX) +
                             Scaled(Camera.m_Up, Screen(m_Rng) * Camera.m_TanY);
    Rays.push_back({Camera.m_Eye, Dir, Camera.m_Far});
  }
  return Rays;
}
