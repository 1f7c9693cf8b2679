// velkor/eng_interf/space.h - the abstract space, entry and job.
//
// A space holds entries, oriented boxes placed by the caller, and runs jobs
// over them. Spaces and entries are reference counted and handed out as
// vkr_CUtilPtr. The order of the virtual operations below is part of the
// contract between the engine and the modules that implement them.
//
// Threading: a space and its entries are used by one thread at a time while
// anything changes. Enum, EnumPruned, EnumBatch and EnumReach change nothing,
// so several threads may run jobs over one space at once as long as no
// thread changes the space or its entries meanwhile. A job must never change
// the space it is enumerating. An implementation may report a change during
// a walk, or a walk during a change, as the programming error it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor/comp/comp_obj.h"
#include "velkor/math/quat.h"
#include "velkor/math/vec3.h"
#include "velkor/util/eye.h"
#include "velkor/util/ptr.h"
#include "velkor/util/ptr_base.h"

#if defined(_WIN32)
#if defined(VKR_ENG_INTERF_BUILD)
#define VKR_ENG_INTERF_API __declspec(dllexport)
#else
#define VKR_ENG_INTERF_API __declspec(dllimport)
#endif
#else
#define VKR_ENG_INTERF_API __attribute__((visibility("default")))
#endif

class vkr_CEngSpaceJob;

/// What a job tells EnumReach about itself: float bounds that every box it
/// accepts meets, and what its tests decide beyond them.
///
/// Bounds Min..Max have a margin on each axis, enough for the rounding of a
/// space's float bounds (vkr_EngSpaceReachCoord and the terms beside it, in
/// velkor/eng_interf/space_bounds.h). A space drops only
/// bounds that stay apart from the reach on some axis by more than their
/// margin (evaluated in float). A job run with a reach must
/// - reject in CheckBox every entry whose GetBounds, or own box's bounds
///   (vkr_EngSpaceCalcBoxBounds), stay apart from the reach on some axis by
///   more than three quarters of their margin;
/// - never reject in CheckBound bounds around an entry CheckBox accepts (the
///   rule of every walk) and return true from PreferFirst always;
/// - accept in CheckBox every entry whose own box's bounds
///   (vkr_EngSpaceCalcBoxBounds) lie inside m_AcceptMin..m_AcceptMax, faces
///   included (bounds with Min above Max on an axis hold none);
/// - with a sphere (m_SphereRadius at least zero), accept only boxes that
///   come within m_SphereRadius (plus 2^-24 of the box's largest edge) of
///   m_SphereCentre. The space then also drops bounds that, widened on each
///   axis by their margin, stay farther away;
/// - with m_AlignedByBounds, accept in CheckBox every entry whose rotation is
///   (0, 0, 0, 1) or (0, 0, 0, -1) and whose own box's bounds
///   (vkr_EngSpaceCalcBoxBounds) meet m_AlignedMin..m_AlignedMax: on each
///   axis, Min <= m_AlignedMax and m_AlignedMin <= Max, faces included. The
///   space then takes such entries without asking CheckBox. Those bounds may
///   be inverted (m_AlignedMin above m_AlignedMax), which asks an entry's
///   bounds to hold the span between them. The bounds are rounded to
///   nearest, so a job declares them inside its own test by that rounding;
/// - with m_AlignedByBounds and m_RotatedByBounds, the same for entries of
///   every rotation: CheckBox accepts every entry whose own box's bounds meet
///   m_AlignedMin..m_AlignedMax, which the space then takes without asking.
///   For a job whose test is whether those bounds meet a box.
/// Its CheckBound and CheckBox may not depend on the calls made before.
struct vkr_CEngSpaceReach {
  vkr_CUtilVec3<float> m_Min;
  vkr_CUtilVec3<float> m_Max;
  vkr_CUtilVec3<float> m_AcceptMin;     ///< CheckBox accepts every box whose bounds lie
  vkr_CUtilVec3<float> m_AcceptMax;     ///< inside these, within Min..Max
  vkr_CUtilVec3<float> m_SphereCentre;  ///< every box accepted comes within the radius
  float m_SphereRadius;                 ///< of the centre; negative: no sphere
  bool m_BoundsByReach;  ///< CheckBound prunes little the reach does not: never ask it
  // Appended; a reach written without them leaves them off.
  bool m_AlignedByBounds = false;           ///< axis-aligned boxes are decided by their bounds
  vkr_CUtilVec3<float> m_AlignedMin{0.0f};  ///< an axis-aligned box whose bounds meet these
  vkr_CUtilVec3<float> m_AlignedMax{0.0f};  ///< is accepted
  bool m_RotatedByBounds = false;           ///< so is any box whose bounds meet them
};

