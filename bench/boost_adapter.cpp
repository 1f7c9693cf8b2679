/*
 * Keeps boxes with their ids in a Boost R-tree and answers box, segment and nearest queries from
 * it. Insert, Move, Remove and Pack change the tree, while the queries stream matching values
 * through output iterators into a hit list or a visitor callback. The packed variant holds its
 * inserts in a pending list, so Pack must run before the first move, removal or query. Removal
 * looks for an equal value, so callers must pass the very bounds under which an id was stored.
 */
#include "boost_adapter.h"

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <utility>

#include "velkor/eng_jobs/nearest_job.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using Point = bg::model::point<float, 3, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Segment = bg::model::segment<Point>;
using Value = std::pair<Box, std::uint32_t>;

Point ToPoint(const vkr_CBenchVec3& V) { return Point(V.x, V.y, V.z); }

vkr_CBenchVec3 FromPoint(const Point& P) {
  return vkr_CBenchVec3(bg::get<0>(P), bg::get<1>(P), bg::get<2>(P));
}

Value ToValue(std::uint32_t Id, const vkr_CBenchAabb& Aabb) {
  return Value(Box(ToPoint(Aabb.m_Min), ToPoint(Aabb.m_Max)), Id);
}

// The iterator keeps a reference to Hits, which must outlive the query it is passed to.
auto AddTo(vkr_CBenchHits& Hits) {
  return boost::make_function_output_iterator([&Hits](const Value& V) {
    Hits.Add(FromPoint(V.first.min_corner()), FromPoint(V.first.max_corner()));
  });
}

// A box found near the query point, ordered as the space's nearest job
// orders its results: exact distance, then the box's components.
struct Near {
  double m_DistSq;
  // Points into the caller's box vector, so it is valid only while that vector is unchanged.
  const vkr_CBenchBox* m_Box;

  bool operator<(const Near& Other) const {
    if (m_DistSq != Other.m_DistSq) return m_DistSq < Other.m_DistSq;
    const vkr_CBenchBox &a = *m_Box, &b = *Other.m_Box;
    // Comparing the components makes the result independent of the order in which the tree yields
    // boxes. Of two boxes at squared distance 4, the one with position x 1 comes before the one
    // with x 2.
    const float Ka[10] = {a.m_Pos.x, a.m_Pos.y, a.m_Pos.z, a.m_Rot.x, a.m_Rot.y,
                          a.m_Rot.z, a.m_Rot.w, a.m_Ext.x, a.m_Ext.y, a.m_Ext.z};
    const float Kb[10] = {b.m_Pos.x, b.m_Pos.y, b.m_Pos.z, b.m_Rot.x, b.m_Rot.y,
                          b.m_Rot.z, b.m_Rot.w, b.m_Ext.x, b.m_Ext.y, b.m_Ext.z};
    return std::lexicographical_compare(Ka, Ka + 10, Kb, Kb + 10);
  }
};

Near MakeNear(const vkr_CBenchBox& Box, const vkr_CUtilVec3<double>& Point) {
  return {vkr_EngJobsCalcDistSq(vkr_CEngJobsBox::FromEntry(Box.m_Pos, Box.m_Rot, Box.m_Ext), Point),
          &Box};
}

// The cast rounds to the nearest float, which may lie above Value. For 0.1 it gives about
// 0.1000000015, so the next float below, about 0.0999999940, is returned.
float RoundDown(double Value) {
  const float f = static_cast<float>(Value);
  return f > Value ? std::nextafter(f, -HUGE_VALF) : f;
}

// The mirror case: 0.7 becomes about 0.699999988 as a float, so the result steps up to about
// 0.700000048.
float RoundUp(double Value) {
  const float f = static_cast<float>(Value);
  return f < Value ? std::nextafter(f, HUGE_VALF) : f;
}

}  // namespace

template <vkr_EBenchRtreeSplit Split>
struct vkr_CBenchBoostAdapter<Split>::Tree {
  using Params = std::conditional_t<Split == vkr_EBenchRtreeSplit::Quadratic, bgi::quadratic<16>,
                                    bgi::rstar<16>>;
  bgi::rtree<Value, Params> m_Rtree;
  std::vector<Value> m_Pending;  ///< inserted before the first Pack; packed tree only
  bool m_Packed = false;
};

template <vkr_EBenchRtreeSplit Split>
vkr_CBenchBoostAdapter<Split>::vkr_CBenchBoostAdapter(std::size_t) : m_Tree(new Tree) {}

