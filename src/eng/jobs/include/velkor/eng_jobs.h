// velkor/eng_jobs.h - ready-made jobs for a space: point, box, sphere and
// oriented-box overlap, ray and segment casts, swept spheres and boxes, the
// nearest entries to a point, frustum culling, overlapping pairs within a
// space or between two, a tracker of the pairs that begin and end frame by
// frame, and running batches of jobs on several threads.
//
// Every job works on any vkr_CEngSpace. Boxes are tested exactly, in double,
// and the bound tests allow for the float rounding of the tree's bounds, so
// no job trips the walk's consistency check or loses a box, near the origin
// or far from it (see query_job.h).
#pragma once

#include "velkor/eng_jobs/batch.h"
#include "velkor/eng_jobs/box.h"
#include "velkor/eng_jobs/export.h"
#include "velkor/eng_jobs/frustum_job.h"
#include "velkor/eng_jobs/nearest_job.h"
#include "velkor/eng_jobs/overlap_jobs.h"
#include "velkor/eng_jobs/pair_tracker.h"
#include "velkor/eng_jobs/pairs.h"
#include "velkor/eng_jobs/pairs_between.h"
#include "velkor/eng_jobs/query_job.h"
#include "velkor/eng_jobs/ray_jobs.h"
#include "velkor/eng_jobs/sweep_jobs.h"
