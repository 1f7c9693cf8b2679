// Every ready-made job against brute force on random scenes: oriented boxes
// with unit, non-unit and zero quaternions and negative half extents, some
// moved and some taken out, near the origin and at coordinates of 1e5 to
// 1e7. An entry must be found when the query hits its box shrunk by a small
// tolerance and may be found only when it hits the box grown by it; the
// tolerance (1e-9 of the coordinates) is far below a float's step, so a job
// that lost boxes to the rounding of the tree's bounds would fail. Some
// queries are built to graze a box by a fraction of a float step for
// exactly that. A fired assertion (the walk's consistency check) fails the
// test. Every query kind also has a reuse row: the job is run, the entries
// it found are moved, taken out or destroyed, and the job is reset and run
// again, which must agree with a new job and with brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "oracle.h"
#include "velkor/eng_jobs.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_view.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr int kEntryCount = 300;
constexpr int kQueriesPerScene = 40;
constexpr float kSpread = 40.0f;  // entries lie within this of the scene centre

// ---------------------------------------------------------------------------
// Scenes.

struct Regime {
  const char* m_Name;
  Vec m_Centre;
};

const Regime kRegimes[] = {
    {"Origin", Vec(0.0f)},
    {"At1e5", Vec(1e5f, -1e5f, 3e4f)},
    {"At1e6", Vec(-1e6f, 2e6f, 1e6f)},
    {"At1e7", Vec(1e7f, -1e7f, 1.5e7f)},
};

struct Item {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;
  bool m_Inserted = false;
  vkr_COracleBox m_Box;
};

class Scene {
 public:
  Scene(const Regime& R, unsigned Seed)
      : m_Centre(R.m_Centre), m_Rng(Seed), m_Space(vkr_EngMiscSpaceCreate()) {
    m_Tol = 1e-9L * std::max(1.0L, GetMaxAbsComp(vkr_OracleVec(m_Centre)) + kSpread);
    m_Items.resize(kEntryCount);
    for (Item& It : m_Items) {
      It.m_Entry = m_Space->CreateEntry();
      Place(It);
    }
    for (Item& It : m_Items) {
      const int Roll = Pick(20);
      if (Roll < 6) {
        Place(It);  // moved
      } else if (Roll < 8) {
        It.m_Entry->Extract();
        It.m_Inserted = false;
      } else if (Roll < 9) {
        It.m_Entry->Appoint(Point(0.0f), Quat(0.0f, 0.0f, 0.0f, NAN), Vec(1.0f));
        It.m_Inserted = false;
      }
    }
  }

  float Uniform(float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(m_Rng); }
  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(m_Rng); }

  Vec Point(float Margin) {
    const float S = kSpread + Margin;
    return Vec(m_Centre.x + Uniform(-S, S), m_Centre.y + Uniform(-S, S),
               m_Centre.z + Uniform(-S, S));
  }
  Vec Direction() {
    for (;;) {
      const Vec D(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
      if (D.x * D.x + D.y * D.y + D.z * D.z > 0.01f) return D;
    }
  }
  Quat Rotation() {
    switch (Pick(6)) {
      case 0:
        return Quat(0.0f);  // the point Pos
      case 1:
        return Quat(0.0f, 0.7071068f, 0.0f, 0.7071068f);  // a quarter turn, near unit
      case 2:
        return Quat(0.0f, 0.0f, 0.0f, Uniform(0.5f, 1.5f));  // axis-aligned, scaled
      default: {
        const float Scale = Pick(2) ? 1.0f : Uniform(0.6f, 1.4f);
        for (;;) {
          const Quat q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
          const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
          if (n > 0.1f)
            return Quat(q.x / n * Scale, q.y / n * Scale, q.z / n * Scale, q.w / n * Scale);
        }
      }
    }
  }
  Vec Extent(float Max) {
    auto One = [&] {
      if (Pick(8) == 0) return 0.0f;
      return Pick(4) == 0 ? -Uniform(0.0f, Max) : Uniform(0.0f, Max);
    };
    return Vec(One(), One(), One());
  }
  /// An inserted entry whose box has some size.
  const Item& SizedItem() {
    for (;;) {
      const Item& It = m_Items[Pick(kEntryCount)];
      if (It.m_Inserted && GetMaxComp(It.m_Box.m_Half) > 0.2L) return It;
    }
  }

  /// Moves, takes out or destroys each entry of Hit (the entries a job found)
  /// and about a tenth of the others.
  void Disturb(const std::set<const vkr_CEngSpaceEntry*>& Hit) {
    for (Item& It : m_Items) {
      if (!It.m_Entry || (!Hit.count(It.m_Entry.Get()) && Pick(10) != 0)) continue;
      switch (Pick(3)) {
        case 0:
          Place(It);
          break;
        case 1:
          It.m_Entry->Extract();
          It.m_Inserted = false;
          break;
        default:
          It.m_Entry = nullptr;
          It.m_Inserted = false;
      }
    }
  }

  Vec m_Centre;
  long double m_Tol;
  std::mt19937 m_Rng;
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<Item> m_Items;

 private:
  void Place(Item& It) {
    const Vec Pos = Point(0.0f);
    const Quat Rot = Rotation();
    const Vec Ext = Extent(4.0f);
    It.m_Entry->Appoint(Pos, Rot, Ext);
    It.m_Inserted = true;
    It.m_Box = vkr_COracleBox::FromEntry(Pos, Rot, Ext);
  }
};