/// Receives the bytes of a saved space, in order.
class VKR_ENG_INTERF_API vkr_CEngSpaceSink {
 public:
  virtual ~vkr_CEngSpaceSink();
  /// Appends Size bytes after the ones before; false when they cannot be
  /// kept, which fails the save.
  virtual bool Write(const void* Data, std::size_t Size) = 0;
};

/// One oriented box in a space.
class VKR_ENG_INTERF_API vkr_CEngSpaceEntry : public vkr_CUtilPtrBase {
 public:
  vkr_CEngSpaceEntry();
  ~vkr_CEngSpaceEntry() override;

  /// The watched user object; null when none was set or it has gone since.
  virtual vkr_CUtilRecogEyeBase* GetUser() = 0;
  /// Watches User (null: nothing). Adds no reference.
  virtual void SetUser(vkr_CUtilRecogEyeBase* User) = 0;
  /// True while the entry is placed in its space.
  virtual bool IsInserted() = 0;
  /// The last box given to Appoint, or the zero box after Extract.
  virtual void GetBox(vkr_CUtilVec3<float>& Pos, vkr_CUtilQuat<float>& Rot,
                      vkr_CUtilVec3<float>& Ext) const = 0;
  /// Takes the entry out of its space and clears its box.
  virtual void Extract() = 0;
  /// Places or moves the entry: centre, orientation, half extent along the
  /// box's own axes. A non-finite component takes the entry out instead.
  virtual void Appoint(const vkr_CUtilVec3<float>& Pos, const vkr_CUtilQuat<float>& Rot,
                       const vkr_CUtilVec3<float>& Ext) = 0;
  /// The bounds the space keeps for the entry: they enclose its world box and
  /// those of the entries below it in its node's entry tree, and are exactly
  /// its world box when it is alone in its node; the zero box when it is not
  /// inserted. Cheap, and valid to call from a job: a job may reject an entry
  /// on these bounds before any exact test of its box.
  virtual void GetBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max) const = 0;
  /// Places or moves the entry as an axis-aligned box given by its corners:
  /// the entry keeps the identity rotation and a centre and half extent
  /// rounded outward, so that its world box (Pos -/+ Ext in float) contains
  /// [Min, Max] bit for bit; it may be larger by a few units in the last
  /// place. A non-finite component, or Min above Max on some axis, takes the
  /// entry out instead, as Appoint does for a non-finite box.
  virtual void AppointBounds(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) = 0;
  /// Keeps a plain value of the caller's with the entry (0 for a new entry),
  /// so that code holding an entry, a job's candidate say, reaches its own
  /// record without a look-up. The space never reads it; placing, moving
  /// and extracting keep it.
  virtual void SetTag(std::uintptr_t Tag) = 0;
  /// The value last given to SetTag; 0 when none was.
  virtual std::uintptr_t GetTag() const = 0;
};

