// The query cases of the brute-force comparison: a job of each kind, random
// or built to graze a box by a third of a float step, and how brute force
// judges each box against it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "differential.h"
#include "velkor/eng_jobs.h"

namespace {

using BoxPredicate = std::function<bool(const vkr_COracleBox&)>;

// Pairs a job that reports bare entries with a predicate giving the exact answer for one box. Job
// and predicate must be built from the same float values, or the two sides would judge different
// queries.
template <class TJob>
class CollectCase : public QueryCase {
 public:
  CollectCase(TJob Job, BoxPredicate Hits) : m_Job(std::move(Job)), m_Hits(std::move(Hits)) {}
  vkr_CEngSpaceJob& Job() override { return m_Job; }
  // Copies the job and the predicate together, so the clone can run and be reset apart from this
  // case.
  std::unique_ptr<QueryCase> Clone() const override { return std::make_unique<CollectCase>(*this); }
  void Reset() override { m_Job.Reset(); }
  std::vector<Hit> Found() const override {
    std::vector<Hit> Out;
    // These jobs report no distance, and NAN marks that.
    for (const vkr_CEngSpaceEntry* E : m_Job.GetFound()) Out.push_back({E, NAN});
    return Out;
  }
  // Asks the predicate twice, on the box shrunk and on the box grown by Tol. A box hit even when
  // shrunk is a clear hit, one missed even when grown is a clear miss, and between the two
  // rounding may decide either way.
  Judgement Judge(const vkr_COracleBox& Box, long double Tol) const override {
    return {m_Hits(Box.Grown(-Tol)), m_Hits(Box.Grown(Tol))};
  }

 private:
  TJob m_Job;
  BoxPredicate m_Hits;
};

template <class TJob>
std::unique_ptr<QueryCase> MakeCollect(TJob Job, BoxPredicate Hits) {
  return std::make_unique<CollectCase<TJob>>(std::move(Job), std::move(Hits));
}

// Casts the ray in long double against the shrunk and the grown box. The grown box is entered no
// later than the shrunk one, so its distance is the lower bound and the shrunk one's the upper; a
// miss gives kInf.
Judgement JudgeCast(const vkr_CEngJobsRay& Ray, const vkr_COracleBox& Box, long double Tol) {
  // A segment runs to its end itself.
  const LVec O = vkr_OracleVec(Ray.m_Origin);
  // The direction is normalised below, so distances come out in world units whatever the length of
  // m_Dir. A segment from (0, 0, 0) to (3, 0, 4) gets Len 5, direction (0.6, 0, 0.8) and a limit
  // of 5, even if m_MaxDist is infinite.
  const LVec D = Ray.m_IsSegment ? vkr_OracleVec(Ray.m_To) - O : vkr_OracleVec(Ray.m_Dir);
  const long double Len = std::sqrt(vkr_OracleDot(D, D));
  // A segment whose ends coincide has Len 0; it keeps a zero direction instead of dividing by
  // zero.
  const LVec Dir = Len > 0 ? D * (1.0L / Len) : LVec(0);
  const long double MaxDist =
      Ray.m_IsSegment ? std::min<long double>(Ray.m_MaxDist, Len) : Ray.m_MaxDist;
  const auto Shrunk = vkr_OracleCast(Box.Grown(-Tol), O, Dir, MaxDist);
  const auto Grown = vkr_OracleCast(Box.Grown(Tol), O, Dir, MaxDist);
  return {Shrunk.has_value(), Grown.has_value(), Grown ? *Grown : kInf, Shrunk ? *Shrunk : kInf};
}

// Expects every box along the ray. The ray is kept beside the job because Judge needs it for the
// exact cast.
class RayCase : public QueryCase {
 public:
  explicit RayCase(const vkr_CEngJobsRay& Ray) : m_Ray(Ray), m_Job(Ray) {}
  vkr_CEngSpaceJob& Job() override { return m_Job; }
  std::unique_ptr<QueryCase> Clone() const override { return std::make_unique<RayCase>(*this); }
  void Reset() override { m_Job.Reset(); }
  std::vector<Hit> Found() const override {
    std::vector<Hit> Out;
    for (const vkr_CEngJobsRayHit& H : m_Job.GetHits()) Out.push_back({H.m_Entry, H.m_Dist});
    return Out;
  }
  Judgement Judge(const vkr_COracleBox& Box, long double Tol) const override {
    return JudgeCast(m_Ray, Box, Tol);
  }

