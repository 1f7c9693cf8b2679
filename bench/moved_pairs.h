// bench/moved_pairs.h - the pairs a broadphase updates after a frame's moves.
//
// On the main scene, frame after frame a tenth of the boxes moves (the move
// workload's script). The space places them with one AppointBatch and finds
// every overlapping pair with a moved box with vkr_EngJobsFindMovedPairs on
// one thread. Bullet's btDbvtBroadphase, every box a proxy, does its own
// pair update: setAabb of each moved proxy, then calculateOverlappingPairs.
// Both are timed from the first move to the updated pairs; ns per moved box.
//
// Bullet's pair cache holds the pairs of its widened proxy boxes, and drops
// pairs that no longer overlap only a share per frame; after each frame,
// untimed, its pairs with a moved box are tested by the same exact test as
// the space's and must be the space's pairs (MISMATCH otherwise).
#pragma once

#include "scene.h"
#include "scene_run.h"

void vkr_BenchMeasureMovedPairs(vkr_CBenchSceneRun& Run, const vkr_CBenchScene& Scene,
                                int FrameCnt);