/// A spatial index of entries.
class VKR_ENG_INTERF_API vkr_CEngSpace : public vkr_CUtilPtrBase,
                                         public virtual vkr_CUtilEyeBase,
                                         public vkr_CCompObj {
 public:
  vkr_CEngSpace();
  ~vkr_CEngSpace() override;

  /// Takes every entry out at once; the entries keep their boxes.
  virtual void ExtractAll() = 0;
  /// A new entry of this space, not placed; empty when out of memory.
  virtual vkr_CUtilPtr<vkr_CEngSpaceEntry> CreateEntry() = 0;
  /// Runs Job over the space; an empty space makes no call of the job.
  virtual void Enum(vkr_CEngSpaceJob* Job) const = 0;
  /// Places Count entries, Entries[i] with Pos[i], Rot[i] and Ext[i], with
  /// exactly the result of calling Appoint on each in order: a non-finite box
  /// takes its entry out, an entry listed twice ends with its later box, and
  /// an entry of another space is placed in that space. Null entries are
  /// skipped. Meant for the frame where many boxes move: the space reads the
  /// records it will touch ahead of time.
  virtual void AppointBatch(vkr_CEngSpaceEntry* const* Entries, const vkr_CUtilVec3<float>* Pos,
                            const vkr_CUtilQuat<float>* Rot, const vkr_CUtilVec3<float>* Ext,
                            std::size_t Count) = 0;
  /// Runs Job as Enum does, with one more kind of call: inside a node's entry
  /// tree, an entry with entry children is first offered to CheckBound with
  /// the bounds of its subtree (itself and every entry below it), and when
  /// that returns false neither the entry nor anything below it is tested.
  /// An entry without entry children gets no bound test. Otherwise the calls
  /// and their order are Enum's.
  virtual void EnumPruned(vkr_CEngSpaceJob* Job) const = 0;
  /// Runs Count jobs on the calling thread, each seeing exactly the calls, in
  /// exactly the order, that Enum (Pruned false) or EnumPruned (Pruned true)
  /// would make of it alone; the calls of different jobs may interleave. Null
  /// jobs are skipped.
  virtual void EnumBatch(vkr_CEngSpaceJob* const* Jobs, std::size_t Count, bool Pruned) const = 0;
  /// Runs Count jobs on the calling thread, Jobs[i] declaring Reaches[i]
  /// (see vkr_CEngSpaceReach), so that each receives with TakeEntry exactly
  /// the entries EnumPruned would give it, in the same order, while the
  /// space decides in float what the reach decides: records clear of it get
  /// no call, and an entry whose bounds lie inside the accepted bounds (or,
  /// where the reach says so, an axis-aligned box whose bounds meet its
  /// aligned bounds) is taken without one. Null jobs are skipped.
  ///
  /// What a job with a reach may rely on, whose CheckBound answers by the
  /// bounds alone:
  /// - it is never asked PreferFirst, nor the consistency check;
  /// - without m_BoundsByReach, its calls are EnumPruned's calls with some
  ///   left out: the same calls, Ids and arguments, in the same order (a
  ///   leaf node of several entries is asked by the node, as EnumPruned asks
  ///   first, and not again by its root entry, whose bounds are the same);
  /// - with m_BoundsByReach, it is never asked CheckBound, and its CheckBox
  ///   and TakeEntry calls are EnumPruned's with some left out and some
  ///   CheckBox calls added, in walk order: those of entries that the job's
  ///   bound tests would have pruned, though the entry's bounds, its own
  ///   box's bounds and those of every record above them come within the
  ///   margin of the reach (and of its sphere);
  /// - CheckBox is asked only about entries whose own box's bounds come
  ///   within that margin and do not lie inside the accepted bounds;
  /// - TakeEntry of an entry follows its CheckBox directly when that said
  ///   true, and comes without a CheckBox for the entries taken without one.
  /// The default runs EnumPruned on each job, which satisfies all of this.
  virtual void EnumReach(vkr_CEngSpaceJob* const* Jobs, const vkr_CEngSpaceReach* Reaches,
                         std::size_t Count) const;
  /// The bounds of every inserted entry together, as the space keeps them
  /// (each entry's world box bounds, see GetBounds); the empty bounds of
  /// velkor/eng_interf/space_bounds.h when nothing is inserted. Cheap.
  virtual void GetTotalBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max) const = 0;
  /// Writes the space and the listed entries Entries[0..Count) to Sink in a
  /// versioned format without pointers: the tree, how many recycled nodes it
  /// keeps, and each listed entry's box, weight, bounds and links, inserted
  /// or not. Every inserted entry must be listed once. False with Fault when
  /// the list does not cover the tree or the sink fails, true with Fault null
  /// otherwise (as Restore and Clone); allocates nothing.
  /// Changes nothing, but like a placement it needs the space to itself.
  virtual bool Save(const char*& Fault, vkr_CEngSpaceSink* Sink, vkr_CEngSpaceEntry* const* Entries,
                    std::size_t Count) = 0;
  /// Replaces the state of the space with a saved one: Entries[i], an entry
  /// of this space, takes the state of the i-th entry listed by Save, and
  /// every other inserted entry is taken out as by Extract. User references
  /// stay. On bad data, a list of another length or no memory: false with
  /// Fault, and the space and its entries are as they were. Once the space
  /// has nodes enough, allocates nothing.
  virtual bool Restore(const char*& Fault, const void* Data, std::size_t Size,
                       vkr_CEngSpaceEntry* const* Entries, std::size_t Count) = 0;
  /// A new space equal to this one, with NewEntries[i] (Count slots) the
  /// copy of Entries[i]; each copy watches the same user object and holds
  /// the same tag as its original when ShareUsers, none and 0 otherwise. False with Fault, and
  /// nothing made, when the list does not cover the tree or memory runs out.
  virtual bool Clone(const char*& Fault, vkr_CUtilPtr<vkr_CEngSpace>& NewSpace,
                     vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries,
                     vkr_CEngSpaceEntry* const* Entries, std::size_t Count, bool ShareUsers) = 0;
};