 private:
  vkr_CEngJobsRay m_Ray;
  vkr_CEngJobsRayJob m_Job;
};

// Same judgement per box as RayCase, but the job gives at most one hit. Judge cannot tell whether
// another box is nearer; the Mode::kNearest rows of kKinds mark that difference.
class ClosestCase : public QueryCase {
 public:
  explicit ClosestCase(const vkr_CEngJobsRay& Ray) : m_Ray(Ray), m_Job(Ray) {}
  vkr_CEngSpaceJob& Job() override { return m_Job; }
  std::unique_ptr<QueryCase> Clone() const override { return std::make_unique<ClosestCase>(*this); }
  void Reset() override { m_Job.Reset(); }
  std::vector<Hit> Found() const override {
    const vkr_CEngJobsRayHit H = m_Job.GetHit();
    // A null entry means that the ray hit nothing, so the list stays empty.
    if (!H.m_Entry) return {};
    return {{H.m_Entry, H.m_Dist}};
  }
  Judgement Judge(const vkr_COracleBox& Box, long double Tol) const override {
    return JudgeCast(m_Ray, Box, Tol);
  }

 private:
  vkr_CEngJobsRay m_Ray;
  vkr_CEngJobsRayClosestJob m_Job;
};

// Queries that reach into a box by a third of a float step at its extreme
// along a world axis, where the tree's float bounds may have been rounded
// inwards by more than that.

long double FloatStep(long double a) {
  // The sign is dropped so that the step is measured away from zero on both sides. For 100 and for
  // -100 the result is 2^-17, about 0.0000076. The subtraction is done in long double.
  const float f = static_cast<float>(std::fabs(a));
  return static_cast<long double>(std::nextafter(f, HUGE_VALF)) - f;
}

Vec ToFloat(const LVec& a) { return Vec(float(a.x), float(a.y), float(a.z)); }

LVec WorldAxis(int Axis, long double Sign) {
  LVec e(0);
  (Axis == 0 ? e.x : (Axis == 1 ? e.y : e.z)) = Sign;
  return e;
}

// A box of an inserted entry, a world axis along which it has some size and
// its corner farthest along that axis.
struct Extreme {
  const vkr_COracleBox* m_Box;
  LVec m_Up;
  LVec m_Top;
  long double m_Reach;  ///< how far the corner lies beyond the centre along m_Up
};

// Draws boxes and signed axes until the corner lies more than 0.1 beyond the centre. There is no
// limit on the tries, so the scene must hold a box that can pass. The bound also keeps
// GrazingRay's division by m_Reach well away from zero.
Extreme PickExtreme(Scene& S) {
  for (;;) {
    // The result points at this box rather than holding a copy, so callers use it up before the
    // scene's items change.
    const vkr_COracleBox& Box = S.SizedItem().m_Box;
    const LVec Up = WorldAxis(S.Pick(3), S.Pick(2) ? 1 : -1);
    const LVec Top = Box.Support(Up);
    const long double Reach = vkr_OracleDot(Top - Box.m_Cen, Up);
    if (Reach > 0.1L) return {&Box, Up, Top, Reach};
  }
}

vkr_CEngJobsRay GrazingRay(Scene& S) {
  const auto [Box, Up, Top, Reach] = PickExtreme(S);
  // Going all the way from the corner to the centre lowers the height along Up by Reach, so going
  // the fraction Depth / Reach of it lowers it by exactly Depth.
  const long double Depth = FloatStep(vkr_OracleDot(Top, Up)) / 3;
  // A point inside, Depth below the top corner, on its way to the centre.
  const LVec Inside = Top + (Box->m_Cen - Top) * (Depth / Reach);
  // Taking out the part along Up makes the ray run level with the extreme, so it neither dives
  // deeper into the box nor misses it through its slope.
  LVec Across = vkr_OracleVec(S.Direction());
  Across = Across - Up * vkr_OracleDot(Across, Up);
  Across = Across * (1.0L / std::sqrt(vkr_OracleDot(Across, Across)));
  // Far off, so that rounding the origin to float barely tilts the ray.
  const Vec Origin = ToFloat(Inside - Across * 1000.0L);
  // The direction is taken from the origin after rounding, so the ray still aims at Inside. It is
  // about 1000 long, which JudgeCast evens out by normalising.
  return {Origin, ToFloat(Inside - vkr_OracleVec(Origin)), HUGE_VALF};
}

std::unique_ptr<QueryCase> GrazingSphere(Scene& S) {
  const auto [Box, Up, Top, Reach] = PickExtreme(S);
  // The centre is rounded first and the distance measured from the rounded point, so only the
  // radius adds a rounding of its own. With a corner at height 100 the extra reach is about
  // 0.0000025, while floats near 5 are about 0.0000005 apart, fine enough to hold it.
  const Vec Centre = ToFloat(Top + Up * static_cast<long double>(S.Uniform(2.0f, 10.0f)));
  const LVec C = vkr_OracleVec(Centre);
  const float Radius =
      static_cast<float>(vkr_OracleDistance(*Box, C) + FloatStep(vkr_OracleDot(Top, Up)) / 3);
  // The lambda outlives this function inside the case, so it captures by value.
  return MakeCollect(vkr_CEngJobsSphereJob(Centre, Radius), [C, Radius](const vkr_COracleBox& B) {
    return vkr_OracleDistance(B, C) <= Radius;
  });
}

// An axis-aligned query beyond an extreme corner of a large rotated box,
// added for it, whose near face sits at the last float short of the corner:
// the corner reaches in by at most a float step, less than the rounding of
// the box's rotation in the tree's float bounds.
std::unique_ptr<QueryCase> GrazingAabb(Scene& S) {
  Item Large;
  const Vec Pos = S.Point(0.0f), Ext(S.Uniform(100, 1000), S.Uniform(100, 1000), S.Uniform(1, 9));
  // The last component is at least 0.5, so the quaternion cannot be zero. It is not of unit length
  // in general, and the entry and the exact box get the same values.
  const Quat Rot(S.Uniform(-1, 1), S.Uniform(-1, 1), S.Uniform(-1, 1), S.Uniform(0.5f, 1));
  Large.m_Entry = S.m_Space->CreateEntry();
  Large.m_Entry->Appoint(Pos, Rot, Ext);
  Large.m_Inserted = true;
  Large.m_Box = vkr_COracleBox::FromEntry(Pos, Rot, Ext);
  const int Axis = S.Pick(3);
  const long double Sign = S.Pick(2) ? 1 : -1;
  const LVec Top = Large.m_Box.Support(WorldAxis(Axis, Sign));
  // The corner has been read from the box above, before the item is moved away. The new box stays
  // in the scene after this query.
  S.m_Items.push_back(std::move(Large));

  const long double Corner = Axis == 0 ? Top.x : (Axis == 1 ? Top.y : Top.z);
  float Face = static_cast<float>(Corner);
  // Makes the face lie strictly short of the corner, also when the corner is itself a float. With
  // Sign 1, a corner at 99.999999 rounds up to 100, so the face steps down to about 99.9999924; a
  // corner at 100.000003 rounds to 100, which already lies short of it.
  if (Sign * (Face - Corner) >= 0) Face = std::nextafter(Face, Sign > 0 ? -HUGE_VALF : HUGE_VALF);
  const float Size = S.Uniform(1.0f, 8.0f);
  Vec Min = ToFloat(Top) - Vec(Size), Max = ToFloat(Top) + Vec(Size);
  // With Sign 1 the query lies above the corner and its near face is Min; with Sign -1 it lies
  // below and the near face is Max. The references let both cases share the assignments below.
  float& Near = Sign > 0 ? (Axis == 0 ? Min.x : (Axis == 1 ? Min.y : Min.z))
                         : (Axis == 0 ? Max.x : (Axis == 1 ? Max.y : Max.z));
  float& Far = Sign > 0 ? (Axis == 0 ? Max.x : (Axis == 1 ? Max.y : Max.z))
                        : (Axis == 0 ? Min.x : (Axis == 1 ? Min.y : Min.z));
  Near = Face;
  // Face 100 with Size 3 and Sign 1 spans 100 to 106; Face -100 with Sign -1 spans -106 to -100,
  // so Min stays below Max either way.
  Far = Face + static_cast<float>(Sign) * 2.0f * Size;
  const vkr_COracleBox Q = vkr_COracleBox::FromAabb(Min, Max);
  return MakeCollect(vkr_CEngJobsAabbJob(Min, Max),
                     [Q](const vkr_COracleBox& B) { return vkr_OracleOverlap(Q, B); });
}

// Covers the three ways a ray can end: at a segment's end, at a maximum distance, or not at all.
vkr_CEngJobsRay RandomRay(Scene& S) {
  const Vec Origin = S.Point(20.0f);
  switch (S.Pick(3)) {
    case 0:
      return vkr_CEngJobsRay::FromSegment(Origin, S.Point(20.0f));
    case 1:
      return {Origin, S.Direction(), S.Uniform(0.0f, 80.0f)};
    default:
      return {Origin, S.Direction(), HUGE_VALF};
  }
}

vkr_CEngJobsFrustum RandomFrustum(Scene& S) {
  const Vec Forward = S.Direction();
  // The usual up vector is nearly parallel to Forward when Forward lies within about 26 degrees of
  // the y axis, and would then give no stable sideways direction, so x takes its place. Comparing
  // with the length lets Forward have any length.
  const Vec Up =
      std::fabs(Forward.y) > 0.9f * std::sqrt(Forward.x * Forward.x + Forward.y * Forward.y +
                                              Forward.z * Forward.z)
          ? Vec(1.0f, 0.0f, 0.0f)
          : Vec(0.0f, 1.0f, 0.0f);
  // The last two ranges do not overlap, so the last argument is always greater than the one before
  // it.
  return vkr_CEngJobsFrustum::FromPerspective(S.Point(10.0f), Forward, Up, S.Uniform(0.4f, 1.6f),
                                              S.Uniform(0.5f, 2.0f), S.Uniform(0.1f, 3.0f),
                                              S.Uniform(15.0f, 90.0f));
}

// Swept spheres and boxes: times instead of distances.

struct Sweep {
  // What the job is given; the other fields describe the same movement in long double for the
  // exact test.
  vkr_CEngJobsSweep m_Sweep;
  LVec m_From, m_Motion;
  long double m_Radius;                 ///< of a sphere
  std::optional<vkr_COracleBox> m_Box;  ///< the moving box, at its start
};

// Both ends are widened before they are subtracted, so the motion is not rounded to float.
Sweep SphereSweep(const Vec& From, const Vec& To, float Radius) {
  return {vkr_CEngJobsSweep::Sphere(From, To, Radius), vkr_OracleVec(From),
          vkr_OracleVec(To) - vkr_OracleVec(From), Radius, std::nullopt};
}

// The radius of 0 is a filler: SweepTime does not read it once m_Box is set.
Sweep BoxSweep(const Vec& From, const Quat& Rot, const Vec& Ext, const Vec& To) {
  return {vkr_CEngJobsSweep::Box(From, Rot, Ext, To), vkr_OracleVec(From),
          vkr_OracleVec(To) - vkr_OracleVec(From), 0, vkr_COracleBox::FromEntry(From, Rot, Ext)};
}

// Whether m_Box is set decides between a moving box and a moving sphere. An empty result means
// that the box is not met on the way.
std::optional<long double> SweepTime(const Sweep& W, const vkr_COracleBox& Box) {
  if (W.m_Box) return vkr_OracleSweepBox(Box, *W.m_Box, W.m_Motion);
  return vkr_OracleSweepSphere(Box, W.m_From, W.m_Motion, W.m_Radius);
}

// Works as JudgeCast does, with times: the grown box is met no later than the shrunk one, so the
// two times bracket the reported one.
Judgement JudgeSweep(const Sweep& W, const vkr_COracleBox& Box, long double Tol) {
  const auto Shrunk = SweepTime(W, Box.Grown(-Tol));
  const auto Grown = SweepTime(W, Box.Grown(Tol));
  return {Shrunk.has_value(), Grown.has_value(), Grown ? *Grown : kInf, Shrunk ? *Shrunk : kInf};
}

class SweepCase : public QueryCase {
 public:
  explicit SweepCase(const Sweep& W) : m_Sweep(W), m_Job(W.m_Sweep) {}
  vkr_CEngSpaceJob& Job() override { return m_Job; }
  std::unique_ptr<QueryCase> Clone() const override { return std::make_unique<SweepCase>(*this); }
  void Reset() override { m_Job.Reset(); }
  std::vector<Hit> Found() const override {
    std::vector<Hit> Out;
    // The time goes where ray hits put their distance, matching the bounds from JudgeSweep.
    for (const vkr_CEngJobsSweepHit& H : m_Job.GetHits()) Out.push_back({H.m_Entry, H.m_Time});
    return Out;
  }
  Judgement Judge(const vkr_COracleBox& Box, long double Tol) const override {
    return JudgeSweep(m_Sweep, Box, Tol);
  }

