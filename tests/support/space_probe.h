// space_probe.h - a window into a space's tree, for tests and tools.
//
// vkr_CEngMiscSpaceProbe reads the private records of a space and its
// entries and calls the cell geometry and the node storage directly, for the
// white-box tests; the tree's own invariants are checked by the module's
// vkr_CEngMiscSpace::Validate. The probe changes nothing unless a member
// says so, and it is linked into tests only, never into the module.
#pragma once

#include <cstdint>
#include <string>

#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_view.h"

class vkr_CEngMiscSpaceProbe {
 public:
  using Vec = vkr_CUtilVec3<float>;
  using Node = vkr_CEngMiscSpaceNode;
  using Entry = vkr_CEngMiscSpaceEntry;

  static vkr_CEngMiscSpace* Space(vkr_CEngSpace* Space);
  static Entry* AsEntry(vkr_CEngSpaceEntry* Entry);

  static Node* RootNode(const vkr_CEngMiscSpace* Space) { return Space->m_RootNode; }
  static Node* FreeNodeList(const vkr_CEngMiscSpace* Space) { return Space->m_FreeNodeList; }
  /// What the module's stack walks read of the records (defined in the
  /// module's eng_misc_space_records.h).
  using Records = vkr_CEngMiscSpace::vkr_CRecords;
  static std::size_t& InterleaveFromNodesLink(vkr_CEngMiscSpace* Space) {
    return Space->m_InterleaveFromNodes;
  }
  /// Whether a view's packed walk compares eight slots at once (AVX2) or
  /// four (SSE2); a view starts with what the processor has.
  static bool& UseAvx2Link(vkr_CEngMiscSpaceView& View) { return View.m_UseAvx2; }

  static Node* EntryNode(const Entry* E) { return E->m_Node; }
  static Entry* EntryParent(const Entry* E) { return E->m_EntryParent; }
  static Entry* EntryLeft(const Entry* E) { return E->m_EntryLeft; }
  static Entry* EntryRight(const Entry* E) { return E->m_EntryRight; }
  static std::int32_t EntryCnt(const Entry* E) { return E->m_EntryCnt; }
  static void SetEntryCnt(Entry* E, std::int32_t Cnt) { E->m_EntryCnt = Cnt; }

  // Writable fields, for tests that corrupt a tree on purpose.
  static Node*& RootLink(vkr_CEngMiscSpace* Space) { return Space->m_RootNode; }
  static Node*& EntryNodeLink(Entry* E) { return E->m_Node; }
  static Entry*& EntryParentLink(Entry* E) { return E->m_EntryParent; }
  static Entry*& EntryLeftLink(Entry* E) { return E->m_EntryLeft; }
  static Entry*& EntryRightLink(Entry* E) { return E->m_EntryRight; }
  static Vec& EntryBoundMinField(Entry* E) { return E->m_BoundMin; }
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

  /// Checks what the space cannot see: that an entry out of the tree has
  /// null links. Empty when it holds, otherwise the fault.
  static std::string ValidateEntry(const Entry* E);
};
