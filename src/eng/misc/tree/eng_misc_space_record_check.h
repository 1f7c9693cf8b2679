// The checks of one record against its children and its node or parent:
// bounds that are the union of what lies directly below, and cells where
// insertion puts them. Validate makes them on every record of a tree it
// walks; Restore makes them on every record as its build completes it, with
// the same functions, so that the two accept exactly the same records. The
// links themselves are Validate's alone: a build makes them right.
#pragma once

#include <cmath>
#include <cstring>

#include "tree/eng_misc_space_last_bits.h"
#include "tree/eng_misc_space_tree.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space.h"

class vkr_CEngMiscSpaceTree::vkr_CRecordCheck {
 public:
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;
  using Vec = vkr_CUtilVec3<float>;

  // Whether a cell's grid arithmetic is exact enough for the cell checks: on
  // every axis its centre is within 2^22 edges of the origin, so a centre's
  // last bit is at most a quarter of the edge and the quarter steps of
  // halving are exact. Farther out (a box far from the origin next to a tiny
  // one, points of zero extent at 1e30) a float cannot tell the cubes of the
  // level apart, the branch cell of two such cells drifts by whole edges,
  // and insertion links entries and branches wherever that arithmetic puts
  // them; the tree stays exact for queries, which test bounds alone. A point
  // cell (zero extent) is its box's centre itself and always exact.
  static bool HasExactGrid(const Vec& Cen, const Vec& Ext) {
    if (Ext == Vec(0.0f)) return true;
    return HasExactQuarterStepsOn(Cen.x, Ext.x) && HasExactQuarterStepsOn(Cen.y, Ext.y) &&
           HasExactQuarterStepsOn(Cen.z, Ext.z);
  }

  /// The cells of a node and its exact ancestors, gathered along the path
  /// of a walk in pre-order: where a branch lies within all of them with
  /// room to spare, one test stands for the test against each. Below the
  /// deepest level it keeps, the ancestors are tested one by one.
  class vkr_CAncestorCells {
   public:
    /// Whether Br lies below N and every exact ancestor of N by an interval
    /// test in exact arithmetic; false also where N's path is not kept.
    bool HoldBelow(const Node* N, const Node* Br) {
      const vkr_CLevel* L = Find(N);
      if (!L || !IsCompLessEqual(Br->m_Ext, L->m_MinExt)) return false;
      return L->HoldsOn(0, Br->m_Cen.x) && L->HoldsOn(1, Br->m_Cen.y) && L->HoldsOn(2, Br->m_Cen.z);
    }

   private:
    // What LiesBelow allows each centre coordinate, without the last bits:
    // from half an edge below the cell's centre to one and a half above it,
    // intersected over the exact cells of the path. Each bound is moved
    // inwards by more than the rounding of its double sum, so a centre
    // inside it lies inside every cell's range in real arithmetic, and the
    // float test of LiesBelow then holds too.
    class vkr_CLevel {
     public:
      const Node* m_Node;
      double m_Lo[3], m_Hi[3];
      Vec m_MinExt;
      bool HoldsOn(int a, float Cen) const { return m_Lo[a] <= Cen && Cen <= m_Hi[a]; }
    };
    static constexpr std::size_t kLevels = 128;

    const vkr_CLevel* Find(const Node* N) {
      while (m_Count && m_Levels[m_Count - 1].m_Node != N &&
             m_Levels[m_Count - 1].m_Node != N->m_Parent) {
        --m_Count;
      }
      if (m_Count && m_Levels[m_Count - 1].m_Node == N) return &m_Levels[m_Count - 1];
      if ((m_Count == 0 && N->m_Parent) || m_Count == kLevels) return nullptr;
      vkr_CLevel& L = m_Levels[m_Count];
      if (m_Count) {
        L = m_Levels[m_Count - 1];
      } else {
        for (int a = 0; a < 3; ++a) {
          L.m_Lo[a] = -HUGE_VAL;
          L.m_Hi[a] = HUGE_VAL;
        }
        L.m_MinExt = Vec(HUGE_VALF);
      }
      L.m_Node = N;
      if (HasExactGrid(N->m_Cen, N->m_Ext)) {
        const float Cen[3] = {N->m_Cen.x, N->m_Cen.y, N->m_Cen.z};
        const float Ext[3] = {N->m_Ext.x, N->m_Ext.y, N->m_Ext.z};
        for (int a = 0; a < 3; ++a) {
          double Lo = double(Cen[a]) - 0.5 * double(Ext[a]);
          double Hi = double(Cen[a]) + 1.5 * double(Ext[a]);
          Lo += std::fabs(Lo) * 0x1p-50;
          Hi -= std::fabs(Hi) * 0x1p-50;
          if (Lo > L.m_Lo[a]) L.m_Lo[a] = Lo;
          if (Hi < L.m_Hi[a]) L.m_Hi[a] = Hi;
        }
        CompSetMin(L.m_MinExt, N->m_Ext);
      }
      ++m_Count;
      return &L;
    }

