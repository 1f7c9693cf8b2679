/*
 * Puts each chosen structure through the same run of frames and reports how its frame times
 * spread. A frame has three stages: the loop's own copy of the boxes is moved, the adapter is
 * updated, queried and searched for pairs under the clock, and the pairs are folded into the
 * frame's hits after the clock has stopped. The space and the peers take different branches chosen
 * at compile time, but both end in pairs of box ids, so their hits can be compared. Flags for the
 * moved boxes are shared by these stages and must be cleared before the next frame.
 */
#include "whole_frame.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "bullet_adapter.h"
#include "velkor/eng_jobs.h"

namespace {

constexpr std::size_t kQueriesPerFrame = 500;  // box queries, and as many segments

vkr_CEngJobsBox ToJobsBox(const vkr_CBenchBox& Box) {
  return vkr_CEngJobsBox::FromEntry(Box.m_Pos, Box.m_Rot, Box.m_Ext);
}

void AddPair(vkr_CBenchHits& Hits, std::uint32_t A, std::uint32_t B) {
  // Stores the pair as a point made of its two ids, smaller first, so 7,3 and 3,7 both become (3,
  // 7, 0). A float holds whole numbers exactly up to 2^24, which bounds the ids that stay
  // distinct.
  const vkr_CBenchVec3 Key(static_cast<float>(std::min(A, B)), static_cast<float>(std::max(A, B)),
                           0.0f);
  Hits.Add(Key, Key);
}

// A peer's pairs of the moved boxes: each pair once, a pair of two moved
// boxes from the one of lower id.
struct vkr_CBenchPairVisit {
  static void Take(void* Context, std::uint32_t Other) {
    auto& Self = *static_cast<vkr_CBenchPairVisit*>(Context);
    const std::uint32_t Id = Self.m_Id;
    // The query also finds the box itself, which is no pair. With 4 and 9 both moved, the visit
    // for 9 drops 4 and the visit for 4 keeps 9; if 4 stayed still, the visit for 9 keeps it, as
    // no other visit would report it.
    if (Other == Id || ((*Self.m_Moved)[Other] && Other < Id)) return;
    const vkr_CBenchBox& Lo = (*Self.m_Boxes)[std::min(Id, Other)];
    const vkr_CBenchBox& Hi = (*Self.m_Boxes)[std::max(Id, Other)];
    if (vkr_EngJobsBoxesOverlap(ToJobsBox(Lo), ToJobsBox(Hi))) Self.m_Pairs->push_back(Other);
  }
  std::uint32_t m_Id;
  const std::vector<vkr_CBenchBox>* m_Boxes;
  const std::vector<bool>* m_Moved;
  std::vector<std::uint32_t>* m_Pairs;
};

template <class A>
class vkr_CBenchFrameLoop {
 public:
  // Moves change the copy in m_Boxes, so the scene stays as it was for the next structure. The
  // scene is held by reference and must outlive the loop.
  vkr_CBenchFrameLoop(const vkr_CBenchScene& Scene)
      : m_Scene(Scene), m_Boxes(Scene.m_Boxes), m_Adapter(m_Boxes.size()), m_Moved(m_Boxes.size()) {
    vkr_BenchBuild(m_Adapter, m_Boxes);
    if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
      // The space reports pairs as entries; this map leads back to the box ids that FoldPairs
      // needs.
      for (std::uint32_t i = 0; i < m_Boxes.size(); ++i) m_Ids.emplace(m_Adapter.GetEntry(i), i);
    }
  }

  /// One frame: its time, and what its queries and pairs found in Hits.
  double Run(vkr_CBenchHits& Hits, const std::vector<std::uint32_t>& Ids, std::size_t First) {
    m_Old.resize(Ids.size());
    for (std::size_t i = 0; i < Ids.size(); ++i) {
      vkr_CBenchBox& Box = m_Boxes[Ids[i]];
      // Saved before Place, because a peer's Move is given the old bounds along with the new box.
      m_Old[i] = Box.m_Aabb;
      Box.Place(Box.m_Pos + m_Scene.m_Vel[Ids[i]]);
      // Take relies on every flag of the frame being set before the first pair search, so all
      // boxes are moved in this loop first.
      m_Moved[Ids[i]] = true;
    }
    const double Ns = RunTimed(Hits, Ids, First);
    FoldPairs(Hits, Ids);
    // Clears just the flags set above, at a cost that follows the moved boxes and not the whole
    // scene.
    for (std::uint32_t Id : Ids) m_Moved[Id] = false;
    return Ns;
  }

