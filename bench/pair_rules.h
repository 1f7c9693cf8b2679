// bench/pair_rules.h - reference pair sets for checking a broad phase on a
// recorded sequence of boxes.
//
// A recorded scene is the boxes of every body at creation and after each
// step, with each body's collision filter group and mask. The references:
// - exact: the pairs whose boxes overlap (closed: touching counts);
// - fat: btDbvtBroadphase's rule when every body is moved every step, as a
//   btCollisionWorld does by default. Each body keeps a fat box, its box at
//   creation; a new box inside the fat box keeps it, a new box that meets it
//   makes the new box widened by the margin the fat box, and a new box clear
//   of it (a teleport) becomes the fat box as it is (the space's broad phase
//   widens that one too). The pairs are those whose fat boxes overlap.
// Both keep only pairs that pass Bullet's group and mask filter, each pair
// with the lower body index first, sorted.
#pragma once

#include <LinearMath/btVector3.h>

#include <utility>
#include <vector>

struct vkr_CBenchRecordedScene {
  std::vector<int> m_Groups;
  std::vector<int> m_Masks;
  /// m_Mins[Step][Body] and m_Maxs[Step][Body]; step 0 is the creation.
  std::vector<std::vector<btVector3>> m_Mins;
  std::vector<std::vector<btVector3>> m_Maxs;
};

using vkr_CBenchPairList = std::vector<std::pair<int, int>>;

/// The pairs of overlapping boxes that pass the filter.
void vkr_BenchFindPairs(vkr_CBenchPairList& Pairs, const std::vector<btVector3>& Mins,
                        const std::vector<btVector3>& Maxs, const std::vector<int>& Groups,
                        const std::vector<int>& Masks);

/// The fat boxes of btDbvtBroadphase's rule, moved along a recorded scene.
class vkr_CBenchFatBoxes {
 public:
  /// Bodies created at these boxes, their first fat boxes. AsDbvt:
  /// btDbvtBroadphase's own rule, a teleport's box unwidened; else widened,
  /// the space's broad phase's rule.
  vkr_CBenchFatBoxes(const std::vector<btVector3>& Mins, const std::vector<btVector3>& Maxs,
                     float Margin, bool AsDbvt)
      : m_Mins(Mins), m_Maxs(Maxs), m_Margin(Margin), m_AsDbvt(AsDbvt) {}

  /// Moves every body to its new box.
  void Move(const std::vector<btVector3>& Mins, const std::vector<btVector3>& Maxs);
  const std::vector<btVector3>& GetMins() const { return m_Mins; }
  const std::vector<btVector3>& GetMaxs() const { return m_Maxs; }

 private:
  std::vector<btVector3> m_Mins;
  std::vector<btVector3> m_Maxs;
  float m_Margin;
  bool m_AsDbvt;
};