 private:
  Sweep m_Sweep;
  vkr_CEngJobsSweepJob m_Job;
};

// Reports at most the first box met, while Judge still rates each box by itself, as in
// ClosestCase.
class SweepFirstCase : public QueryCase {
 public:
  explicit SweepFirstCase(const Sweep& W) : m_Sweep(W), m_Job(W.m_Sweep) {}
  vkr_CEngSpaceJob& Job() override { return m_Job; }
  std::unique_ptr<QueryCase> Clone() const override {
    return std::make_unique<SweepFirstCase>(*this);
  }
  void Reset() override { m_Job.Reset(); }
  std::vector<Hit> Found() const override {
    const vkr_CEngJobsSweepHit H = m_Job.GetHit();
    if (!H.m_Entry) return {};
    return {{H.m_Entry, H.m_Time}};
  }
  Judgement Judge(const vkr_COracleBox& Box, long double Tol) const override {
    return JudgeSweep(m_Sweep, Box, Tol);
  }

 private:
  Sweep m_Sweep;
  vkr_CEngJobsSweepFirstJob m_Job;
};

Sweep RandomSweep(Scene& S) {
  const Vec From = S.Point(20.0f);
  // One path in four is a short one that may shrink to almost no motion, where the start position
  // decides nearly everything.
  const Vec To = S.Pick(4) ? S.Point(20.0f) : From + S.Direction() * S.Uniform(0.0f, 5.0f);
  if (S.Pick(2)) return SphereSweep(From, To, S.Uniform(0.0f, 5.0f));
  return BoxSweep(From, S.Rotation(), S.Extent(4.0f), To);
}

// Expects a vector along a single world axis, as WorldAxis makes it; the sign does not matter.
int AxisIndex(const LVec& WorldAxis) { return WorldAxis.x != 0 ? 0 : (WorldAxis.y != 0 ? 1 : 2); }

// Returns a reference so that GrazingSweep can change one component in place.
float& CompRef(Vec& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// A sphere or an axis-aligned box passing over a box's extreme along a world
// axis, reaching into it by a third of a float step. The path runs along
// another world axis, so its height is exact.
Sweep GrazingSweep(Scene& S) {
  const auto [Box, Up, Top, Reach] = PickExtreme(S);
  const long double Depth = FloatStep(vkr_OracleDot(Top, Up)) / 3;
  Vec Centre = ToFloat(Top + Up * static_cast<long double>(S.Uniform(2.0f, 6.0f)));
  const long double Height = vkr_OracleDot(vkr_OracleVec(Centre), Up);
  // The distance from the path down to a level Depth below the extreme, measured along Up. With
  // the extreme at 100, the path at 103 and Depth 0.0000025, Down is 3.0000025. It serves as the
  // sphere's radius or as the box's extent along Up.
  const float Down = static_cast<float>(Height - (vkr_OracleDot(Top, Up) - Depth));
  // Picks one of the two axes other than Up's: for index 1 the result is 2 or 0.
  const int Along = (AxisIndex(Up) + 1 + S.Pick(2)) % 3;
  Vec From = Centre, To = Centre;
  const float Length = S.Uniform(5.0f, 20.0f);
  // Only the component along the path changes, so the height stays as it was when Down was
  // computed, and the middle of the path lies over the extreme.
  CompRef(From, Along) -= Length;
  CompRef(To, Along) += Length;
  if (S.Pick(2)) return SphereSweep(From, To, Down);
  Vec Ext(S.Uniform(0.5f, 3.0f), S.Uniform(0.5f, 3.0f), S.Uniform(0.5f, 3.0f));
  // The moving box is not rotated, so its face towards the extreme stays square to Up and reaches
  // exactly as deep as the sphere would.
  CompRef(Ext, AxisIndex(Up)) = Down;
  return BoxSweep(From, Quat(0.0f, 0.0f, 0.0f, 1.0f), Ext, To);
}

// The nearest entries: distances to the shrunk and grown boxes bound the
// reported ones, and only entries within the maximum distance qualify.
class NearestCase : public QueryCase {
 public:
  NearestCase(const Vec& Point, std::size_t Count, float MaxDist)
      : m_Point(vkr_OracleVec(Point)),
        m_Count(Count),
        m_MaxDist(MaxDist),
        m_Job(Point, Count, MaxDist) {}
  vkr_CEngSpaceJob& Job() override { return m_Job; }
  std::unique_ptr<QueryCase> Clone() const override { return std::make_unique<NearestCase>(*this); }
  void Reset() override { m_Job.Reset(); }
  std::vector<Hit> Found() const override {
    std::vector<Hit> Out;
    for (const vkr_CEngJobsNearHit& H : m_Job.GetHits()) Out.push_back({H.m_Entry, H.m_Dist});
    return Out;
  }
  Judgement Judge(const vkr_COracleBox& Box, long double Tol) const override {
    // Shrinking a box can only move it away from the point and growing it can only bring it
    // closer, so these are the upper and lower bounds of the true distance.
    const long double Far = vkr_OracleDistance(Box.Grown(-Tol), m_Point);
    const long double Near = vkr_OracleDistance(Box.Grown(Tol), m_Point);
    return {Far <= m_MaxDist, Near <= m_MaxDist, Near, Far};
  }
  // Judge sees one box at a time and cannot know whether nearer ones already fill the result, so
  // the limit is passed on here.
  std::size_t Count() const override { return m_Count; }

 private:
  LVec m_Point;
  std::size_t m_Count;
  long double m_MaxDist;
  vkr_CEngJobsNearestJob m_Job;
};

std::unique_ptr<QueryCase> RandomNearest(Scene& S) {
  const std::size_t Counts[] = {1, 2, 8, 64};
  // Half of the queries have no maximum distance, so there the count alone limits the result.
  const float MaxDist = S.Pick(2) ? HUGE_VALF : S.Uniform(0.0f, 15.0f);
  return std::make_unique<NearestCase>(S.Point(10.0f), Counts[S.Pick(4)], MaxDist);
}

// A maximum distance that reaches into a box by a third of a float step.
std::unique_ptr<QueryCase> GrazingNearest(Scene& S) {
  const auto [Box, Up, Top, Reach] = PickExtreme(S);
  const Vec Point = ToFloat(Top + Up * static_cast<long double>(S.Uniform(2.0f, 10.0f)));
  // Measured from the rounded point, as in GrazingSphere, so the reach into the box does not
  // suffer from that rounding.
  const float MaxDist = static_cast<float>(vkr_OracleDistance(*Box, vkr_OracleVec(Point)) +
                                           FloatStep(vkr_OracleDot(Top, Up)) / 3);
  // With 1000 the maximum distance is what mostly decides; with 3 nearer entries can also push the
  // grazed box out.
  return std::make_unique<NearestCase>(Point, S.Pick(2) ? 1000 : 3, MaxDist);
}

}  // namespace

// Each row holds a name, the way its results are compared and a function that makes a case from
// the scene. The pair rows have no such function, so the mode must be looked at before calling it.
const Kind kKinds[] = {
    {"Point", Mode::kEach,
     [](Scene& S) {
       // Half of the points are centres of boxes in the scene, so that hits are common and not
       // left to chance.
       const Vec P = S.Pick(2) ? S.Point(5.0f) : ToFloat(S.SizedItem().m_Box.m_Cen);
       const LVec L = vkr_OracleVec(P);
       return MakeCollect(vkr_CEngJobsPointJob(P),
                          [L](const vkr_COracleBox& B) { return vkr_OracleContains(B, L); });
     }},
    {"Aabb", Mode::kEach,
     [](Scene& S) {
       // The absolute value keeps C - H from lying above C + H on an axis.
       const Vec C = S.Point(10.0f), H = CompAbs(S.Extent(12.0f));
       const vkr_COracleBox Q = vkr_COracleBox::FromAabb(C - H, C + H);
       return MakeCollect(vkr_CEngJobsAabbJob(C - H, C + H),
                          [Q](const vkr_COracleBox& B) { return vkr_OracleOverlap(Q, B); });
     }},
    {"Sphere", Mode::kEach,
     [](Scene& S) {
       const Vec C = S.Point(10.0f);
       const float R = S.Uniform(0.0f, 12.0f);
       const LVec L = vkr_OracleVec(C);
       return MakeCollect(vkr_CEngJobsSphereJob(C, R), [L, R](const vkr_COracleBox& B) {
         return vkr_OracleDistance(B, L) <= R;
       });
     }},
    {"SphereGrazing", Mode::kEach, GrazingSphere},
    {"Box", Mode::kEach,
     [](Scene& S) {
       const Vec Pos = S.Point(10.0f), Ext = S.Extent(10.0f);
       const Quat Rot = S.Rotation();
       const vkr_COracleBox Q = vkr_COracleBox::FromEntry(Pos, Rot, Ext);
       return MakeCollect(vkr_CEngJobsBoxJob(Pos, Rot, Ext),
                          [Q](const vkr_COracleBox& B) { return vkr_OracleOverlap(Q, B); });
     }},
    {"Ray", Mode::kEach,
     [](Scene& S) -> std::unique_ptr<QueryCase> {
       // The return type is spelled out because the lambda would otherwise return a pointer to
       // RayCase, not to QueryCase.
       return std::make_unique<RayCase>(RandomRay(S));
     }},
    {"RayGrazing", Mode::kEach,
     [](Scene& S) -> std::unique_ptr<QueryCase> {
       return std::make_unique<RayCase>(GrazingRay(S));
     }},
    {"RayClosest", Mode::kNearest,
     [](Scene& S) -> std::unique_ptr<QueryCase> {
       return std::make_unique<ClosestCase>(RandomRay(S));
     }},
    {"RayClosestGrazing", Mode::kNearest,
     [](Scene& S) -> std::unique_ptr<QueryCase> {
       return std::make_unique<ClosestCase>(GrazingRay(S));
     }},
    {"Frustum", Mode::kEach,
     [](Scene& S) {
       const vkr_CEngJobsFrustum F = RandomFrustum(S);
       // A box counts as hit unless the culling test rejects it.
       return MakeCollect(vkr_CEngJobsFrustumJob(F),
                          [F](const vkr_COracleBox& B) { return !vkr_OracleCulled(B, F); });
     }},
    {"Pairs", Mode::kPairs, nullptr},
    {"Sweep", Mode::kEach,
     [](Scene& S) -> std::unique_ptr<QueryCase> {
       return std::make_unique<SweepCase>(RandomSweep(S));
     }},
    {"SweepGrazing", Mode::kEach,
     [](Scene& S) -> std::unique_ptr<QueryCase> {
       return std::make_unique<SweepCase>(GrazingSweep(S));
     }},
    {"SweepFirst", Mode::kNearest,
     [](Scene& S) -> std::unique_ptr<QueryCase> {
       return std::make_unique<SweepFirstCase>(RandomSweep(S));
     }},
    {"SweepFirstGrazing", Mode::kNearest,
     [](Scene& S) -> std::unique_ptr<QueryCase> {
       return std::make_unique<SweepFirstCase>(GrazingSweep(S));
     }},
    {"Nearest", Mode::kEach, RandomNearest},
    {"NearestGrazing", Mode::kEach, GrazingNearest},
    {"PairsBetween", Mode::kPairsBetween, nullptr},
    {"MovedPairs", Mode::kMovedPairs, nullptr},
    {"AabbGrazing", Mode::kEach, GrazingAabb},
};

// Taken from the table, so a new row needs no change here.
const std::size_t kKindCount = std::size(kKinds);
