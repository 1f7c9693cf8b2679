// The broad-phase benchmark's checks: recorded scenes replayed through the
// space's broad phase against the pair rules, and small worlds stepped with
// it beside btDbvtBroadphase.
#pragma once

#include <memory>
#include <string>

class btBroadphaseInterface;

// btDbvtBroadphase's margin, gDbvtMargin.
constexpr float kDbvtMargin = 0.05f;
// The scale and steps of the recorded scenes and of the smoke's worlds.
constexpr int kCheckSteps = 240;

inline double CheckScale(const std::string& Scene) { return Scene == "sparse" ? 0.04 : 0.1; }

// The broad phase of a name: dbvt, sap (btAxisSweep3, or bt32BitAxisSweep3
// from 32,000 proxies), margin or exact (the space's).
std::unique_ptr<btBroadphaseInterface> MakeBroadphase(const std::string& Name,
                                                      const std::string& Scene, int ProxyCnt);

struct vkr_CBenchCheckResult {
  int m_FailedSteps = 0;
  int m_OrderFailedSteps = 0;
  int m_DbvtMissing = 0;    ///< steps where btDbvtBroadphase lacked a pair of its rule
  int m_TeleportSteps = 0;  ///< steps where a teleport made btDbvtBroadphase's rule differ
  long long m_PairSum = 0;
  long long m_DbvtPairSum = 0;
};

// The replays of one recorded scene: the margin against the rule (and the
// rule against btDbvtBroadphase itself), exact pairs against overlapping
// boxes, and the order of two replays at different addresses.
vkr_CBenchCheckResult CheckScene(const std::string& Scene);

// Steps the small scene with the space's broad phase (margin) and with
// btDbvtBroadphase: the pair counts per step side by side, and for the tower
// whether it settled (its top near its resting height, nothing moving fast).
bool CheckWorld(const std::string& Scene);