    vkr_CLevel m_Levels[kLevels];
    std::size_t m_Count = 0;
  };

  /// Br, a branch of N, whose cell's exactness is NodeExact: its cell
  /// smaller than N's and where insertion can put it, below N and below
  /// every ancestor of N (whose links must be in place). Cells gathers N's
  /// path; the walk hands it every node it checks, in pre-order.
  static const char* CheckBranch(vkr_CAncestorCells& Cells, const Node* N, bool NodeExact,
                                 const Node* Br) {
    // Insertion links an entry of the parent's extent into the parent.
    if (Br->m_Ext == N->m_Ext) return "a branch has its parent's cell";
    if (!HasExactGrid(Br->m_Cen, Br->m_Ext)) return nullptr;
    if (Cells.HoldBelow(N, Br)) return nullptr;
    if (NodeExact && !LiesBelow(Br->m_Cen, Br->m_Ext, N->m_Cen, N->m_Ext)) {
      return "a branch's cell does not lie within its parent's cell";
    }
    if (!LiesBelowAncestors(Br, N->m_Parent)) {
      return "a node's cell does not lie within an ancestor's cell";
    }
    return nullptr;
  }

  static const char* CheckNodeBounds(const Node* N) {
    Vec Min = Vec(vkr_EngSpaceEmptyBound), Max = Vec(-vkr_EngSpaceEmptyBound);
    if (const Entry* Root = N->m_EntryRoot) {
      Min = Root->m_BoundMin;
      Max = Root->m_BoundMax;
    }
    if (N->m_BrLo) Merge(Min, Max, N->m_BrLo->m_BoundMin, N->m_BrLo->m_BoundMax);
    if (N->m_BrHi) Merge(Min, Max, N->m_BrHi->m_BoundMin, N->m_BrHi->m_BoundMax);
    if (!SameBounds(Min, Max, N->m_BoundMin, N->m_BoundMax)) {
      return "a node's bounds are not the union of its entries and branches";
    }
    return nullptr;
  }

  /// E, an entry of N, whose cell's exactness is NodeExact: its bounds the
  /// union of its box and its children's, its cell within N's.
  static const char* CheckEntry(const vkr_CEngMiscSpace& Space, const Node* N, bool NodeExact,
                                const Entry* E) {
    const Vec EntryExt = vkr_CEngMiscSpace::CalcEntryExt(E);
    Vec Min = E->m_Pos - EntryExt, Max = E->m_Pos + EntryExt;
    if (E->m_EntryLeft) Merge(Min, Max, E->m_EntryLeft->m_BoundMin, E->m_EntryLeft->m_BoundMax);
    if (E->m_EntryRight) Merge(Min, Max, E->m_EntryRight->m_BoundMin, E->m_EntryRight->m_BoundMax);
    if (!SameBounds(Min, Max, E->m_BoundMin, E->m_BoundMax)) {
      return "an entry's bounds are not the union of its box and its children";
    }
    // The entry's cell is only worth computing where its node's can be tested.
    if (!NodeExact) return nullptr;
    Vec Cen, Ext;
    vkr_EngMiscSplitAxis Split;
    Space.CalcCenExtSplitFromGeo(Cen, Ext, Split, E->m_Pos, EntryExt);
    if (HasExactGrid(Cen, Ext) && !LiesWithin(Cen, Ext, N->m_Cen, N->m_Ext)) {
      return "an entry's cell does not lie within its node's cell";
    }
    return nullptr;
  }

