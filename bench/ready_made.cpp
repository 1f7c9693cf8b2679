/*
 * Times the same list of queries on the space and on a peer index. The space side builds one job
 * object per query and walks the space with it, while the peer side asks for candidates and
 * filters them through an exact test in a callback. Both keep raw results while the clock runs and
 * turn them into world boxes in Found afterwards, so hashing costs neither side time. Two switches
 * at the end map the query kind to the job type or the exact test that the templates are
 * instantiated with.
 */
#include "ready_made.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "rng.h"
#include "velkor/eng_jobs.h"

namespace {

using vkr_CBenchClock = std::chrono::steady_clock;
using Vec = vkr_CUtilVec3<double>;

constexpr float kSphereRadius = 10.0f;
const vkr_CBenchVec3 kOrientedExt(10.0f, 5.0f, 2.5f);

double NsSince(vkr_CBenchClock::time_point Start) {
  return std::chrono::duration<double, std::nano>(vkr_CBenchClock::now() - Start).count();
}

Vec ToDouble(const vkr_CBenchVec3& V) { return Vec(V.x, V.y, V.z); }

double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Query Index seeds its own generator, so its rotation does not depend on how many queries are
// made. Points outside the unit ball are rejected because the corners of the cube would favour
// some rotations, and points near zero because the division would lose precision. About 31 of 100
// draws pass.
vkr_CBenchQuat DrawRot(std::size_t Index) {
  vkr_CBenchRng Rng(0x5EEDull + Index);
  for (;;) {
    const vkr_CBenchQuat q(Rng.NextRange(-1.0f, 1.0f), Rng.NextRange(-1.0f, 1.0f),
                           Rng.NextRange(-1.0f, 1.0f), Rng.NextRange(-1.0f, 1.0f));
    const float Sq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (Sq > 1e-4f && Sq <= 1.0f) {
      const float Inv = 1.0f / std::sqrt(Sq);
      return vkr_CBenchQuat(q.x * Inv, q.y * Inv, q.z * Inv, q.w * Inv);
    }
  }
}

// The entries a job found, in walk order.
const std::vector<vkr_CEngSpaceEntry*>& GetEntries(const vkr_CEngJobsCollectJob& Job) {
  return Job.GetFound();
}

// Ray hits carry more than the entry, so the entries are copied out here; with this overload
// RunJobs can read either sort of job in the same way.
std::vector<vkr_CEngSpaceEntry*> GetEntries(const vkr_CEngJobsRayJob& Job) {
  std::vector<vkr_CEngSpaceEntry*> Entries;
  for (const vkr_CEngJobsRayHit& Hit : Job.GetHits()) Entries.push_back(Hit.m_Entry);
  return Entries;
}

template <class TJob, class TMake>
double RunJobs(std::vector<vkr_CBenchHits>& Found, const vkr_CEngSpace& Space,
               vkr_EBenchJobWalk Walk, const std::vector<vkr_CBenchJobQuery>& Queries,
               const TMake& Make) {
  std::vector<TJob> Jobs;
  // Ptrs keeps addresses of elements of Jobs, so the vector must not reallocate while it is
  // filled. Exactly Queries.size() jobs are pushed, which the reservation covers.
  Jobs.reserve(Queries.size());
  std::vector<vkr_CEngSpaceJob*> Ptrs(Queries.size());
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Queries.size(); ++i) {
    Jobs.push_back(Make(Queries[i]));
    // Enum and Pruned walk at once, job by job; the batch walks only collect pointers in this loop
    // and run after it.
    if (Walk == vkr_EBenchJobWalk::Enum) Space.Enum(&Jobs.back());
    if (Walk == vkr_EBenchJobWalk::Pruned) Space.EnumPruned(&Jobs.back());
    Ptrs[i] = &Jobs.back();
  }
  if (Walk == vkr_EBenchJobWalk::Batch) vkr_EngJobsRunBatch(Space, Ptrs.data(), Ptrs.size(), 1);
  if (Walk == vkr_EBenchJobWalk::BatchPruned) Space.EnumBatch(Ptrs.data(), Ptrs.size(), true);
  const double Ns = NsSince(Start);
  // Drops whatever an earlier run left in Found and gives a query without hits an empty entry, so
  // index i still means query i.
  Found.assign(Queries.size(), vkr_CBenchHits());
  for (std::size_t i = 0; i < Jobs.size(); ++i) {
    for (vkr_CEngSpaceEntry* Entry : GetEntries(Jobs[i])) {
      vkr_CBenchVec3 Pos, Ext;
      vkr_CBenchQuat Rot;
      Entry->GetBox(Pos, Rot, Ext);
      const vkr_CBenchVec3 WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
      Found[i].Add(Pos - WorldExt, Pos + WorldExt);
    }
  }
  return Ns;
}

