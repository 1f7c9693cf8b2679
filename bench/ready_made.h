// bench/ready_made.h - the ready-made queries of the jobs library, like for like.
//
// The space runs each query as its ready-made job (vkr_CEngJobsAabbJob,
// SphereJob, PointJob, BoxJob for an oriented box, RayJob for a segment):
// one at a time through the job's Run, Enum or EnumPruned, or all of them as
// one batch on one thread. The R-tree peers fetch candidates with their own query on the
// world bounds, the query's reach widened by a pad far above float rounding
// (a segment: their segment query), and run on each candidate the exact test
// the job runs on its entries, on the box made from the entry's own floats
// as the job makes it. Every run keeps the ids (the entries) it found per
// query; their world boxes are hashed afterwards, untimed, and compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geom.h"
#include "scene.h"
#include "velkor/eng_interf/space.h"
#include "velkor/eng_jobs/query_job.h"
#include "velkor/eng_jobs/ray_jobs.h"

enum class vkr_EBenchJobKind { Box, Sphere, Point, OrientedBox, Ray };

/// One ready-made query, in the terms of its job.
struct vkr_CBenchJobQuery {
  vkr_CBenchAabb m_Aabb;  ///< the box query, and the reach of the others
  vkr_CBenchVec3 m_Cen;   ///< sphere, point and oriented box
  float m_Radius;         ///< sphere
  vkr_CBenchQuat m_Rot;   ///< oriented box
  vkr_CBenchVec3 m_Ext;   ///< oriented box
  vkr_CBenchSeg m_Seg;    ///< segment
};

/// The ways the space runs a list of ready-made jobs: one at a time through
/// the job's own Run (the ready-made way), Enum or EnumPruned; all at once
/// on one thread through vkr_EngJobsRunBatch on the vector of jobs (the
/// ready-made batch), or through EnumBatch with the pruning walk.
enum class vkr_EBenchJobWalk { Run, Enum, Pruned, Batch, BatchPruned };

/// The queries of one kind drawn from the scene's box queries and segments:
/// boxes of the scene's size or, with HalfExt > 0, of that half extent around
/// the same centres; spheres of radius 10 and points at those centres;
/// oriented boxes of half extents (10, 5, 2.5) turned by a rotation per query.
std::vector<vkr_CBenchJobQuery> vkr_BenchMakeJobQueries(vkr_EBenchJobKind Kind,
                                                        const vkr_CBenchScene& Scene,
                                                        std::size_t Count, float HalfExt = 0.0f);

/// Adds the world boxes of what Job found to Hits, in walk order, as the
/// R-trees report theirs.
void vkr_BenchAddFound(vkr_CBenchHits& Hits, const vkr_CEngJobsCollectJob& Job);
void vkr_BenchAddFound(vkr_CBenchHits& Hits, const vkr_CEngJobsRayJob& Job);

/// Runs every query as its ready-made job over Space in the given way, the
/// job objects made inside the timed part; Found[i] gets the world boxes of
/// what query i found. Returns the nanoseconds taken.
double vkr_BenchRunSpaceJobs(std::vector<vkr_CBenchHits>& Found, const vkr_CEngSpace& Space,
                             vkr_EBenchJobKind Kind, vkr_EBenchJobWalk Walk,
                             const std::vector<vkr_CBenchJobQuery>& Queries);

/// The records the walk offers one query job, on average over Queries: the
/// bounds it tests (nodes, and in the pruning walk entry subtrees) and the
/// boxes. Enum or Pruned only; the jobs decide as in vkr_BenchRunSpaceJobs.
void vkr_BenchCountSpaceVisits(double& Bounds, double& Boxes, const vkr_CEngSpace& Space,
                               vkr_EBenchJobKind Kind, vkr_EBenchJobWalk Walk,
                               const std::vector<vkr_CBenchJobQuery>& Queries);

/// What an R-tree peer must offer: the ids of the boxes whose stored bounds
/// meet a box, or whose stored bounds the segment meets, one call each.
class vkr_CBenchCandidateSource {
 public:
  using Visit = void (*)(void* Context, std::uint32_t Id);
  virtual void VisitInBox(const vkr_CBenchAabb& Box, Visit Fn, void* Context) const = 0;
  virtual void VisitOnSeg(const vkr_CBenchSeg& Seg, Visit Fn, void* Context) const = 0;

 protected:
  ~vkr_CBenchCandidateSource() = default;
};

/// Reach widened by a pad far above the rounding of float bounds, so that a
/// peer's candidates include every box an exact test accepts.
vkr_CBenchAabb vkr_BenchPadReach(const vkr_CBenchAabb& Reach);

/// Runs every query on a peer: its candidates, then the job's exact test on
/// each, on Boxes[id]. Found as above, Candidates the exact tests per query;
/// returns the nanoseconds taken.
double vkr_BenchRunPeerJobs(std::vector<vkr_CBenchHits>& Found, double& Candidates,
                            const vkr_CBenchCandidateSource& Source, vkr_EBenchJobKind Kind,
                            const std::vector<vkr_CBenchJobQuery>& Queries,
                            const std::vector<vkr_CBenchBox>& Boxes);
