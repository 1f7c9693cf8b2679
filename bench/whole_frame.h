// bench/whole_frame.h - a whole frame of a game, repeated, with its spread.
//
// On the main scene, each frame moves a tenth of the boxes (the move
// workload's script), runs 1,000 mixed queries (500 of the scene's box
// queries and 500 of its segments, taken in turn from the lists, accepted by
// the common tests of geom.h) and finds every overlapping pair with a moved
// box, accepted by vkr_EngJobsBoxesOverlap, the test of the jobs library. The
// space places the moves with AppointBatch, runs its box queries through the
// pruning walk and its pairs with vkr_EngJobsFindMovedPairs; a peer moves its
// boxes its own way, and finds the pairs of each moved box with a box query
// on its stored bounds (padded) and the exact test. One thread each. Each
// frame is timed on its own; the rows are its median, 99th percentile and
// maximum. Per frame, the hits of the queries and the pairs are compared
// across structures.
#pragma once

#include "options.h"
#include "scene.h"
#include "scene_run.h"

void vkr_BenchMeasureWholeFrames(vkr_CBenchSceneRun& Run, const vkr_CBenchScene& Scene,
                                 const vkr_CBenchOptions& Options);