/// A read-only copy of a space's tree that runs jobs as the space does: each
/// walk makes exactly the calls, in the same order and with the same Ids,
/// that the space's operation of the same name would make, and hands jobs
/// the space's own entries. A copy that no longer matches its space is
/// stale: its walks then make no call and return false.
class VKR_ENG_INTERF_API vkr_CEngSpaceReader {
 public:
  virtual ~vkr_CEngSpaceReader();

  /// As vkr_CEngSpace::Enum; false when stale.
  virtual bool Enum(vkr_CEngSpaceJob* Job) const = 0;
  /// As vkr_CEngSpace::EnumPruned; false when stale.
  virtual bool EnumPruned(vkr_CEngSpaceJob* Job) const = 0;
  /// As vkr_CEngSpace::EnumBatch; false when stale.
  virtual bool EnumBatch(vkr_CEngSpaceJob* const* Jobs, std::size_t Count, bool Pruned) const = 0;
  /// As vkr_CEngSpace::EnumReach; false when stale.
  virtual bool EnumReach(vkr_CEngSpaceJob* const* Jobs, const vkr_CEngSpaceReach* Reaches,
                         std::size_t Count) const = 0;
};

/// A query over a space, written by the caller.
///
/// The space walks its tree depth first. For a node it may call CheckBound
/// with the node's bounds (false prunes everything below it), then tests the
/// node's entries with CheckBox, and for a node with two branches asks
/// PreferFirst which branch to walk first. Every entry accepted by CheckBox
/// is delivered with TakeEntry. Builds that check assertions first call
/// CheckBound once more with the entry's own bounds widened by 0.001 and
/// assert that it returns true (a bound test may not reject what the box test
/// accepts); builds with assertions compiled out skip that call, so a job
/// must not depend on receiving it. EnumPruned adds bound tests of entry
/// subtrees to this walk; see there.
class VKR_ENG_INTERF_API vkr_CEngSpaceJob {
 public:
  virtual ~vkr_CEngSpaceJob();

  /// True when the first bounds are to be walked before the second.
  virtual bool PreferFirst(const vkr_CUtilVec3<float>& BoundMin1,
                           const vkr_CUtilVec3<float>& BoundMax1,
                           const vkr_CUtilVec3<float>& BoundMin2,
                           const vkr_CUtilVec3<float>& BoundMax2) = 0;
  /// False when nothing inside the bounds is wanted. Id names the node or
  /// entry whose bounds these are.
  virtual bool CheckBound(const void* Id, const vkr_CUtilVec3<float>& BoundMin,
                          const vkr_CUtilVec3<float>& BoundMax) = 0;
  /// True when the entry, with this box, is wanted.
  virtual bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CUtilVec3<float>& Pos,
                        const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Ext) = 0;
  /// Receives an accepted entry.
  virtual void TakeEntry(vkr_CEngSpaceEntry* Entry) = 0;
};
