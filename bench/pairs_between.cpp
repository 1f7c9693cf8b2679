/*
 * Finds the overlapping pairs between two sets of boxes in two ways, with two spaces and with two
 * Bullet trees, and returns the time of the search in nanoseconds. Both routes report a pair as
 * the lower world corners of its two boxes, the one from A first, into a hits object of the
 * caller. The trees hold slightly widened boxes and serve as a filter, after which an exact test
 * decides.
 */
#include "pairs_between.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "velkor/eng_jobs/overlap_jobs.h"
#include "velkor/eng_jobs/pairs_between.h"
#include "velkor/eng_misc.h"

namespace {

using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - Start).count();
}

vkr_CEngJobsBox ExactBox(const vkr_CBenchBox& Box) {
  return vkr_CEngJobsBox::FromEntry(Box.m_Pos, Box.m_Rot, Box.m_Ext);
}

// A pair from the space names entries, not indices, so the corner is worked out again from the
// position, rotation and extents the entry gives back.
vkr_CBenchVec3 WorldMin(const vkr_CEngSpaceEntry& Entry) {
  vkr_CBenchVec3 Pos, Ext;
  vkr_CBenchQuat Rot;
  Entry.GetBox(Pos, Rot, Ext);
  return Pos - vkr_BenchCalcWorldExt(Rot, Ext);
}

// The world box widened by 2^-20 of its coordinates: more than the float
// rounding of |R| * |Ext| can take off the true box.
btDbvtVolume PaddedVolume(const vkr_CBenchAabb& Aabb) {
  const vkr_CBenchVec3 Mag = CompMax(CompAbs(Aabb.m_Min), CompAbs(Aabb.m_Max));
  // The second term keeps the pad above zero where a coordinate is 0. At 1024 the first term is
  // 2^-10, eight times the float spacing there, so it survives the subtraction and addition below.
  const vkr_CBenchVec3 Pad = Mag * 0x1p-20f + vkr_CBenchVec3(0x1p-100f);
  const vkr_CBenchVec3 Lo = Aabb.m_Min - Pad, Hi = Aabb.m_Max + Pad;
  return btDbvtVolume::FromMM(btVector3(Lo.x, Lo.y, Lo.z), btVector3(Hi.x, Hi.y, Hi.z));
}

// One set of boxes with its tree. A leaf's data pointer holds the box's index, valid for m_Exact
// and m_Boxes alike. m_Boxes is borrowed, so the vector passed in must outlive the Side.
struct Side {
  btDbvt m_Tree;
  std::vector<vkr_CEngJobsBox> m_Exact;
  const std::vector<vkr_CBenchBox>* m_Boxes;

  explicit Side(const std::vector<vkr_CBenchBox>& Boxes) : m_Boxes(&Boxes) {
    m_Exact.reserve(Boxes.size());
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
      m_Tree.insert(PaddedVolume(Boxes[i].m_Aabb), reinterpret_cast<void*>(i));
      m_Exact.push_back(ExactBox(Boxes[i]));
    }
  }
};

std::size_t IdOf(const btDbvtNode* Leaf) { return reinterpret_cast<std::size_t>(Leaf->data); }

// Receives the leaf pairs whose padded volumes overlap while the two trees are walked. It holds
// references only and must not outlive the hits or either Side.
class PairCollector : public btDbvt::ICollide {
 public:
  PairCollector(vkr_CBenchHits& Hits, const Side& A, const Side& B)
      : m_Hits(Hits), m_A(A), m_B(B) {}
  void Process(const btDbvtNode* a, const btDbvtNode* b) override {
    const std::size_t i = IdOf(a), j = IdOf(b);
    // The padding lets through pairs that miss each other by a hair; they end here.
    if (!vkr_EngJobsBoxesOverlap(m_A.m_Exact[i], m_B.m_Exact[j])) return;
    m_Hits.Add((*m_A.m_Boxes)[i].m_Aabb.m_Min, (*m_B.m_Boxes)[j].m_Aabb.m_Min);
  }

 private:
  vkr_CBenchHits& m_Hits;
  const Side& m_A;
  const Side& m_B;
};

}  // namespace

std::vector<vkr_CBenchBox> vkr_BenchShiftBoxes(const std::vector<vkr_CBenchBox>& Boxes,
                                               const vkr_CBenchVec3& By) {
  std::vector<vkr_CBenchBox> Shifted = Boxes;
  // Place is given the full new position, not the offset.
  for (vkr_CBenchBox& Box : Shifted) Box.Place(Box.m_Pos + By);
  return Shifted;
}

double vkr_BenchSpacePairsBetween(vkr_CBenchHits& Hits, const std::vector<vkr_CBenchBox>& A,
                                  const std::vector<vkr_CBenchBox>& B, unsigned ThreadCount) {
  const vkr_CUtilPtr<vkr_CEngSpace> SpaceA = vkr_EngMiscSpaceCreate();
  const vkr_CUtilPtr<vkr_CEngSpace> SpaceB = vkr_EngMiscSpaceCreate();
  // Declared after the two spaces, so the entry handles are released before the space handles.
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  Entries.reserve(A.size() + B.size());
  for (const auto& [Space, Boxes] : {std::make_pair(&SpaceA, &A), std::make_pair(&SpaceB, &B)}) {
    for (const vkr_CBenchBox& Box : *Boxes) {
      Entries.push_back((*Space)->CreateEntry());
      Entries.back()->Appoint(Box.m_Pos, Box.m_Rot, Box.m_Ext);
    }
  }
  std::vector<vkr_CEngJobsPair> Pairs;
  // Only the search is timed; filling the spaces and recording the hits stay outside.
  const Clock::time_point Start = Clock::now();
  vkr_EngJobsFindPairsBetween(Pairs, *SpaceA, *SpaceB, ThreadCount);
  const double Ns = NsSince(Start);
  for (const vkr_CEngJobsPair& P : Pairs) Hits.Add(WorldMin(*P.m_First), WorldMin(*P.m_Second));
  return Ns;
}

double vkr_BenchBulletPairsBetween(vkr_CBenchHits& Hits, const std::vector<vkr_CBenchBox>& A,
                                   const std::vector<vkr_CBenchBox>& B) {
  Side SideA(A), SideB(B);
  PairCollector Collector(Hits, SideA, SideB);
  const Clock::time_point Start = Clock::now();
  // The collector runs inside this walk, so the time includes the exact tests and the recording of
  // hits, but not the building of the trees.
  SideA.m_Tree.collideTT(SideA.m_Tree.m_root, SideB.m_Tree.m_root, Collector);
  return NsSince(Start);
}