 private:
  __attribute__((noinline)) double RunTimed(vkr_CBenchHits& Hits,
                                            const std::vector<std::uint32_t>& Ids,
                                            std::size_t First) {
    const auto Start = vkr_CBenchClock::now();
    // Wraps the indices of both lists, so it must not be zero, and m_Rays must be at least as long
    // as m_Queries. With 800 queries, First = 500 and q = 400 read index 100.
    const std::size_t QueryCnt = m_Scene.m_Queries.size();
    if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
      m_Adapter.MoveBatch(Ids, m_Boxes);
      for (std::size_t q = 0; q < kQueriesPerFrame; ++q) {
        m_Adapter.QueryPruned(Hits, m_Scene.m_Queries[(First + q) % QueryCnt]);
      }
    } else {
      for (std::size_t i = 0; i < Ids.size(); ++i) {
        m_Adapter.Move(Ids[i], m_Old[i], m_Boxes[Ids[i]], m_Scene.m_Vel[Ids[i]]);
      }
      for (std::size_t q = 0; q < kQueriesPerFrame; ++q) {
        m_Adapter.Query(Hits, m_Scene.m_Queries[(First + q) % QueryCnt]);
      }
    }
    for (std::size_t q = 0; q < kQueriesPerFrame; ++q) {
      m_Adapter.Ray(Hits, m_Scene.m_Rays[(First + q) % QueryCnt]);
    }
    if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
      m_MovedEntries.clear();
      for (std::uint32_t Id : Ids) m_MovedEntries.push_back(m_Adapter.GetEntry(Id));
      vkr_EngJobsFindMovedPairs(m_SpacePairs, m_Adapter.GetSpace(), m_MovedEntries.data(),
                                m_MovedEntries.size(), 1);
    } else {
      m_PeerPairs.resize(Ids.size());
      for (std::size_t i = 0; i < Ids.size(); ++i) {
        // Clearing keeps the capacity, so later frames can reuse the memory.
        m_PeerPairs[i].clear();
        vkr_CBenchPairVisit Visit{Ids[i], &m_Boxes, &m_Moved, &m_PeerPairs[i]};
        // The padded bounds only propose candidates; Take decides with the exact test.
        m_Adapter.VisitInBox(vkr_BenchPadReach(m_Boxes[Ids[i]].m_Aabb), &vkr_CBenchPairVisit::Take,
                             &Visit);
      }
    }
    return vkr_BenchNsSince(Start);
  }

  // Runs after RunTimed with the same Ids, since m_PeerPairs[i] belongs to Ids[i].
  void FoldPairs(vkr_CBenchHits& Hits, const std::vector<std::uint32_t>& Ids) const {
    if constexpr (std::is_same_v<A, vkr_CBenchSpaceAdapter>) {
      for (const vkr_CEngJobsPair& Pair : m_SpacePairs) {
        AddPair(Hits, m_Ids.at(Pair.m_First), m_Ids.at(Pair.m_Second));
      }
    } else {
      for (std::size_t i = 0; i < Ids.size(); ++i) {
        for (std::uint32_t Other : m_PeerPairs[i]) AddPair(Hits, Ids[i], Other);
      }
    }
  }

  const vkr_CBenchScene& m_Scene;
  // Must stay declared before m_Adapter and m_Moved, whose initialisers read its size.
  std::vector<vkr_CBenchBox> m_Boxes;
  A m_Adapter;
  std::vector<bool> m_Moved;
  std::vector<vkr_CBenchAabb> m_Old;
  std::unordered_map<const vkr_CEngSpaceEntry*, std::uint32_t> m_Ids;  ///< space only
  std::vector<vkr_CEngSpaceEntry*> m_MovedEntries;
  std::vector<vkr_CEngJobsPair> m_SpacePairs;
  std::vector<std::vector<std::uint32_t>> m_PeerPairs;  ///< per moved box, the other ids
};

template <class A>
void MeasureOne(vkr_CBenchSceneRun& Run, const vkr_CBenchScene& Scene, int FrameCnt) {
  vkr_CBenchFrameLoop<A> Loop(Scene);
  // A new script from the same seed gives each structure the same moves in the same order.
  vkr_CBenchMoveScript Script(Scene.m_Boxes.size(), Scene.m_MoveSeed);
  std::vector<double> FrameNs(FrameCnt);
  std::vector<vkr_CBenchHits> Hits(FrameCnt);
  for (int Frame = 0; Frame < FrameCnt; ++Frame) {
    FrameNs[Frame] = Loop.Run(Hits[Frame], Script.NextFrame(), Frame * kQueriesPerFrame);
  }
  std::sort(FrameNs.begin(), FrameNs.end());
  const auto At = [&](double Share) {
    // Nearest rank, turned into an index from zero: with 50 frames, 0.5 gives rank 25 and index
    // 24, while 0.99 gives ceil(49.5) = 50 and index 49, the same frame as the maximum.
    const auto Rank = static_cast<std::size_t>(std::ceil(Share * FrameCnt));
    return FrameNs[std::min<std::size_t>(FrameNs.size() - 1, Rank > 0 ? Rank - 1 : 0)];
  };
  Run.AddRow(A::kName, "frame_p50", FrameCnt, At(0.5), "ns");
  Run.AddRow(A::kName, "frame_p99", FrameCnt, At(0.99), "ns");
  Run.AddRow(A::kName, "frame_max", FrameCnt, FrameNs.back(), "ns");
  Run.AddHits("frame", A::kName, std::move(Hits));
}

}  // namespace

void vkr_BenchMeasureWholeFrames(vkr_CBenchSceneRun& Run, const vkr_CBenchScene& Scene,
                                 const vkr_CBenchOptions& Options) {
  const int FrameCnt = Options.m_WholeFrameCnt;
  // Also keeps MeasureOne from sizing its vectors with a negative count or reading a percentile
  // from an empty one.
  if (FrameCnt <= 0) return;
  using RStar = vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::RStar>;
  using Quadratic = vkr_CBenchBoostAdapter<vkr_EBenchRtreeSplit::Quadratic>;
  if (Options.WantsStructure(vkr_CBenchSpaceAdapter::kName)) {
    MeasureOne<vkr_CBenchSpaceAdapter>(Run, Scene, FrameCnt);
  }
  if (Options.WantsStructure(vkr_CBenchBulletAdapter<false>::kName)) {
    MeasureOne<vkr_CBenchBulletAdapter<false>>(Run, Scene, FrameCnt);
  }
  if (Options.WantsStructure(vkr_CBenchBulletAdapter<true>::kName)) {
    MeasureOne<vkr_CBenchBulletAdapter<true>>(Run, Scene, FrameCnt);
  }
  if (Options.WantsStructure(RStar::kName)) MeasureOne<RStar>(Run, Scene, FrameCnt);
  if (Options.WantsStructure(Quadratic::kName)) MeasureOne<Quadratic>(Run, Scene, FrameCnt);
}