// The exact tests of the ready-made jobs, on the box of a candidate. Each is
// the one its job makes after the entry's bounds met the job's reach.
struct vkr_CBenchExactBox {
  explicit vkr_CBenchExactBox(const vkr_CBenchJobQuery& Q)
      : m_Min(ToDouble(Q.m_Aabb.m_Min)),
        m_Max(ToDouble(Q.m_Aabb.m_Max)),
        m_Box(vkr_CEngJobsBox::FromBounds(m_Min, m_Max)) {}
  bool Accepts(const vkr_CEngJobsBox& Box) const {
    // A quick accept: a box whose centre lies inside the query surely overlaps it, which saves the
    // separating-axis test.
    if (IsCompLessEqual(m_Min, Box.m_Cen) && IsCompLessEqual(Box.m_Cen, m_Max)) return true;
    return vkr_EngJobsBoxesOverlap(m_Box, Box);
  }
  // m_Box is built from m_Min and m_Max, so it has to stay declared after them.
  Vec m_Min, m_Max;
  vkr_CEngJobsBox m_Box;
};

// The squared distance by which Value lies outside [Lo, Hi], and 0 inside it: 7 against [-5, 5]
// gives 4, and -8 gives 9.
double SquaredOutside(double Value, double Lo, double Hi) {
  const double d = Value < Lo ? Lo - Value : (Value > Hi ? Value - Hi : 0.0);
  return d * d;
}

struct vkr_CBenchExactSphere {
  explicit vkr_CBenchExactSphere(const vkr_CBenchJobQuery& Q)
      : m_Cen(ToDouble(Q.m_Cen)), m_RadiusSq(double(Q.m_Radius) * double(Q.m_Radius)) {}
  bool Accepts(const vkr_CEngJobsBox& Box) const {
    const Vec D = m_Cen - Box.m_Cen;
    if (Dot(D, D) <= m_RadiusSq) return true;
    // Projecting D on the box's axes makes the box axis-aligned, so the squared distance to its
    // nearest point is the sum over the axes. For half extents of 5 and D = (12, 11, 0) in box
    // axes that is 49 + 36 = 85, within a radius of 10. Touching counts as overlap.
    const double DistSq = SquaredOutside(Dot(D, Box.m_Axis[0]), -Box.m_Half.x, Box.m_Half.x) +
                          SquaredOutside(Dot(D, Box.m_Axis[1]), -Box.m_Half.y, Box.m_Half.y) +
                          SquaredOutside(Dot(D, Box.m_Axis[2]), -Box.m_Half.z, Box.m_Half.z);
    return DistSq <= m_RadiusSq;
  }
  Vec m_Cen;
  double m_RadiusSq;
};

struct vkr_CBenchExactPoint {
  explicit vkr_CBenchExactPoint(const vkr_CBenchJobQuery& Q) : m_Point(ToDouble(Q.m_Cen)) {}
  bool Accepts(const vkr_CEngJobsBox& Box) const {
    // The point is inside when its offset along each box axis is at most the half extent; a point
    // exactly on a face is accepted.
    const Vec D = m_Point - Box.m_Cen;
    return std::fabs(Dot(D, Box.m_Axis[0])) <= Box.m_Half.x &&
           std::fabs(Dot(D, Box.m_Axis[1])) <= Box.m_Half.y &&
           std::fabs(Dot(D, Box.m_Axis[2])) <= Box.m_Half.z;
  }
  Vec m_Point;
};

struct vkr_CBenchExactOriented {
  explicit vkr_CBenchExactOriented(const vkr_CBenchJobQuery& Q)
      : m_Box(vkr_CEngJobsBox::FromEntry(Q.m_Cen, Q.m_Rot, Q.m_Ext)) {}
  bool Accepts(const vkr_CEngJobsBox& Box) const { return vkr_EngJobsBoxesOverlap(m_Box, Box); }
  vkr_CEngJobsBox m_Box;
};

struct vkr_CBenchExactRay {
  explicit vkr_CBenchExactRay(const vkr_CBenchJobQuery& Q)
      : m_Cast(vkr_CEngJobsRay::FromSegment(Q.m_Seg.m_Org, Q.m_Seg.m_End)) {}
  bool Accepts(const vkr_CEngJobsBox& Box) const {
    double Dist;
    // The distance is discarded, as only hit or miss matters. Each box gets the same infinite
    // limit, so a hit on one does not change what is accepted later.
    return m_Cast.Enter(Dist, Box, std::numeric_limits<double>::infinity());
  }
  vkr_CEngJobsRayCast m_Cast;
};