// Defined here because unique_ptr needs the complete Tree type to delete it.
template <vkr_EBenchRtreeSplit Split>
vkr_CBenchBoostAdapter<Split>::~vkr_CBenchBoostAdapter() = default;

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Insert(std::uint32_t Id, const vkr_CBenchBox& Box) {
  if (kPacked && !m_Tree->m_Packed) {
    m_Tree->m_Pending.push_back(ToValue(Id, Box.m_Aabb));
    return;
  }
  m_Tree->m_Rtree.insert(ToValue(Id, Box.m_Aabb));
}

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Pack() {
  if (!kPacked) return;
  std::vector<Value> Values;
  // The swap leaves the pending list without storage, and the gathered values are freed when Pack
  // returns.
  Values.swap(m_Tree->m_Pending);
  // On the first call the tree is empty and the values come from the pending list; on later calls
  // it is the other way round. They must be copied out before the tree is replaced.
  Values.insert(Values.end(), m_Tree->m_Rtree.begin(), m_Tree->m_Rtree.end());
  // Constructing an rtree from a range is what selects Boost's bulk loading; inserting the values
  // one by one would not.
  m_Tree->m_Rtree = decltype(m_Tree->m_Rtree)(Values.begin(), Values.end());
  m_Tree->m_Packed = true;
}

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Move(std::uint32_t Id, const vkr_CBenchAabb& Old,
                                         const vkr_CBenchBox& Box, const vkr_CBenchVec3&) {
  // Old must equal the stored bounds exactly. Otherwise nothing is removed and the insert below
  // leaves the id in the tree twice.
  m_Tree->m_Rtree.remove(ToValue(Id, Old));
  m_Tree->m_Rtree.insert(ToValue(Id, Box.m_Aabb));
}

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Remove(std::uint32_t Id, const vkr_CBenchBox& Box) {
  m_Tree->m_Rtree.remove(ToValue(Id, Box.m_Aabb));
}

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const {
  const Box QueryBox(ToPoint(Query.m_Min), ToPoint(Query.m_Max));
  // Boxes that merely touch the query box count as intersecting.
  m_Tree->m_Rtree.query(bgi::intersects(QueryBox), AddTo(Hits));
}

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const {
  const Segment Path(ToPoint(Seg.m_Org), ToPoint(Seg.m_End));
  auto Accept = [&Seg](const Value& V) {
    return vkr_BenchSegHits(Seg, FromPoint(V.first.min_corner()), FromPoint(V.first.max_corner()));
  };
  // The segment predicate prunes whole nodes, while Accept is evaluated on stored values only.
  m_Tree->m_Rtree.query(bgi::intersects(Path) && bgi::satisfies(Accept), AddTo(Hits));
}

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::VisitInBox(const vkr_CBenchAabb& Query, Visit Fn,
                                               void* Context) const {
  const Box QueryBox(ToPoint(Query.m_Min), ToPoint(Query.m_Max));
  m_Tree->m_Rtree.query(bgi::intersects(QueryBox),
                        boost::make_function_output_iterator(
                            [Fn, Context](const Value& V) { Fn(Context, V.second); }));
}

// Unlike Ray, this applies the tree's segment test alone, without the slab test, so the visitor
// may receive candidates that Ray would reject.
template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::VisitOnSeg(const vkr_CBenchSeg& Seg, Visit Fn,
                                               void* Context) const {
  const Segment Path(ToPoint(Seg.m_Org), ToPoint(Seg.m_End));
  m_Tree->m_Rtree.query(bgi::intersects(Path),
                        boost::make_function_output_iterator(
                            [Fn, Context](const Value& V) { Fn(Context, V.second); }));
}

// Two passes: the tree's nearest query on world bounds gives Count boxes, and
// the farthest of them by exact distance bounds the true Count-th distance;
// world bounds are never farther than their box, so a box query of that
// reach finds every box that can be among the nearest.
template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Nearest(vkr_CBenchHits& Hits, const vkr_CBenchVec3& Query,
                                            std::size_t Count,
                                            const std::vector<vkr_CBenchBox>& Boxes) const {
  const vkr_CUtilVec3<double> P(Query.x, Query.y, Query.z);
  std::vector<Near> Found;
  // Picks by world bounds, so the choice may be wrong at first. With Count 1, box A with bounds at
  // distance 1 but exact distance 3 is chosen over B with both at 2. The reach becomes 3, the
  // second query finds both, and B wins.
  m_Tree->m_Rtree.query(bgi::nearest(ToPoint(Query), static_cast<unsigned>(Count)),
                        boost::make_function_output_iterator([&](const Value& V) {
                          // The id indexes Boxes directly, so the vector must hold the current box
                          // for every id in the tree.
                          Found.push_back(MakeNear(Boxes[V.second], P));
                        }));
  // Nothing is found for an empty tree or a Count of zero, and max_element below needs at least
  // one element.
  if (Found.empty()) return;
  const double ReachSq = std::max_element(Found.begin(), Found.end())->m_DistSq;
  const double Reach = std::sqrt(ReachSq);
  // Rounding the corners outwards keeps the float box from being smaller than the exact one, which
  // could lose a box right at the reach.
  const Box Around(Point(RoundDown(P.x - Reach), RoundDown(P.y - Reach), RoundDown(P.z - Reach)),
                   Point(RoundUp(P.x + Reach), RoundUp(P.y + Reach), RoundUp(P.z + Reach)));
  // The second query finds the first boxes again, so keeping them would list them twice.
  Found.clear();
  m_Tree->m_Rtree.query(bgi::intersects(Around),
                        boost::make_function_output_iterator([&](const Value& V) {
                          const Near N = MakeNear(Boxes[V.second], P);
                          // The corners of the search box lie beyond the reach: at reach 2 a
                          // corner is about 3.46 away. Comparing with ReachSq itself, not the
                          // square of its root, keeps the box that set the bound.
                          if (N.m_DistSq <= ReachSq) Found.push_back(N);
                        }));
  // Found can hold more than Count boxes, or fewer when the tree itself has fewer.
  const std::size_t Kept = std::min(Count, Found.size());
  std::partial_sort(Found.begin(), Found.begin() + Kept, Found.end());
  for (std::size_t i = 0; i < Kept; ++i) {
    Hits.Add(Found[i].m_Box->m_Aabb.m_Min, Found[i].m_Box->m_Aabb.m_Max);
  }
}

// The member definitions are visible only in this file, so a new split rule needs its own
// instantiation here and an extern declaration in the header.
template class vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>;
template class vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::Quadratic>;
template class vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::PackedRStar>;
