// bench/pairs_between.h - overlapping pairs between two sets of boxes: the
// space's two-space helper against Bullet's btDbvt::collideTT.
//
// Each side is built into its structure untimed; the timed part finds every
// pair of a box of one set and a box of the other whose oriented boxes
// overlap, accepted by the jobs' separating-axis test on the same boxes, so
// both must report the same pairs. A pair is hashed by the lower corners of
// the two world boxes.
#pragma once

#include <vector>

#include "geom.h"
#include "scene.h"

/// The boxes shifted by By: the second set of the workload.
std::vector<vkr_CBenchBox> vkr_BenchShiftBoxes(const std::vector<vkr_CBenchBox>& Boxes,
                                               const vkr_CBenchVec3& By);

/// Two spaces and vkr_EngJobsFindPairsBetween on ThreadCount threads; ns taken.
double vkr_BenchSpacePairsBetween(vkr_CBenchHits& Hits, const std::vector<vkr_CBenchBox>& A,
                                  const std::vector<vkr_CBenchBox>& B, unsigned ThreadCount);

/// Two btDbvt trees and collideTT, on one thread; ns taken. Leaves are padded
/// by a rounding step so that no touching pair is lost to float bounds.
double vkr_BenchBulletPairsBetween(vkr_CBenchHits& Hits, const std::vector<vkr_CBenchBox>& A,
                                   const std::vector<vkr_CBenchBox>& B);