template <class TExact>
struct vkr_CBenchPeerVisit {
  // Static so that it fits the source's plain function pointer; the visit object comes back
  // through Context. Id must be an index into the box list, since both the exact test here and the
  // hashing in RunPeer look it up there.
  static void Take(void* Context, std::uint32_t Id) {
    auto& Self = *static_cast<vkr_CBenchPeerVisit*>(Context);
    const vkr_CBenchBox& Box = (*Self.m_Boxes)[Id];
    if (Self.m_Exact.Accepts(vkr_CEngJobsBox::FromEntry(Box.m_Pos, Box.m_Rot, Box.m_Ext))) {
      Self.m_Found->push_back(Id);
    }
  }
  // RunPeer fills these by brace initialisation in this order.
  TExact m_Exact;
  const std::vector<vkr_CBenchBox>* m_Boxes;
  std::vector<std::uint32_t>* m_Found;
};

template <class TExact>
double RunPeer(std::vector<vkr_CBenchHits>& Found, const vkr_CBenchCandidateSource& Source,
               bool OnSeg, const std::vector<vkr_CBenchJobQuery>& Queries,
               const std::vector<vkr_CBenchBox>& Boxes) {
  // Sized once before the clock starts, so the address of each inner list stays valid; the growth
  // of the inner lists is timed.
  std::vector<std::vector<std::uint32_t>> Ids(Queries.size());
  const auto Start = vkr_CBenchClock::now();
  for (std::size_t i = 0; i < Queries.size(); ++i) {
    // The exact test is prepared inside the timed part, just as RunJobs makes its jobs there. The
    // object lives for one pass of the loop, so the source may use the pointer only during the
    // call.
    vkr_CBenchPeerVisit<TExact> Visit{TExact(Queries[i]), &Boxes, &Ids[i]};
    if (OnSeg) {
      Source.VisitOnSeg(Queries[i].m_Seg, &vkr_CBenchPeerVisit<TExact>::Take, &Visit);
    } else {
      // The padding only adds candidates; the exact test in Take uses the unpadded query and drops
      // the extra ones.
      Source.VisitInBox(vkr_BenchPadReach(Queries[i].m_Aabb), &vkr_CBenchPeerVisit<TExact>::Take,
                        &Visit);
    }
  }
  const double Ns = NsSince(Start);
  Found.assign(Queries.size(), vkr_CBenchHits());
  for (std::size_t i = 0; i < Ids.size(); ++i) {
    for (std::uint32_t Id : Ids[i]) Found[i].Add(Boxes[Id].m_Aabb.m_Min, Boxes[Id].m_Aabb.m_Max);
  }
  return Ns;
}

}  // namespace

vkr_CBenchAabb vkr_BenchPadReach(const vkr_CBenchAabb& Reach) {
  // The pad grows with the coordinates because float rounding does: 2^-16 of the magnitude is 256
  // times the relative rounding of 2^-24. The added 64 keeps a pad of about 0.001 near the origin,
  // and at 500 it is about 0.0086.
  const float Scale = std::max(GetMaxAbsComp(Reach.m_Min), GetMaxAbsComp(Reach.m_Max)) + 64.0f;
  const vkr_CBenchVec3 Pad(0x1p-16f * Scale);
  return {Reach.m_Min - Pad, Reach.m_Max + Pad};
}

