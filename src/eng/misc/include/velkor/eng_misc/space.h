// velkor/eng_misc/space.h - the spatial index of the module.
//
// The space keeps a two-level tree. The upper level is a binary tree of
// nodes whose cells are power-of-two cubes in cell space (world coordinates
// scaled by 1, 0.8 and 0.64 on x, y, z), halved axis by axis; each entry
// sits in the node whose cell fits its box. Inside each node the entries
// form a small binary tree balanced by weights. Every node and entry carries
// the exact bounds of everything below it, refreshed upwards after each
// change until a record's bounds come out unchanged.
//
// Invariants, whenever no operation runs:
// - m_RootNode is null exactly when no entry is inserted;
// - every node holds an entry or has both branches;
// - nodes are recycled through m_FreeNodeList (last in, first out) and their
//   memory is released only as entries and the space are destroyed, which
//   keeps the allocated nodes at most twice the living entries plus one.
//
// Diagnostics: Validate, GetStats and VisitNodes read the tree in any build
// and change nothing. A space made by vkr_EngMiscSpaceCreate is a
// vkr_CEngMiscSpace; vkr_EngMiscSpaceCast (below) gives it as one, and null
// for any other implementation of vkr_CEngSpace.
//
// Walks: Enum and EnumPruned walk the tree recursively. EnumBatch and
// EnumReach take the jobs of a batch one after another on a tree of fewer
// than 200,000 nodes (each node with 80 bytes and its share of the entries'
// 128, about 30 MB in all: what stays in a last cache level between two
// queries), and from that size on walk eight at a time, in turn, each with
// its records on its own stack, read ahead while the others work. Measured
// with 20,000 box queries on one thread: interleaved walks take 1.2 times as
// long at 180,000 nodes (100,000 boxes), 0.75 times at 540,000, 0.52 times at
// 1.8 million. EnumReach compares records with a job's reach in SIMD
// (eng_misc_space_reach.h).
//
// Threading: Enum and the other walks write nothing, so several threads may
// enumerate one space at once, each with its own job, while no thread changes the space, its
// entries or the user objects they watch. Everything else needs the space to
// be used by one thread at a time, and changing it during a query, from
// another thread or from inside the job, is outside the contract. Builds
// that check assertions catch that misuse: a change (Appoint,
// AppointBounds, AppointBatch, Extract, ExtractAll, SetUser, Restore, the
// destruction of an entry) while a walk runs (Enum, EnumPruned, EnumBatch,
// EnumReach, GetTotalBounds, Validate, GetStats, VisitNodes, a view's
// Build), or a walk begun while a change runs, on any thread, fires the
// assertion handler with a message naming the call, and the call is
// refused (a destruction goes on). Save and Clone count as both. Walks
// within walks and changes within changes are allowed. Release builds
// compile the check out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_misc/export.h"
#include "velkor/eng_misc/space_diag.h"
#include "velkor/eng_misc/space_entry.h"
#include "velkor/eng_misc/space_node.h"

class vkr_CEngMiscRestoreUndo;

class VKR_ENG_MISC_API vkr_CEngMiscSpace : public vkr_CEngSpace {
 public:
  VKR_ENG_MISC_ALLOC_OPERATORS;

  vkr_CEngMiscSpace();
  ~vkr_CEngMiscSpace() override;

