// space_probe.h - a window into a space's tree, for tests and tools.
//
// vkr_CEngMiscSpaceProbe reads the private records of a space and its
// entries, calls the cell geometry directly, and checks every invariant of
// the tree with Validate. It changes nothing unless a member says so, and it
// is linked into tests and tools only, never into the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "velkor/eng_misc/space.h"

class vkr_CEngMiscSpaceProbe {
 public:
  using Vec = vkr_CUtilVec3<float>;
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;

  static vkr_CEngMiscSpace* Space(vkr_CEngSpace* Space);
  static Entry* AsEntry(vkr_CEngSpaceEntry* Entry);

  static Node* RootNode(const vkr_CEngMiscSpace* Space) { return Space->m_RootNode; }
  static Node* FreeNodeList(const vkr_CEngMiscSpace* Space) { return Space->m_FreeNodeList; }
  static std::size_t FreeCount(const vkr_CEngMiscSpace* Space);
  static std::size_t TreeNodeCount(const vkr_CEngMiscSpace* Space);
  static std::size_t TreeEntryCount(const vkr_CEngMiscSpace* Space);
  /// Longest chain of nodes from the root to a leaf (0 for an empty tree).
  static std::size_t TreeDepth(const vkr_CEngMiscSpace* Space);

  static Node* EntryNode(const Entry* E) { return E->m_Node; }
  static Entry* EntryParent(const Entry* E) { return E->m_EntryParent; }
  static Entry* EntryLeft(const Entry* E) { return E->m_EntryLeft; }
  static Entry* EntryRight(const Entry* E) { return E->m_EntryRight; }
  static std::int32_t EntryCnt(const Entry* E) { return E->m_EntryCnt; }
  static void SetEntryCnt(Entry* E, std::int32_t Cnt) { E->m_EntryCnt = Cnt; }
  static const Vec& EntryBoundMin(const Entry* E) { return E->m_BoundMin; }
  static const Vec& EntryBoundMax(const Entry* E) { return E->m_BoundMax; }

  // The cell geometry, called directly.
  static Vec CalcEntryExt(const Entry* E) { return vkr_CEngMiscSpace::CalcEntryExt(E); }
  static void CalcCenExtSplitFromGeo(const vkr_CEngMiscSpace* Space, Vec& Cen, Vec& Ext,
                                     vkr_EngMiscSplitAxis& Split, const Vec& GeoCen,
                                     const Vec& GeoExt) {
    Space->CalcCenExtSplitFromGeo(Cen, Ext, Split, GeoCen, GeoExt);
  }
  static void CalcExpCenExt(const vkr_CEngMiscSpace* Space, Vec& Cen, Vec& Ext, const Vec& Pos,
                            std::int32_t Exp) {
    Space->CalcExpCenExt(Cen, Ext, Pos, Exp);
  }
  static void CalcBrCenExt(const vkr_CEngMiscSpace* Space, Vec& BrCen, Vec& BrExt,
                           vkr_EngMiscSplitAxis& BrSplit, const Vec& Cen1, const Vec& Ext1,
                           const Vec& Cen2, const Vec& Ext2) {
    Space->CalcBrCenExt(BrCen, BrExt, BrSplit, Cen1, Ext1, Cen2, Ext2);
  }
  static bool BelongsTo(const vkr_CEngMiscSpace* Space, const Vec& Cen, const Vec& Ext,
                        const Vec& NodeCen, const Vec& NodeExt) {
    return Space->BelongsTo(Cen, Ext, NodeCen, NodeExt);
  }

  // The node storage, called directly.
  static Node* NewNode(vkr_CEngMiscSpace* Space) { return Space->NewNode(); }
  static void DeleteNode(vkr_CEngMiscSpace* Space, Node* N) { Space->DeleteNode(N); }
  static void FreeNode(vkr_CEngMiscSpace* Space) { Space->FreeNode(); }
  static void FreeAll(vkr_CEngMiscSpace* Space) { Space->FreeAll(); }

  /// Checks every invariant of the tree and the free list. Returns an empty
  /// string when all hold, otherwise a description of the first violation.
  static std::string Validate(const vkr_CEngMiscSpace* Space);
  /// Also checks that an entry that is not inserted has null links.
  static std::string ValidateEntry(const Entry* E);
};
