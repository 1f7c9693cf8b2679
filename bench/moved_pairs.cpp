/*
 * Plays one move script through two structures, times each, and checks that they agree. Each frame
 * first places the moved boxes in a shared array, then lets the space and the Bullet broadphase
 * update from it, and last turns both results into sorted lists of id pairs. The lists can be
 * compared directly because both put the lower id first. The Moved flags hold for one frame only:
 * they are set before the updates, read by the check and cleared at the end of the loop.
 */
#include "moved_pairs.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <utility>

#include "velkor/eng_jobs.h"

namespace {

using vkr_CBenchIdPair = std::pair<std::uint32_t, std::uint32_t>;

btVector3 ToBt(const vkr_CBenchVec3& V) { return btVector3(V.x, V.y, V.z); }

vkr_CEngJobsBox ToJobsBox(const vkr_CBenchBox& Box) {
  return vkr_CEngJobsBox::FromEntry(Box.m_Pos, Box.m_Rot, Box.m_Ext);
}

// Every box a proxy of one btDbvtBroadphase with its default settings.
class vkr_CBenchBroadphase {
 public:
  // A proxy carries its box's index in the client pointer, which GetExactPairs casts back to an
  // id. The pairs of the starting positions are computed here, so the first timed frame does not
  // pay for them.
  explicit vkr_CBenchBroadphase(const std::vector<vkr_CBenchBox>& Boxes)
      : m_Dispatcher(&m_Config), m_Proxies(Boxes.size()) {
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
      m_Proxies[i] = m_Broadphase.createProxy(
          ToBt(Boxes[i].m_Aabb.m_Min), ToBt(Boxes[i].m_Aabb.m_Max), BOX_SHAPE_PROXYTYPE,
          reinterpret_cast<void*>(std::uintptr_t{i}), 1, -1, &m_Dispatcher);
    }
    m_Broadphase.calculateOverlappingPairs(&m_Dispatcher);
  }
  // The proxies are destroyed in the body, while the broadphase and the dispatcher they need are
  // still alive.
  ~vkr_CBenchBroadphase() {
    for (btBroadphaseProxy* Proxy : m_Proxies) m_Broadphase.destroyProxy(Proxy, &m_Dispatcher);
  }

  // Boxes must already hold the new positions. Ids index both Boxes and m_Proxies, and the result
  // is the time of the whole batch in nanoseconds, not per box.
  __attribute__((noinline)) double Update(const std::vector<std::uint32_t>& Ids,
                                          const std::vector<vkr_CBenchBox>& Boxes) {
    const auto Start = vkr_CBenchClock::now();
    for (std::uint32_t Id : Ids) {
      m_Broadphase.setAabb(m_Proxies[Id], ToBt(Boxes[Id].m_Aabb.m_Min),
                           ToBt(Boxes[Id].m_Aabb.m_Max), &m_Dispatcher);
    }
    m_Broadphase.calculateOverlappingPairs(&m_Dispatcher);
    return vkr_BenchNsSince(Start);
  }

  /// The cached pairs with a moved box whose boxes overlap, by id.
  void GetExactPairs(std::vector<vkr_CBenchIdPair>& Pairs, const std::vector<bool>& Moved,
                     const std::vector<vkr_CBenchBox>& Boxes,
                     const std::vector<vkr_CEngSpaceEntry*>& Entries) {
    Pairs.clear();
    btBroadphasePairArray& Cached =
        m_Broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < Cached.size(); ++i) {
      auto A = static_cast<std::uint32_t>(
          reinterpret_cast<std::uintptr_t>(Cached[i].m_pProxy0->m_clientObject));
      auto B = static_cast<std::uint32_t>(
          reinterpret_cast<std::uintptr_t>(Cached[i].m_pProxy1->m_clientObject));
      // The space reports only pairs with a moved box, so cached pairs of two resting boxes have
      // to go before the lists can match.
      if (!Moved[A] && !Moved[B]) continue;
      // The space's test takes the box of the entry of lower address first.
      if (Entries[B] < Entries[A]) std::swap(A, B);
      if (!vkr_EngJobsBoxesOverlap(ToJobsBox(Boxes[A]), ToJobsBox(Boxes[B]))) continue;
      // Ordering by id undoes the swap above, which served the overlap test alone.
      Pairs.emplace_back(std::min(A, B), std::max(A, B));
    }
    std::sort(Pairs.begin(), Pairs.end());
  }

 private:
  // The dispatcher is built from a pointer to the configuration, so m_Config has to be declared
  // before it.
  btDefaultCollisionConfiguration m_Config;
  btCollisionDispatcher m_Dispatcher;
  btDbvtBroadphase m_Broadphase;
  std::vector<btBroadphaseProxy*> m_Proxies;
};