std::vector<vkr_CBenchJobQuery> vkr_BenchMakeJobQueries(vkr_EBenchJobKind Kind,
                                                        const vkr_CBenchScene& Scene,
                                                        std::size_t Count, float HalfExt) {
  // A Count above the number of scene queries is cut down to it, so the result may be shorter than
  // asked for. For rays, m_Rays must have at least as many elements.
  std::vector<vkr_CBenchJobQuery> Queries(std::min(Count, Scene.m_Queries.size()));
  for (std::size_t i = 0; i < Queries.size(); ++i) {
    vkr_CBenchJobQuery& Q = Queries[i];
    const vkr_CBenchAabb& Box = Scene.m_Queries[i];
    // Clears the fields that the chosen kind leaves unset.
    Q = {};
    Q.m_Cen = (Box.m_Min + Box.m_Max) * 0.5f;
    switch (Kind) {
      case vkr_EBenchJobKind::Box:
        Q.m_Aabb = HalfExt > 0.0f ? vkr_CBenchAabb{Q.m_Cen - vkr_CBenchVec3(HalfExt),
                                                   Q.m_Cen + vkr_CBenchVec3(HalfExt)}
                                  : Box;
        break;
      case vkr_EBenchJobKind::Sphere:
        Q.m_Radius = kSphereRadius;
        Q.m_Aabb = {Q.m_Cen - vkr_CBenchVec3(kSphereRadius),
                    Q.m_Cen + vkr_CBenchVec3(kSphereRadius)};
        break;
      case vkr_EBenchJobKind::Point:
        // A box without volume; vkr_BenchPadReach gives it some before a peer sees it.
        Q.m_Aabb = {Q.m_Cen, Q.m_Cen};
        break;
      case vkr_EBenchJobKind::OrientedBox:
        Q.m_Rot = DrawRot(i);
        Q.m_Ext = kOrientedExt;
        // The peers search axis-aligned bounds, so the turned box needs bounds around it; the
        // exact test later uses the turned box itself.
        vkr_EngJobsCalcTreeBounds(Q.m_Aabb.m_Min, Q.m_Aabb.m_Max, Q.m_Cen, Q.m_Rot, Q.m_Ext);
        break;
      case vkr_EBenchJobKind::Ray:
        Q.m_Seg = Scene.m_Rays[i];
        break;
    }
  }
  return Queries;
}

double vkr_BenchRunSpaceJobs(std::vector<vkr_CBenchHits>& Found, const vkr_CEngSpace& Space,
                             vkr_EBenchJobKind Kind, vkr_EBenchJobWalk Walk,
                             const std::vector<vkr_CBenchJobQuery>& Queries) {
  using Q = vkr_CBenchJobQuery;
  // Each lambda makes the job of its kind from a query, and RunJobs calls it inside the timed
  // part. The return after the switch is reached only by a value outside the enum, and then Found
  // is left untouched.
  switch (Kind) {
    case vkr_EBenchJobKind::Box:
      return RunJobs<vkr_CEngJobsAabbJob>(Found, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsAabbJob(q.m_Aabb.m_Min, q.m_Aabb.m_Max);
      });
    case vkr_EBenchJobKind::Sphere:
      return RunJobs<vkr_CEngJobsSphereJob>(Found, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsSphereJob(q.m_Cen, q.m_Radius);
      });
    case vkr_EBenchJobKind::Point:
      return RunJobs<vkr_CEngJobsPointJob>(
          Found, Space, Walk, Queries, [](const Q& q) { return vkr_CEngJobsPointJob(q.m_Cen); });
    case vkr_EBenchJobKind::OrientedBox:
      return RunJobs<vkr_CEngJobsBoxJob>(Found, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsBoxJob(q.m_Cen, q.m_Rot, q.m_Ext);
      });
    case vkr_EBenchJobKind::Ray:
      return RunJobs<vkr_CEngJobsRayJob>(Found, Space, Walk, Queries, [](const Q& q) {
        return vkr_CEngJobsRayJob(vkr_CEngJobsRay::FromSegment(q.m_Seg.m_Org, q.m_Seg.m_End));
      });
  }
  return 0.0;
}

double vkr_BenchRunPeerJobs(std::vector<vkr_CBenchHits>& Found,
                            const vkr_CBenchCandidateSource& Source, vkr_EBenchJobKind Kind,
                            const std::vector<vkr_CBenchJobQuery>& Queries,
                            const std::vector<vkr_CBenchBox>& Boxes) {
  switch (Kind) {
    case vkr_EBenchJobKind::Box:
      return RunPeer<vkr_CBenchExactBox>(Found, Source, false, Queries, Boxes);
    case vkr_EBenchJobKind::Sphere:
      return RunPeer<vkr_CBenchExactSphere>(Found, Source, false, Queries, Boxes);
    case vkr_EBenchJobKind::Point:
      return RunPeer<vkr_CBenchExactPoint>(Found, Source, false, Queries, Boxes);
    case vkr_EBenchJobKind::OrientedBox:
      return RunPeer<vkr_CBenchExactOriented>(Found, Source, false, Queries, Boxes);
    case vkr_EBenchJobKind::Ray:
      // The ray is the one kind that passes true, which sends it through VisitOnSeg with the
      // segment instead of the padded bounds.
      return RunPeer<vkr_CBenchExactRay>(Found, Source, true, Queries, Boxes);
  }
  return 0.0;
}
