#include "boost_adapter.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>
#include <type_traits>
#include <utility>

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

auto AddTo(vkr_CBenchHits& Hits) {
  return boost::make_function_output_iterator([&Hits](const Value& V) {
    Hits.Add(FromPoint(V.first.min_corner()), FromPoint(V.first.max_corner()));
  });
}

}  // namespace

template <vkr_EBenchRtreeSplit Split>
struct vkr_CBenchBoostAdapter<Split>::Tree {
  using Params =
      std::conditional_t<Split == vkr_EBenchRtreeSplit::RStar, bgi::rstar<16>, bgi::quadratic<16>>;
  bgi::rtree<Value, Params> m_Rtree;
};

template <vkr_EBenchRtreeSplit Split>
vkr_CBenchBoostAdapter<Split>::vkr_CBenchBoostAdapter(std::size_t) : m_Tree(new Tree) {}

template <vkr_EBenchRtreeSplit Split>
vkr_CBenchBoostAdapter<Split>::~vkr_CBenchBoostAdapter() = default;

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Insert(std::uint32_t Id, const vkr_CBenchBox& Box) {
  m_Tree->m_Rtree.insert(ToValue(Id, Box.m_Aabb));
}

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Move(std::uint32_t Id, const vkr_CBenchAabb& Old,
                                         const vkr_CBenchBox& Box, const vkr_CBenchVec3&) {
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
  m_Tree->m_Rtree.query(bgi::intersects(QueryBox), AddTo(Hits));
}

template <vkr_EBenchRtreeSplit Split>
void vkr_CBenchBoostAdapter<Split>::Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const {
  const Segment Path(ToPoint(Seg.m_Org), ToPoint(Seg.m_End));
  auto Accept = [&Seg](const Value& V) {
    return vkr_BenchSegHits(Seg, FromPoint(V.first.min_corner()), FromPoint(V.first.max_corner()));
  };
  m_Tree->m_Rtree.query(bgi::intersects(Path) && bgi::satisfies(Accept), AddTo(Hits));
}

template class vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>;
template class vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::Quadratic>;