  void ExtractAll() override;
  vkr_CUtilPtr<vkr_CEngSpaceEntry> CreateEntry() override;
  void Enum(vkr_CEngSpaceJob* Job) const override;
  void AppointBatch(vkr_CEngSpaceEntry* const* Entries, const vkr_CUtilVec3<float>* Pos,
                    const vkr_CUtilQuat<float>* Rot, const vkr_CUtilVec3<float>* Ext,
                    std::size_t Count) override;
  void EnumPruned(vkr_CEngSpaceJob* Job) const override;
  void EnumBatch(vkr_CEngSpaceJob* const* Jobs, std::size_t Count, bool Pruned) const override;
  void EnumReach(vkr_CEngSpaceJob* const* Jobs, const vkr_CEngSpaceReach* Reaches,
                 std::size_t Count) const override;
  void GetTotalBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max) const override;
  /// The snapshot's byte layout is in docs/snapshot.md and
  /// velkor/eng_misc/space_snapshot.h. Save marks the listed entries in
  /// their node links while it writes and clears the marks before it
  /// returns, so it needs the space to itself, as a placement does.
  bool Save(const char*& Fault, vkr_CEngSpaceSink* Sink, vkr_CEngSpaceEntry* const* Entries,
            std::size_t Count) override;
  /// Checks the whole snapshot, reserves the nodes it needs (the tree's
  /// and the free list's first, then new ones), builds the tree and keeps
  /// it only if Validate accepts it (checking each record with Validate's
  /// own checks as the build completes it); undoing keeps a scratch copy of the
  /// records it replaced, which the space holds on to for the next Restore.
  bool Restore(const char*& Fault, const void* Data, std::size_t Size,
               vkr_CEngSpaceEntry* const* Entries, std::size_t Count) override;
  /// Copies the records directly, with the same walk and marks as Save.
  bool Clone(const char*& Fault, vkr_CUtilPtr<vkr_CEngSpace>& NewSpace,
             vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries, vkr_CEngSpaceEntry* const* Entries,
             std::size_t Count, bool ShareUsers) override;

  /// Whether every invariant of the tree and the free list holds: links both
  /// ways, each node with an entry or two branches, every record's bounds bit
  /// for bit the union of what lies below it (the empty bounds where nothing
  /// does), every entry's cell (computed from its box as insertion does)
  /// within its node's cell, every branch's cell smaller than its parent's,
  /// within it and within every further ancestor's cell (or, where its cell
  /// was built from a point on an upper face, beyond that face by less than
  /// that node's edge), all up to the last bits of the centres (the cell
  /// checks skip cells whose centres lie more than 2^22 edges from the
  /// origin, where a centre's last bit exceeds a quarter edge and halving is
  /// no longer exact), a free list that ends and shares no node with the
  /// tree, and a node count (kept for the batch walks) equal to the tree's.
  /// Which side of its parent's split a branch hangs on is not checked:
  /// pruning lifts a branch into the slot of the node it replaces, and a
  /// branch built beyond that node's upper face then lies across the parent's
  /// split (a descent from the root does not reach it; GetStats counts its
  /// entries as unreachable). Reason names the first broken invariant, or is
  /// null when all hold.
  bool Validate(const char*& Reason) const;
  /// The sizes of the tree and the free list, and the entries that a new
  /// insertion's descent from the root would not reach. Like VisitNodes, it
  /// walks the links as they are, so it expects a tree that Validate accepts.
  void GetStats(vkr_CEngMiscSpaceStats& Stats) const;
  /// Hands every node of the tree to Visitor; see vkr_CEngMiscSpaceNodeVisitor.
  void VisitNodes(vkr_CEngMiscSpaceNodeVisitor& Visitor) const;
  /// Grows with every change of the tree: each placement (Appoint, also to
  /// the same box, and so each of AppointBatch's), each extraction of an
  /// inserted entry (Extract, a non-finite Appoint, the destruction of an
  /// inserted entry), each ExtractAll of a tree that is not empty, and each
  /// Restore that gets as far as rebuilding the tree. Equal
  /// counts mean the same tree and the same boxes; see vkr_CEngMiscSpaceView.
  std::uint64_t GetChangeCnt() const { return m_ChangeCnt; }

 private:
  friend class vkr_CEngMiscSpaceEntry;
  friend class vkr_CEngMiscSpaceProbe;
  friend class vkr_CEngMiscSpaceView;
  // The internals of the tree and of the snapshots, each reaching the
  // records through one class of its own.
  friend class vkr_CEngMiscSpaceTree;
  friend class vkr_CEngMiscSpaceSnapshots;
  // The records as the walks read them (walk/eng_misc_space_records.h).
  class vkr_CRecords;
  // The misuse check of walks and changes (eng_misc_space_use.h).
  class vkr_CUse;

  // Node storage.
  vkr_CEngMiscSpaceNode* NewNode();
  void DeleteNode(vkr_CEngMiscSpaceNode* Node);
  void FreeNode();
  void FreeAll();

  // Insertion.
  void EntryInsert(vkr_CEngMiscSpaceEntry* Entry);
  void Insert(vkr_CEngMiscSpaceNode* Start, vkr_CEngMiscSpaceEntry* Entry,
              const vkr_CUtilVec3<float>& Cen, const vkr_CUtilVec3<float>& Ext,
              vkr_EngMiscSplitAxis Split);
  void InsertToNodeUpdate(vkr_CEngMiscSpaceNode* Node, vkr_CEngMiscSpaceEntry* Entry);

  // Bound propagation.
  void UpdateNodeUpwards(vkr_CEngMiscSpaceNode* Node);
  void UpdateEntryUpwards(vkr_CEngMiscSpaceEntry* Entry,
                          const vkr_CEngMiscSpaceEntry* ForceThrough = nullptr);

  // Extraction and pruning.
  void EntryExtract(vkr_CEngMiscSpaceEntry* Entry);
  vkr_CEngMiscSpaceEntry* ExtractFromNode(vkr_CEngMiscSpaceEntry*& Promoted,
                                          vkr_CEngMiscSpaceEntry* Entry);
  void ExtractUpdateCheckObsolete(vkr_CEngMiscSpaceNode* Node, vkr_CEngMiscSpaceEntry* Entry,
                                  const vkr_CEngMiscSpaceEntry* Promoted);
  void CheckObsolete(vkr_CEngMiscSpaceNode* Node);
  void ExtractRecEntry(vkr_CEngMiscSpaceEntry* Entry);
  void ExtractRecNode(vkr_CEngMiscSpaceNode* Node);

  // Cell geometry.
  bool BelongsTo(const vkr_CUtilVec3<float>& Cen, const vkr_CUtilVec3<float>& Ext,
                 const vkr_CUtilVec3<float>& NodeCen, const vkr_CUtilVec3<float>& NodeExt) const;
  void CalcExpCenExt(vkr_CUtilVec3<float>& Cen, vkr_CUtilVec3<float>& Ext,
                     const vkr_CUtilVec3<float>& Pos, std::int32_t Exp) const;
  void CalcBrCenExt(vkr_CUtilVec3<float>& BrCen, vkr_CUtilVec3<float>& BrExt,
                    vkr_EngMiscSplitAxis& BrSplit, const vkr_CUtilVec3<float>& Cen1,
                    const vkr_CUtilVec3<float>& Ext1, const vkr_CUtilVec3<float>& Cen2,
                    const vkr_CUtilVec3<float>& Ext2) const;
  void CalcCenExtSplitFromGeo(vkr_CUtilVec3<float>& Cen, vkr_CUtilVec3<float>& Ext,
                              vkr_EngMiscSplitAxis& Split, const vkr_CUtilVec3<float>& GeoCen,
                              const vkr_CUtilVec3<float>& GeoExt) const;
  static vkr_CUtilVec3<float> CalcEntryExt(const vkr_CEngMiscSpaceEntry* Entry);

  // Enumeration (walk/eng_misc_space_enum.cpp).
  // Pruned: the walk of EnumPruned, which also tests entry subtrees' bounds.
  static void EnumNode(vkr_CEngSpaceJob* Job, const vkr_CEngMiscSpaceNode* Node, bool Pruned);
  static void EnumEntry(vkr_CEngSpaceJob* Job, const vkr_CEngMiscSpaceEntry* Entry, bool Pruned);

  vkr_CEngMiscSpaceNode* m_FreeNodeList;
  vkr_CEngMiscSpaceNode* m_RootNode;
  std::size_t m_NodeCount;  ///< nodes in the tree: the size batch walks are planned by
  /// Tree size (nodes) from which a batch interleaves its walks; a constant
  /// held here so that tests can walk small trees interleaved.
  std::size_t m_InterleaveFromNodes;
  std::uint64_t m_ChangeCnt;  ///< see GetChangeCnt
  /// Restore's scratch, kept for the next one; may be null.
  vkr_CEngMiscRestoreUndo* m_RestoreUndo;
  /// Walks and changes in progress, counted by builds that check assertions
  /// (see vkr_CUse); there in every build, so that the layout is one.
  mutable std::atomic<std::uint64_t> m_Use;
};

/// Space as this module's space, for the view and the diagnostics: null when
/// Space is null or another implementation of vkr_CEngSpace (a wrapper, a
/// test double), so that no caller needs an unchecked cast.
VKR_ENG_MISC_API vkr_CEngMiscSpace* vkr_EngMiscSpaceCast(vkr_CEngSpace* Space);
VKR_ENG_MISC_API const vkr_CEngMiscSpace* vkr_EngMiscSpaceCast(const vkr_CEngSpace* Space);