// The time covers the batch move, the gathering of the moved entries and the pair search. Moved is
// a buffer owned by the caller and refilled on each call, so its capacity carries over between
// frames.
__attribute__((noinline)) double vkr_BenchUpdateSpacePairs(
    std::vector<vkr_CEngJobsPair>& Pairs, vkr_CBenchSpaceAdapter& Adapter,
    const std::vector<std::uint32_t>& Ids, const std::vector<vkr_CBenchBox>& Boxes,
    std::vector<vkr_CEngSpaceEntry*>& Moved) {
  const auto Start = vkr_CBenchClock::now();
  Adapter.MoveBatch(Ids, Boxes);
  Moved.clear();
  for (std::uint32_t Id : Ids) Moved.push_back(Adapter.GetEntry(Id));
  vkr_EngJobsFindMovedPairs(Pairs, Adapter.GetSpace(), Moved.data(), Moved.size(), 1);
  return vkr_BenchNsSince(Start);
}

}  // namespace

void vkr_BenchMeasureMovedPairs(vkr_CBenchSceneRun& Run, const vkr_CBenchScene& Scene,
                                int FrameCnt) {
  std::vector<vkr_CBenchBox> Boxes = Scene.m_Boxes;
  vkr_CBenchSpaceAdapter Space(Boxes.size());
  vkr_BenchBuild(Space, Boxes);
  std::vector<vkr_CEngSpaceEntry*> Entries(Boxes.size());
  // The space returns pairs of entry pointers, and this map leads back to ids. It is filled once,
  // so the check relies on a box keeping its entry through all moves.
  std::unordered_map<const vkr_CEngSpaceEntry*, std::uint32_t> Ids;
  for (std::uint32_t i = 0; i < Boxes.size(); ++i) {
    Entries[i] = Space.GetEntry(i);
    Ids.emplace(Entries[i], i);
  }
  auto Broadphase = std::make_unique<vkr_CBenchBroadphase>(Boxes);
  vkr_CBenchMoveScript Script(Boxes.size(), Scene.m_MoveSeed);
  std::vector<vkr_CEngJobsPair> SpacePairs;
  std::vector<vkr_CEngSpaceEntry*> MovedEntries;
  std::vector<vkr_CBenchIdPair> Found, Expected;
  std::vector<bool> Moved(Boxes.size());
  double SpaceNs = 0.0, BulletNs = 0.0;
  std::size_t MovedCnt = 0, PairCnt = 0;
  int Mismatches = 0;
  for (int Frame = 0; Frame < FrameCnt; ++Frame) {
    const std::vector<std::uint32_t>& FrameIds = Script.NextFrame();
    for (std::uint32_t Id : FrameIds) {
      // Positions add up over the frames: a box picked in three frames ends three velocity steps
      // from its start.
      Boxes[Id].Place(Boxes[Id].m_Pos + Scene.m_Vel[Id]);
      Moved[Id] = true;
    }
    SpaceNs += vkr_BenchUpdateSpacePairs(SpacePairs, Space, FrameIds, Boxes, MovedEntries);
    BulletNs += Broadphase->Update(FrameIds, Boxes);
    MovedCnt += FrameIds.size();
    PairCnt += SpacePairs.size();
    // The untimed check starts here; both clocks have stopped for this frame.
    Expected.clear();
    for (const vkr_CEngJobsPair& Pair : SpacePairs) {
      const std::uint32_t A = Ids.at(Pair.m_First), B = Ids.at(Pair.m_Second);
      Expected.emplace_back(std::min(A, B), std::max(A, B));
    }
    std::sort(Expected.begin(), Expected.end());
    Broadphase->GetExactPairs(Found, Moved, Boxes, Entries);
    // The count rises for each frame that differs, but only the first three are printed. The
    // increment sits behind the &&, so matching frames leave it alone.
    if (Found != Expected && ++Mismatches <= 3) {
      std::printf(
          "MISMATCH main n=%zu moved_pairs frame %d: btDbvtBroadphase %zu pairs, space %zu\n",
          Boxes.size(), Frame, Found.size(), Expected.size());
    }
    // Clearing just this frame's ids restores an all-false vector without touching every box.
    for (std::uint32_t Id : FrameIds) Moved[Id] = false;
  }
  for (int i = 0; i < Mismatches; ++i) Run.AddMismatch();
  // With no moves there is nothing to divide by, so no rows are added; mismatches have been handed
  // over by then.
  if (!MovedCnt) return;
  // Both rows carry this figure, taken from the space's pairs. 3000 pairs over 1000 moved boxes
  // give 3.
  const double PairsPerBox = static_cast<double>(PairCnt) / static_cast<double>(MovedCnt);
  Run.AddRow("space", "moved_pairs", MovedCnt, SpaceNs / static_cast<double>(MovedCnt), "ns",
             PairsPerBox);
  Run.AddRow("bullet_broadphase", "moved_pairs", MovedCnt, BulletNs / static_cast<double>(MovedCnt),
             "ns", PairsPerBox);
}
