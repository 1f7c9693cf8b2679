// oracle.h - brute-force answers to the jobs' questions, in long double.
//
// Written apart from the library: boxes are built from the unnormalised
// quaternion directly, overlap is decided by projecting corners onto
// candidate axes, casts clip against face planes. Every predicate takes a
// signed growth of the entry's box, so that a test can ask both "does it hit
// the box shrunk by a tolerance" (must be found) and "does it hit the box
// grown by it" (may be found).
#pragma once

#include <array>
#include <optional>

#include "velkor/eng_jobs.h"

using LVec = vkr_CUtilVec3<long double>;

/// An oriented box: unit axes, half extents; a point has world axes and zero half extents.
struct vkr_COracleBox {
  LVec m_Cen;
  LVec m_Axis[3];
  LVec m_Half;

  static vkr_COracleBox FromEntry(const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                                  const vkr_CUtilVec3<float>& Ext);
  static vkr_COracleBox FromAabb(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max);
  /// The box with every half extent changed by By, never below zero.
  vkr_COracleBox Grown(long double By) const;
  std::array<LVec, 8> Corners() const;
  /// The corner farthest along Dir.
  LVec Support(const LVec& Dir) const;
};

bool vkr_OracleContains(const vkr_COracleBox& Box, const LVec& Point);
bool vkr_OracleOverlap(const vkr_COracleBox& A, const vkr_COracleBox& B);
long double vkr_OracleDistance(const vkr_COracleBox& Box, const LVec& Point);
/// Entry distance of Origin + t * Dir (Dir of unit length or zero), t in [0, MaxDist].
std::optional<long double> vkr_OracleCast(const vkr_COracleBox& Box, const LVec& Origin,
                                          const LVec& Dir, long double MaxDist);
/// First time t in [0, 1] at which a sphere of Radius centred at From + t *
/// Motion comes within Radius of Box: a search on the distance, which is
/// convex in t.
std::optional<long double> vkr_OracleSweepSphere(const vkr_COracleBox& Box, const LVec& From,
                                                 const LVec& Motion, long double Radius);
/// First time t in [0, 1] at which Moving shifted by t * Motion overlaps Box:
/// on every candidate axis, the times at which the projected corners overlap.
std::optional<long double> vkr_OracleSweepBox(const vkr_COracleBox& Box,
                                              const vkr_COracleBox& Moving, const LVec& Motion);
/// True when all corners lie on the outer side of one of the planes.
bool vkr_OracleCulled(const vkr_COracleBox& Box, const vkr_CEngJobsFrustum& Frustum);

LVec vkr_OracleVec(const vkr_CUtilVec3<float>& a);
long double vkr_OracleDot(const LVec& a, const LVec& b);