// ---------------------------------------------------------------------------
// Query cases: a job and what brute force says about each box.

struct Hit {
  const vkr_CEngSpaceEntry* m_Entry;
  float m_Dist;  ///< NaN for jobs without distances
};

struct Judgement {
  bool m_Must;                   ///< the query hits the box shrunk by the tolerance
  bool m_May;                    ///< the query hits the box grown by it
  long double m_DistLo = -kInf;  ///< entry distance into the grown box
  long double m_DistHi = kInf;   ///< entry distance into the shrunk box
};

class QueryCase {
 public:
  virtual ~QueryCase() = default;
  virtual vkr_CEngSpaceJob& Job() = 0;
  /// A copy, to run the same query another way.
  virtual std::unique_ptr<QueryCase> Clone() const = 0;
  virtual std::vector<Hit> Found() const = 0;
  /// Makes the job as new, to run it again.
  virtual void Reset() = 0;
  virtual Judgement Judge(const vkr_COracleBox& Box, long double Tol) const = 0;
  /// How many entries the job keeps at most (the nearest ones).
  virtual std::size_t Count() const { return std::numeric_limits<std::size_t>::max(); }
};

using BoxPredicate = std::function<bool(const vkr_COracleBox&)>;

template <class TJob>
class CollectCase : public QueryCase {
 public:
  CollectCase(TJob Job, BoxPredicate Hits) : m_Job(std::move(Job)), m_Hits(std::move(Hits)) {}
  vkr_CEngSpaceJob& Job() override { return m_Job; }
  std::unique_ptr<QueryCase> Clone() const override { return std::make_unique<CollectCase>(*this); }
  void Reset() override { m_Job.Reset(); }
  std::vector<Hit> Found() const override {
    std::vector<Hit> Out;
    for (const vkr_CEngSpaceEntry* E : m_Job.GetFound()) Out.push_back({E, NAN});
    return Out;
  }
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

Judgement JudgeCast(const vkr_CEngJobsRay& Ray, const vkr_COracleBox& Box, long double Tol) {
  // A segment runs to its end itself.
  const LVec O = vkr_OracleVec(Ray.m_Origin);
  const LVec D = Ray.m_IsSegment ? vkr_OracleVec(Ray.m_To) - O : vkr_OracleVec(Ray.m_Dir);
  const long double Len = std::sqrt(vkr_OracleDot(D, D));
  const LVec Dir = Len > 0 ? D * (1.0L / Len) : LVec(0);
  const long double MaxDist =
      Ray.m_IsSegment ? std::min<long double>(Ray.m_MaxDist, Len) : Ray.m_MaxDist;
  const auto Shrunk = vkr_OracleCast(Box.Grown(-Tol), O, Dir, MaxDist);
  const auto Grown = vkr_OracleCast(Box.Grown(Tol), O, Dir, MaxDist);
  return {Shrunk.has_value(), Grown.has_value(), Grown ? *Grown : kInf, Shrunk ? *Shrunk : kInf};
}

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

class ClosestCase : public QueryCase {
 public:
  explicit ClosestCase(const vkr_CEngJobsRay& Ray) : m_Ray(Ray), m_Job(Ray) {}
  vkr_CEngSpaceJob& Job() override { return m_Job; }
  std::unique_ptr<QueryCase> Clone() const override { return std::make_unique<ClosestCase>(*this); }
  void Reset() override { m_Job.Reset(); }
  std::vector<Hit> Found() const override {
    const vkr_CEngJobsRayHit H = m_Job.GetHit();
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

Extreme PickExtreme(Scene& S) {
  for (;;) {
    const vkr_COracleBox& Box = S.SizedItem().m_Box;
    const LVec Up = WorldAxis(S.Pick(3), S.Pick(2) ? 1 : -1);
    const LVec Top = Box.Support(Up);
    const long double Reach = vkr_OracleDot(Top - Box.m_Cen, Up);
    if (Reach > 0.1L) return {&Box, Up, Top, Reach};
  }
}

vkr_CEngJobsRay GrazingRay(Scene& S) {
  const auto [Box, Up, Top, Reach] = PickExtreme(S);
  const long double Depth = FloatStep(vkr_OracleDot(Top, Up)) / 3;
  // A point inside, Depth below the top corner, on its way to the centre.
  const LVec Inside = Top + (Box->m_Cen - Top) * (Depth / Reach);
  LVec Across = vkr_OracleVec(S.Direction());
  Across = Across - Up * vkr_OracleDot(Across, Up);
  Across = Across * (1.0L / std::sqrt(vkr_OracleDot(Across, Across)));
  // Far off, so that rounding the origin to float barely tilts the ray.
  const Vec Origin = ToFloat(Inside - Across * 1000.0L);
  return {Origin, ToFloat(Inside - vkr_OracleVec(Origin)), HUGE_VALF};
}

std::unique_ptr<QueryCase> GrazingSphere(Scene& S) {
  const auto [Box, Up, Top, Reach] = PickExtreme(S);
  const Vec Centre = ToFloat(Top + Up * static_cast<long double>(S.Uniform(2.0f, 10.0f)));
  const LVec C = vkr_OracleVec(Centre);
  const float Radius =
      static_cast<float>(vkr_OracleDistance(*Box, C) + FloatStep(vkr_OracleDot(Top, Up)) / 3);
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
  const Quat Rot(S.Uniform(-1, 1), S.Uniform(-1, 1), S.Uniform(-1, 1), S.Uniform(0.5f, 1));
  Large.m_Entry = S.m_Space->CreateEntry();
  Large.m_Entry->Appoint(Pos, Rot, Ext);
  Large.m_Inserted = true;
  Large.m_Box = vkr_COracleBox::FromEntry(Pos, Rot, Ext);
  const int Axis = S.Pick(3);
  const long double Sign = S.Pick(2) ? 1 : -1;
  const LVec Top = Large.m_Box.Support(WorldAxis(Axis, Sign));
  S.m_Items.push_back(std::move(Large));

  const long double Corner = Axis == 0 ? Top.x : (Axis == 1 ? Top.y : Top.z);
  float Face = static_cast<float>(Corner);
  if (Sign * (Face - Corner) >= 0) Face = std::nextafter(Face, Sign > 0 ? -HUGE_VALF : HUGE_VALF);
  const float Size = S.Uniform(1.0f, 8.0f);
  Vec Min = ToFloat(Top) - Vec(Size), Max = ToFloat(Top) + Vec(Size);
  float& Near = Sign > 0 ? (Axis == 0 ? Min.x : (Axis == 1 ? Min.y : Min.z))
                         : (Axis == 0 ? Max.x : (Axis == 1 ? Max.y : Max.z));
  float& Far = Sign > 0 ? (Axis == 0 ? Max.x : (Axis == 1 ? Max.y : Max.z))
                        : (Axis == 0 ? Min.x : (Axis == 1 ? Min.y : Min.z));
  Near = Face;
  Far = Face + static_cast<float>(Sign) * 2.0f * Size;
  const vkr_COracleBox Q = vkr_COracleBox::FromAabb(Min, Max);
  return MakeCollect(vkr_CEngJobsAabbJob(Min, Max),
                     [Q](const vkr_COracleBox& B) { return vkr_OracleOverlap(Q, B); });
}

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
  const Vec Up =
      std::fabs(Forward.y) > 0.9f * std::sqrt(Forward.x * Forward.x + Forward.y * Forward.y +
                                              Forward.z * Forward.z)
          ? Vec(1.0f, 0.0f, 0.0f)
          : Vec(0.0f, 1.0f, 0.0f);
  return vkr_CEngJobsFrustum::FromPerspective(S.Point(10.0f), Forward, Up, S.Uniform(0.4f, 1.6f),
                                              S.Uniform(0.5f, 2.0f), S.Uniform(0.1f, 3.0f),
                                              S.Uniform(15.0f, 90.0f));
}

// Swept spheres and boxes: times instead of distances.

struct Sweep {
  vkr_CEngJobsSweep m_Sweep;
  LVec m_From, m_Motion;
  long double m_Radius;                 ///< of a sphere
  std::optional<vkr_COracleBox> m_Box;  ///< the moving box, at its start
};

Sweep SphereSweep(const Vec& From, const Vec& To, float Radius) {
  return {vkr_CEngJobsSweep::Sphere(From, To, Radius), vkr_OracleVec(From),
          vkr_OracleVec(To) - vkr_OracleVec(From), Radius, std::nullopt};
}

Sweep BoxSweep(const Vec& From, const Quat& Rot, const Vec& Ext, const Vec& To) {
  return {vkr_CEngJobsSweep::Box(From, Rot, Ext, To), vkr_OracleVec(From),
          vkr_OracleVec(To) - vkr_OracleVec(From), 0, vkr_COracleBox::FromEntry(From, Rot, Ext)};
}

std::optional<long double> SweepTime(const Sweep& W, const vkr_COracleBox& Box) {
  if (W.m_Box) return vkr_OracleSweepBox(Box, *W.m_Box, W.m_Motion);
  return vkr_OracleSweepSphere(Box, W.m_From, W.m_Motion, W.m_Radius);
}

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
  const Vec To = S.Pick(4) ? S.Point(20.0f) : From + S.Direction() * S.Uniform(0.0f, 5.0f);
  if (S.Pick(2)) return SphereSweep(From, To, S.Uniform(0.0f, 5.0f));
  return BoxSweep(From, S.Rotation(), S.Extent(4.0f), To);
}

int AxisIndex(const LVec& WorldAxis) { return WorldAxis.x != 0 ? 0 : (WorldAxis.y != 0 ? 1 : 2); }

float& CompRef(Vec& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// A sphere or an axis-aligned box passing over a box's extreme along a world
// axis, reaching into it by a third of a float step. The path runs along
// another world axis, so its height is exact.
Sweep GrazingSweep(Scene& S) {
  const auto [Box, Up, Top, Reach] = PickExtreme(S);
  const long double Depth = FloatStep(vkr_OracleDot(Top, Up)) / 3;
  Vec Centre = ToFloat(Top + Up * static_cast<long double>(S.Uniform(2.0f, 6.0f)));
  const long double Height = vkr_OracleDot(vkr_OracleVec(Centre), Up);
  const float Down = static_cast<float>(Height - (vkr_OracleDot(Top, Up) - Depth));
  const int Along = (AxisIndex(Up) + 1 + S.Pick(2)) % 3;
  Vec From = Centre, To = Centre;
  const float Length = S.Uniform(5.0f, 20.0f);
  CompRef(From, Along) -= Length;
  CompRef(To, Along) += Length;
  if (S.Pick(2)) return SphereSweep(From, To, Down);
  Vec Ext(S.Uniform(0.5f, 3.0f), S.Uniform(0.5f, 3.0f), S.Uniform(0.5f, 3.0f));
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
    const long double Far = vkr_OracleDistance(Box.Grown(-Tol), m_Point);
    const long double Near = vkr_OracleDistance(Box.Grown(Tol), m_Point);
    return {Far <= m_MaxDist, Near <= m_MaxDist, Near, Far};
  }
  std::size_t Count() const override { return m_Count; }

 private:
  LVec m_Point;
  std::size_t m_Count;
  long double m_MaxDist;
  vkr_CEngJobsNearestJob m_Job;
};

std::unique_ptr<QueryCase> RandomNearest(Scene& S) {
  const std::size_t Counts[] = {1, 2, 8, 64};
  const float MaxDist = S.Pick(2) ? HUGE_VALF : S.Uniform(0.0f, 15.0f);
  return std::make_unique<NearestCase>(S.Point(10.0f), Counts[S.Pick(4)], MaxDist);
}

// A maximum distance that reaches into a box by a third of a float step.
std::unique_ptr<QueryCase> GrazingNearest(Scene& S) {
  const auto [Box, Up, Top, Reach] = PickExtreme(S);
  const Vec Point = ToFloat(Top + Up * static_cast<long double>(S.Uniform(2.0f, 10.0f)));
  const float MaxDist = static_cast<float>(vkr_OracleDistance(*Box, vkr_OracleVec(Point)) +
                                           FloatStep(vkr_OracleDot(Top, Up)) / 3);
  return std::make_unique<NearestCase>(Point, S.Pick(2) ? 1000 : 3, MaxDist);
}

// ---------------------------------------------------------------------------
// The table of query kinds.

enum class Mode {
  kEach,          ///< the job delivers every entry it wants
  kNearest,       ///< the job delivers the nearest entry it wants
  kPairs,         ///< vkr_EngJobsFindPairs over the whole space
  kPairsBetween,  ///< vkr_EngJobsFindPairsBetween over two spaces
  kMovedPairs,    ///< vkr_EngJobsFindMovedPairs for some of the entries, inserted or not
};

struct Kind {
  const char* m_Name;
  Mode m_Mode;
  std::function<std::unique_ptr<QueryCase>(Scene&)> m_Make;
};

const Kind kKinds[] = {
    {"Point", Mode::kEach,
     [](Scene& S) {
       const Vec P = S.Pick(2) ? S.Point(5.0f) : ToFloat(S.SizedItem().m_Box.m_Cen);
       const LVec L = vkr_OracleVec(P);
       return MakeCollect(vkr_CEngJobsPointJob(P),
                          [L](const vkr_COracleBox& B) { return vkr_OracleContains(B, L); });
     }},
    {"Aabb", Mode::kEach,
     [](Scene& S) {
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

// ---------------------------------------------------------------------------
// The differential test.

class JobsDifferentialTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  const Kind& GetKind() const { return kKinds[std::get<0>(GetParam())]; }
  const Regime& GetRegime() const { return kRegimes[std::get<1>(GetParam())]; }

  void CheckQuery(const Scene& S, QueryCase& Q, Mode M);
  /// Checks the pairs of every entry, or only those with an entry in Moved.
  void CheckPairs(Scene& S, bool OnlyMoved);
  void CheckPairsBetween(const Scene& A, const Scene& B);

  /// Adds a failure, up to a few per test, so one fault does not flood the log.
  void Mismatch(const std::string& What) {
    if (++m_Mismatches <= 5) ADD_FAILURE() << What;
  }

  int m_Mismatches = 0;
};

// The order of pairs: boxes as given to Appoint, component by component,
// identical boxes by address.
bool IsBoxOrderBefore(const vkr_CEngSpaceEntry* a, const vkr_CEngSpaceEntry* b) {
  Vec PosA, ExtA, PosB, ExtB;
  Quat RotA, RotB;
  a->GetBox(PosA, RotA, ExtA);
  b->GetBox(PosB, RotB, ExtB);
  const float KeyA[10] = {PosA.x, PosA.y, PosA.z, RotA.x, RotA.y,
                          RotA.z, RotA.w, ExtA.x, ExtA.y, ExtA.z};
  const float KeyB[10] = {PosB.x, PosB.y, PosB.z, RotB.x, RotB.y,
                          RotB.z, RotB.w, ExtB.x, ExtB.y, ExtB.z};
  for (int i = 0; i < 10; ++i) {
    if (KeyA[i] != KeyB[i]) return KeyA[i] < KeyB[i];
  }
  return std::less<const void*>()(a, b);
}

// Distances come back as float: allow their rounding on top of the tolerance.
long double DistSlack(long double Dist, long double Tol) {
  return Tol + (std::isfinite(Dist) ? std::fabs(Dist) * 0x1p-23L : 0);
}

// The same entries in the same order, with the same distances.
bool SameHits(const std::vector<Hit>& a, const std::vector<Hit>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Hit& x, const Hit& y) {
    return x.m_Entry == y.m_Entry &&
           (x.m_Dist == y.m_Dist || (std::isnan(x.m_Dist) && std::isnan(y.m_Dist)));
  });
}

void JobsDifferentialTest::CheckQuery(const Scene& S, QueryCase& Q, Mode M) {
  const std::unique_ptr<QueryCase> Pruned = Q.Clone(), Ran = Q.Clone(), Viewed = Q.Clone();
  S.m_Space->Enum(&Q.Job());
  std::unordered_map<const vkr_CEngSpaceEntry*, float> Found;
  const std::vector<Hit> Hits = Q.Found();
  // The pruning walk and Run (for the ready-made queries the space's own
  // walk of their reach) find exactly what Enum found.
  S.m_Space->EnumPruned(&Pruned->Job());
  if (!SameHits(Pruned->Found(), Hits)) Mismatch("the pruning walk found otherwise");
  if (auto* Job = dynamic_cast<vkr_CEngJobsQueryJob*>(&Ran->Job())) Job->Run(*S.m_Space);
  if (auto* Job = dynamic_cast<vkr_CEngJobsNearestJob*>(&Ran->Job())) Job->Run(*S.m_Space);
  if (!SameHits(Ran->Found(), Hits)) Mismatch("Run found otherwise");
  // Run over a view of the space takes the view's copy of the same walk.
  vkr_CEngMiscSpaceView View;
  if (!View.Build(*static_cast<vkr_CEngMiscSpace*>(S.m_Space.Get()))) Mismatch("no view built");
  bool Current = true;
  if (auto* Job = dynamic_cast<vkr_CEngJobsQueryJob*>(&Viewed->Job())) Current = Job->Run(View);
  if (auto* Job = dynamic_cast<vkr_CEngJobsNearestJob*>(&Viewed->Job())) Current = Job->Run(View);
  if (!Current || !SameHits(Viewed->Found(), Hits)) Mismatch("Run over a view found otherwise");
  for (const Hit& H : Hits) {
    if (!Found.emplace(H.m_Entry, H.m_Dist).second) Mismatch("an entry was delivered twice");
  }
  // A job that keeps only the nearest few returns them in order; once full,
  // it may leave out what lies beyond the farthest it kept.
  const bool Limited = Q.Count() != std::numeric_limits<std::size_t>::max();
  const bool Full = Hits.size() >= Q.Count();
  if (Hits.size() > Q.Count()) Mismatch("more entries than asked for");
  for (std::size_t h = 1; Limited && h < Hits.size(); ++h) {
    if (Hits[h].m_Dist < Hits[h - 1].m_Dist) Mismatch("nearest entries out of order");
  }
  const long double Farthest = Hits.empty() ? kInf : Hits.back().m_Dist;
  long double NearestHi = kInf, NearestLo = kInf;
  bool AnyMust = false;
  for (std::size_t i = 0; i < S.m_Items.size(); ++i) {
    const Item& It = S.m_Items[i];
    const auto F = Found.find(It.m_Entry.Get());
    const bool IsFound = F != Found.end();
    if (!It.m_Inserted) {
      if (IsFound) Mismatch("entry " + std::to_string(i) + " is not in the space but was found");
      continue;
    }
    const Judgement J = Q.Judge(It.m_Box, S.m_Tol);
    if (J.m_May) NearestLo = std::min(NearestLo, J.m_DistLo);
    if (J.m_Must) {
      AnyMust = true;
      NearestHi = std::min(NearestHi, J.m_DistHi);
    }
    if (IsFound && !J.m_May) Mismatch("entry " + std::to_string(i) + " was found but is missed");
    const bool Beyond = Full && J.m_DistHi + DistSlack(J.m_DistHi, S.m_Tol) >= Farthest;
    if (M == Mode::kEach && J.m_Must && !IsFound && !Beyond) {
      Mismatch("entry " + std::to_string(i) + " is hit but was not found");
    }
    if (IsFound && !std::isnan(F->second)) {
      const long double d = F->second;
      if (d < J.m_DistLo - DistSlack(J.m_DistLo, S.m_Tol) ||
          (J.m_Must && d > J.m_DistHi + DistSlack(J.m_DistHi, S.m_Tol))) {
        std::ostringstream Msg;
        Msg << "entry " << i << " found at distance " << d << ", expected within [" << J.m_DistLo
            << ", " << J.m_DistHi << "]";
        Mismatch(Msg.str());
      }
    }
  }
  if (M == Mode::kNearest) {
    if (AnyMust && Found.empty()) Mismatch("the ray hits a box but the closest job found none");
    for (const auto& [Entry, Dist] : Found) {
      if (Dist < NearestLo - DistSlack(NearestLo, S.m_Tol) ||
          Dist > NearestHi + DistSlack(NearestHi, S.m_Tol)) {
        std::ostringstream Msg;
        Msg << "closest hit at " << Dist << ", nearest box entered within [" << NearestLo << ", "
            << NearestHi << "]";
        Mismatch(Msg.str());
      }
    }
  }
}

void JobsDifferentialTest::CheckPairs(Scene& S, bool OnlyMoved) {
  std::vector<vkr_CEngJobsPair> Pairs;
  std::set<const void*> MovedSet;
  if (OnlyMoved) {
    // An entry at the world origin, where entries taken out keep their zero
    // box: a helper that queried with those boxes would pair them with it.
    Item AtOrigin;
    AtOrigin.m_Entry = S.m_Space->CreateEntry();
    AtOrigin.m_Entry->Appoint(Vec(0.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
    AtOrigin.m_Inserted = true;
    AtOrigin.m_Box = vkr_COracleBox::FromEntry(Vec(0.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(1.0f));
    S.m_Items.push_back(std::move(AtOrigin));
    // A quarter of the entries, taken out ones among them, one listed twice.
    std::vector<vkr_CEngSpaceEntry*> Moved;
    for (const Item& It : S.m_Items) {
      if (S.Pick(4) == 0) Moved.push_back(It.m_Entry.Get());
    }
    Moved.push_back(Moved.front());
    MovedSet.insert(Moved.begin(), Moved.end());
    vkr_EngJobsFindMovedPairs(Pairs, *S.m_Space, Moved.data(), Moved.size(), 2);
  } else {
    vkr_EngJobsFindPairs(Pairs, *S.m_Space, 2);
  }
  std::set<std::pair<const void*, const void*>> Found;
  for (const vkr_CEngJobsPair& P : Pairs) {
    if (!IsBoxOrderBefore(P.m_First, P.m_Second)) Mismatch("pair not in the order of boxes");
    if (!Found.emplace(P.m_First, P.m_Second).second) Mismatch("a pair was delivered twice");
  }
  std::vector<const Item*> In;
  for (const Item& It : S.m_Items) {
    if (It.m_Inserted) In.push_back(&It);
  }
  std::sort(In.begin(), In.end(), [](const Item* a, const Item* b) {
    return IsBoxOrderBefore(a->m_Entry.Get(), b->m_Entry.Get());
  });
  std::size_t Expected = 0;
  for (std::size_t i = 0; i < In.size(); ++i) {
    for (std::size_t j = i + 1; j < In.size(); ++j) {
      if (OnlyMoved && !MovedSet.count(In[i]->m_Entry.Get()) &&
          !MovedSet.count(In[j]->m_Entry.Get())) {
        continue;
      }
      const vkr_COracleBox &A = In[i]->m_Box, &B = In[j]->m_Box;
      // Spheres around the grown boxes rule out most pairs cheaply.
      const LVec D = A.m_Cen - B.m_Cen;
      const long double Reach = std::sqrt(vkr_OracleDot(A.m_Half, A.m_Half)) +
                                std::sqrt(vkr_OracleDot(B.m_Half, B.m_Half)) + 4 * S.m_Tol;
      const bool Near = vkr_OracleDot(D, D) <= Reach * Reach;
      const bool May = Near && vkr_OracleOverlap(A.Grown(S.m_Tol), B.Grown(S.m_Tol));
      const bool Must = May && vkr_OracleOverlap(A.Grown(-S.m_Tol), B.Grown(-S.m_Tol));
      const bool IsFound = Found.count({In[i]->m_Entry.Get(), In[j]->m_Entry.Get()}) != 0;
      Expected += IsFound;
      if (Must && !IsFound) Mismatch("overlapping pair not found");
      if (IsFound && !May) Mismatch("separate pair found");
    }
  }
  EXPECT_EQ(Expected, Pairs.size()) << "pairs of entries that are not in the space";
}

void JobsDifferentialTest::CheckPairsBetween(const Scene& A, const Scene& B) {
  std::vector<vkr_CEngJobsPair> Pairs;
  vkr_EngJobsFindPairsBetween(Pairs, *A.m_Space, *B.m_Space, 3);
  std::set<std::pair<const void*, const void*>> Found;
  for (const vkr_CEngJobsPair& P : Pairs) {
    if (!Found.emplace(P.m_First, P.m_Second).second) Mismatch("a pair was delivered twice");
  }
  std::size_t Expected = 0;
  for (const Item& Ia : A.m_Items) {
    for (const Item& Ib : B.m_Items) {
      if (!Ia.m_Inserted || !Ib.m_Inserted) continue;
      const vkr_COracleBox &Ba = Ia.m_Box, &Bb = Ib.m_Box;
      const LVec D = Ba.m_Cen - Bb.m_Cen;
      const long double Reach = std::sqrt(vkr_OracleDot(Ba.m_Half, Ba.m_Half)) +
                                std::sqrt(vkr_OracleDot(Bb.m_Half, Bb.m_Half)) + 4 * A.m_Tol;
      const bool Near = vkr_OracleDot(D, D) <= Reach * Reach;
      const bool May = Near && vkr_OracleOverlap(Ba.Grown(A.m_Tol), Bb.Grown(A.m_Tol));
      const bool Must = May && vkr_OracleOverlap(Ba.Grown(-A.m_Tol), Bb.Grown(-A.m_Tol));
      const bool IsFound = Found.count({Ia.m_Entry.Get(), Ib.m_Entry.Get()}) != 0;
      Expected += IsFound;
      if (Must && !IsFound) Mismatch("overlapping pair not found");
      if (IsFound && !May) Mismatch("separate pair found");
    }
  }
  EXPECT_EQ(Expected, Pairs.size()) << "pairs of entries that are not in the spaces";
}

TEST_P(JobsDifferentialTest, AgreesWithBruteForce) {
  const Kind& K = GetKind();
  const unsigned Base =
      1000u * unsigned(std::get<0>(GetParam())) + 10u * unsigned(std::get<1>(GetParam()));
  for (unsigned SceneIndex = 0; SceneIndex < 2; ++SceneIndex) {
    Scene S(GetRegime(), Base + SceneIndex);
    if (K.m_Mode == Mode::kPairs || K.m_Mode == Mode::kMovedPairs) {
      CheckPairs(S, K.m_Mode == Mode::kMovedPairs);
      continue;
    }
    if (K.m_Mode == Mode::kPairsBetween) {
      CheckPairsBetween(S, Scene(GetRegime(), Base + 500 + SceneIndex));
      continue;
    }
    for (int q = 0; q < kQueriesPerScene; ++q) {
      std::unique_ptr<QueryCase> Q = K.m_Make(S);
      CheckQuery(S, *Q, K.m_Mode);
    }
  }
}

// Reuse: a job run, its entries moved, taken out or destroyed, and the job
// reset and run again must answer as a new job does, and as brute force
// does. Before the reset, its results read after the changes must be those
// read right after the run: reading them touches no entry (a destroyed one
// would show under AddressSanitizer).
class JobsReuseTest : public JobsDifferentialTest {};

std::set<const vkr_CEngSpaceEntry*> EntriesOf(const std::vector<Hit>& Hits) {
  std::set<const vkr_CEngSpaceEntry*> Entries;
  for (const Hit& H : Hits) Entries.insert(H.m_Entry);
  return Entries;
}

TEST_P(JobsReuseTest, RunAgainAfterResetAgreesWithANewJob) {
  const Kind& K = GetKind();
  Scene S(GetRegime(), 1000u * unsigned(std::get<0>(GetParam())) + 7u);
  for (int q = 0; q < kQueriesPerScene / 4; ++q) {
    // The same query twice, from the same random numbers and scene.
    const std::mt19937 Before = S.m_Rng;
    const std::unique_ptr<QueryCase> Used = K.m_Make(S);
    S.m_Rng = Before;
    const std::unique_ptr<QueryCase> Fresh = K.m_Make(S);
    S.m_Space->Enum(&Used->Job());
    const std::vector<Hit> First = Used->Found();
    S.Disturb(EntriesOf(First));
    if (!SameHits(Used->Found(), First)) Mismatch("results changed with the entries after the run");
    Used->Reset();
    CheckQuery(S, *Used, K.m_Mode);
    S.m_Space->Enum(&Fresh->Job());
    if (!SameHits(Used->Found(), Fresh->Found())) Mismatch("a reset job differs from a new one");
  }
}

std::vector<int> QueryKinds() {
  std::vector<int> Kinds;
  for (int k = 0; k < int(std::size(kKinds)); ++k) {
    if (kKinds[k].m_Make) Kinds.push_back(k);
  }
  return Kinds;
}

std::string ParamName(const ::testing::TestParamInfo<std::tuple<int, int>>& Info) {
  return std::string(kKinds[std::get<0>(Info.param)].m_Name) + "_" +
         kRegimes[std::get<1>(Info.param)].m_Name;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, JobsDifferentialTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kKinds))),
                                            ::testing::Range(0, int(std::size(kRegimes)))),
                         ParamName);

INSTANTIATE_TEST_SUITE_P(AllQueries, JobsReuseTest,
                         ::testing::Combine(::testing::ValuesIn(QueryKinds()),
                                            ::testing::Range(0, int(std::size(kRegimes)))),
                         ParamName);

}  // namespace