 private:
  // The refresh stops on bounds that compare equal, so a stored -0 may stand
  // for a recomputed +0; bounds are otherwise stored exactly as computed.
  static bool SameBounds(const Vec& Min, const Vec& Max, const Vec& StoredMin,
                         const Vec& StoredMax) {
    const auto Same = [](const Vec& a, const Vec& b) {
      return a == b || std::memcmp(&a, &b, sizeof(Vec)) == 0;
    };
    return Same(Min, StoredMin) && Same(Max, StoredMax);
  }

  static void Merge(Vec& Min, Vec& Max, const Vec& BoundMin, const Vec& BoundMax) {
    CompSetMin(Min, BoundMin);
    CompSetMax(Max, BoundMax);
  }

  // Whether halving a cell of edge Ext around Cen steps by exact quarter
  // edges on one axis: the centre lies within 2^22 edges of the origin, so
  // its last bit is at most a quarter of the edge. Each test is written out
  // per axis: a loop over the axes through member pointers stays a loop in
  // the compiled check, which runs for every record.
  static bool HasExactQuarterStepsOn(float Cen, float Ext) {
    return std::fabs(Cen) <= 0x1p22f * Ext;
  }

  // Whether a cell lies within a node's cell as BelongsTo decides, allowing
  // each centre its last bits (vkr_EngMiscCalcLastBits). Cells nest exactly
  // in real arithmetic, but the same cell reached along two paths can differ
  // in the last bits of its centre, and where a cell is no wider than that
  // rounding (cells far from the origin) insertion links a cell below one it
  // misses by it, or on the side of a split that the rounded centres put it
  // on. Extents are powers of two and compare exactly.
  static bool LiesWithin(const Vec& Cen, const Vec& Ext, const Vec& NodeCen, const Vec& NodeExt) {
    return IsCompGreaterEqual(NodeExt, Ext) && LiesWithinOn(Cen.x, NodeCen.x, NodeExt.x) &&
           LiesWithinOn(Cen.y, NodeCen.y, NodeExt.y) && LiesWithinOn(Cen.z, NodeCen.z, NodeExt.z);
  }

  // The allowance is never negative, so a test that holds without it holds
  // with it: most cells pass before it is computed.
  static bool LiesWithinOn(float Cen, float NodeCen, float NodeExt) {
    const float Dist = std::fabs(Cen - NodeCen);
    return Dist <= 0.5f * NodeExt || Dist <= 0.5f * NodeExt + vkr_EngMiscCalcLastBits(Cen, NodeCen);
  }

  // Pruning lifts a branch into the slot of whichever ancestor became
  // obsolete, so a cell must lie below every ancestor, not only its parent.
  static bool LiesBelowAncestors(const Node* N, const Node* Ancestor) {
    for (const Node* A = Ancestor; A; A = A->m_Parent) {
      if (HasExactGrid(A->m_Cen, A->m_Ext) && !LiesBelow(N->m_Cen, N->m_Ext, A->m_Cen, A->m_Ext)) {
        return false;
      }
    }
    return true;
  }

  // Whether a branch's cell lies where insertion can put it below its
  // parent: within the parent's cell, or beyond one of the parent's upper
  // faces by less than the parent's edge. A cell is closed, so a point on
  // its upper face belongs to it, but the grid cube of a finer level holding
  // that point is the one above the face, and a branch cell built from such
  // a point lies outside its parent; a chain of such cells, lifted together
  // by pruning, stays within one parent edge, as each is at most half the
  // one before.
  static bool LiesBelow(const Vec& Cen, const Vec& Ext, const Vec& NodeCen, const Vec& NodeExt) {
    return IsCompGreaterEqual(NodeExt, Ext) && LiesBelowOn(Cen.x, NodeCen.x, NodeExt.x) &&
           LiesBelowOn(Cen.y, NodeCen.y, NodeExt.y) && LiesBelowOn(Cen.z, NodeCen.z, NodeExt.z);
  }

  static bool LiesBelowOn(float Cen, float NodeCen, float NodeExt) {
    const float Beyond = Cen - NodeCen;
    if (-Beyond <= 0.5f * NodeExt && Beyond <= 1.5f * NodeExt) return true;
    const float Slack = vkr_EngMiscCalcLastBits(Cen, NodeCen);
    return -Beyond <= 0.5f * NodeExt + Slack && Beyond <= 1.5f * NodeExt + Slack;
  }
};
