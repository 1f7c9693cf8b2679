// The walk of EnumReach, written over the same record-access policy as
// vkr_CEngMiscWalk (see eng_misc_space_walk.h), which it follows step for
// step, with the job's bound tests decided in float where its reach decides.
// Where it asks the job, it asks by the rules of vkr_CEngMiscWalkRules (the
// node's bound test, an entry subtree's); what it does with an entry whose
// box it meets is vkr_EngMiscReachOfferEntry, which the view's reach walks
// share.
//
// Every record's bounds are first compared with the reach, in one SIMD
// comparison where SSE2 is there (a scalar one elsewhere, with the same
// result): bounds clear of it, by more than the margin of the interface's
// vkr_CEngSpaceReach, are dropped with all below them; bounds inside the
// job's accepted bounds are taken whole, every entry below delivered in walk
// order without a test. Only what straddles the reach reaches the job: its
// CheckBound where the pruning walk calls it and the reach does not decide
// the bounds, its CheckBox for every entry but the axis-aligned ones the
// reach takes by their bounds.
//
// An entry without entry children keeps exactly its own box's bounds, so
// for it the comparison is the whole answer except where its box straddles;
// for an entry with entry children, whose bounds hold theirs too, the bounds
// of its own box, computed as the space computes them, decide the same way.
//
// The bounds a record gives through the policy must be stored Max right after
// Min, as the nodes and entries of the space keep them: the SIMD comparison
// reads them as two overlapping groups of four floats.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/sys/assert.h"
#include "walk/eng_misc_space_walk.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VKR_ENG_MISC_REACH_SSE2 1
#endif

/// Where bounds lie with respect to a reach.
enum class vkr_EngMiscReachSide { kClear, kStraddles, kInside };

// The margin (vkr_EngSpaceReachCoord, Edge and Floor) is evaluated in float;
// with the rounding of the subtraction, what it drops stays clear by more
// than nine tenths of the exact margin, beyond the three quarters within
// which a job may still accept.

/// A reach's sphere, and whether bounds, widened on each axis by their
/// margin, stay farther from it than its radius. In double, where the float
/// bounds and centre subtract exactly and the margin is far above the
/// rounding.
class vkr_CEngMiscReachSphere {
 public:
  explicit vkr_CEngMiscReachSphere(const vkr_CEngSpaceReach& Reach)
      : m_Has(Reach.m_SphereRadius >= 0.0f),
        m_Centre{Reach.m_SphereCentre.x, Reach.m_SphereCentre.y, Reach.m_SphereCentre.z},
        m_RadiusSq(double(Reach.m_SphereRadius) * Reach.m_SphereRadius * (1.0 + 0x1p-40)) {}

  bool IsClear(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const {
    if (!m_Has) return false;
    const double Lo[3] = {Min.x, Min.y, Min.z};
    const double Hi[3] = {Max.x, Max.y, Max.z};
    double Edge = 0.0;
    for (int i = 0; i < 3; ++i) Edge = Larger(Edge, Hi[i] - Lo[i]);
    const double Common = Edge * vkr_EngSpaceReachEdge + vkr_EngSpaceReachFloor;
    double DistSq = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double Mag = Larger(Lo[i] < 0.0 ? -Lo[i] : Lo[i], Hi[i] < 0.0 ? -Hi[i] : Hi[i]);
      const double Gap = Larger(Lo[i] - m_Centre[i], m_Centre[i] - Hi[i]) -
                         (Mag * vkr_EngSpaceReachCoord + Common);
      if (Gap > 0.0) DistSq += Gap * Gap;
    }
    return DistSq > m_RadiusSq;
  }

 private:
  // The bounds hold no NaN, so a plain comparison does.
  static double Larger(double a, double b) { return a < b ? b : a; }

  bool m_Has;
  double m_Centre[3];
  double m_RadiusSq;
};

/// Whether a reach's job accepts an entry's box without being asked: the box
/// is axis-aligned (rotation (0, 0, 0, +-1)) and its own bounds meet the
/// reach's m_AlignedMin..m_AlignedMax, where it asks for that.
class vkr_CEngMiscReachAligned {
 public:
  explicit vkr_CEngMiscReachAligned(const vkr_CEngSpaceReach& Reach)
      : m_On(Reach.m_AlignedByBounds), m_Min(Reach.m_AlignedMin), m_Max(Reach.m_AlignedMax) {}

  bool IsOn() const { return m_On; }
  bool Takes(const vkr_CUtilQuat<float>& Rot, const vkr_CUtilVec3<float>& Min,
             const vkr_CUtilVec3<float>& Max) const {
    return m_On && Rot.x == 0.0f && Rot.y == 0.0f && Rot.z == 0.0f &&
           (Rot.w == 1.0f || Rot.w == -1.0f) && Min.x <= m_Max.x && m_Min.x <= Max.x &&
           Min.y <= m_Max.y && m_Min.y <= Max.y && Min.z <= m_Max.z && m_Min.z <= Max.z;
  }

 private:
  bool m_On;
  vkr_CUtilVec3<float> m_Min, m_Max;
};

/// What a reach walk does with an entry whose own box's bounds, Min..Max,
/// lie on side Own of the reach: inside the accepted bounds the job takes it
/// untested; straddling, it takes it when the reach takes its axis-aligned
/// box by its bounds or its CheckBox accepts; clear, nothing. There is no
/// consistency check: the reach's comparison, not the job's bound test,
/// decided the bounds.
template <class TRecords>
void vkr_EngMiscReachOfferEntry(const TRecords& R, vkr_CEngSpaceJob* Job,
                                const vkr_CEngMiscReachAligned& Aligned, typename TRecords::Entry E,
                                vkr_EngMiscReachSide Own, const vkr_CUtilVec3<float>& Min,
                                const vkr_CUtilVec3<float>& Max) {
  vkr_CEngSpaceEntry* JobEntry = R.JobEntry(E);
  if (Own == vkr_EngMiscReachSide::kInside ||
      (Own == vkr_EngMiscReachSide::kStraddles &&
       (Aligned.Takes(R.Rot(E), Min, Max) ||
        Job->CheckBox(JobEntry, R.Pos(E), R.Rot(E), R.Ext(E))))) {
    Job->TakeEntry(JobEntry);
  }
}

// Most bounds a walk compares lie well apart from the reach. The margin of
// bounds Around is on each axis at least that of any bounds inside them (each
// of its terms grows with the bounds, and so does its float rounding), so
// bounds inside Around that stay apart from the reach by twice that margin,
// Pad, are clear by the reach's own comparison; only the others need it.
inline void vkr_EngMiscReachCalcNearPad(float (&Pad)[3], const vkr_CUtilVec3<float>& AroundMin,
                                        const vkr_CUtilVec3<float>& AroundMax) {
  const float Lo[3] = {AroundMin.x, AroundMin.y, AroundMin.z};
  const float Hi[3] = {AroundMax.x, AroundMax.y, AroundMax.z};
  float Edge = 0.0f;
  for (int i = 0; i < 3; ++i) Edge = std::fmax(Edge, Hi[i] - Lo[i]);
  const float Common = vkr_EngSpaceReachFloor + vkr_EngSpaceReachEdge * Edge;
  for (int i = 0; i < 3; ++i) {
    const float Mag = std::fmax(std::fabs(Lo[i]), std::fabs(Hi[i]));
    Pad[i] = 2.0f * (Mag * vkr_EngSpaceReachCoord + Common);
  }
}

/// The test that finds most clear bounds at the cost of an overlap test
/// (see vkr_EngMiscReachCalcNearPad), for bounds inside the Around it is set
/// with; and the plain overlap with the reach.
class vkr_CEngMiscReachNear {
 public:
  void Set(const vkr_CEngSpaceReach& Reach, const vkr_CUtilVec3<float>& AroundMin,
           const vkr_CUtilVec3<float>& AroundMax) {
    float Pad[3];
    vkr_EngMiscReachCalcNearPad(Pad, AroundMin, AroundMax);
#if defined(VKR_ENG_MISC_REACH_SSE2)
    m_Min = _mm_setr_ps(Reach.m_Min.x, Reach.m_Min.y, Reach.m_Min.z, 0.0f);
    m_Max = _mm_setr_ps(Reach.m_Max.x, Reach.m_Max.y, Reach.m_Max.z, 0.0f);
    m_Pad = _mm_setr_ps(Pad[0], Pad[1], Pad[2], 0.0f);
#else
    m_Min = Reach.m_Min;
    m_Max = Reach.m_Max;
    m_Pad = vkr_CUtilVec3<float>(Pad[0], Pad[1], Pad[2]);
#endif
  }

  /// True when Min..Max, inside Around, are clear of the reach. Max must
  /// follow Min in memory, as the records keep them.
  bool IsFar(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const {
#if defined(VKR_ENG_MISC_REACH_SSE2)
    const __m128 Lo = _mm_loadu_ps(&Min.x);
    const __m128 HiRaw = _mm_loadu_ps(&Max.x - 1);  // Min.z, Max.x, Max.y, Max.z
    const __m128 Hi = _mm_shuffle_ps(HiRaw, HiRaw, _MM_SHUFFLE(0, 3, 2, 1));
    const __m128 Near = _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(Lo, m_Pad), m_Max),
                                   _mm_cmple_ps(m_Min, _mm_add_ps(Hi, m_Pad)));
    return (_mm_movemask_ps(Near) & 7) != 7;
#else
    return !(Min.x - m_Pad.x <= m_Max.x && m_Min.x <= Max.x + m_Pad.x &&
             Min.y - m_Pad.y <= m_Max.y && m_Min.y <= Max.y + m_Pad.y &&
             Min.z - m_Pad.z <= m_Max.z && m_Min.z <= Max.z + m_Pad.z);
#endif
  }

  /// Whether Min..Max overlap the reach, faces included.
  bool Overlaps(const vkr_CUtilVec3<float>& Min, const vkr_CUtilVec3<float>& Max) const {
#if defined(VKR_ENG_MISC_REACH_SSE2)
    const __m128 Lo = _mm_loadu_ps(&Min.x);
    const __m128 HiRaw = _mm_loadu_ps(&Max.x - 1);
    const __m128 Hi = _mm_shuffle_ps(HiRaw, HiRaw, _MM_SHUFFLE(0, 3, 2, 1));
    const __m128 Meets = _mm_and_ps(_mm_cmple_ps(Lo, m_Max), _mm_cmple_ps(m_Min, Hi));
    return (_mm_movemask_ps(Meets) & 7) == 7;
#else
    return Min.x <= m_Max.x && m_Min.x <= Max.x && Min.y <= m_Max.y && m_Min.y <= Max.y &&
           Min.z <= m_Max.z && m_Min.z <= Max.z;
#endif
  }

 private:
#if defined(VKR_ENG_MISC_REACH_SSE2)
  __m128 m_Min, m_Max;  ///< the reach
  __m128 m_Pad;         ///< twice Around's margin on each axis
#else
  vkr_CUtilVec3<float> m_Min, m_Max;
  vkr_CUtilVec3<float> m_Pad;
#endif
};

/// A reach and its comparison with bounds, one axis after another: the
/// reference, and the test where SSE2 is missing.
class vkr_CEngMiscReachScalar {
 public:
  explicit vkr_CEngMiscReachScalar(const vkr_CEngSpaceReach& Reach)
      : m_Sphere(Reach),
        m_Min{Reach.m_Min.x, Reach.m_Min.y, Reach.m_Min.z},
        m_Max{Reach.m_Max.x, Reach.m_Max.y, Reach.m_Max.z},
        m_AcceptMin{Reach.m_AcceptMin.x, Reach.m_AcceptMin.y, Reach.m_AcceptMin.z},
        m_AcceptMax{Reach.m_AcceptMax.x, Reach.m_AcceptMax.y, Reach.m_AcceptMax.z} {}

  /// Where Min..Max lie. Bounds clear of the reach by no more than their
  /// margin straddle: only the job can tell about them.
  vkr_EngMiscReachSide Classify(const vkr_CUtilVec3<float>& Min,
                                const vkr_CUtilVec3<float>& Max) const {
    const float Lo[3] = {Min.x, Min.y, Min.z};
    const float Hi[3] = {Max.x, Max.y, Max.z};
    float Edge = 0.0f;
    for (int i = 0; i < 3; ++i) Edge = std::fmax(Edge, Hi[i] - Lo[i]);
    const float Common = vkr_EngSpaceReachFloor + vkr_EngSpaceReachEdge * Edge;
    bool Inside = true;
    for (int i = 0; i < 3; ++i) {
      const float Mag = std::fmax(std::fabs(Lo[i]), std::fabs(Hi[i]));
      const float Pad = Mag * vkr_EngSpaceReachCoord + Common;
      if (!(Lo[i] - Pad <= m_Max[i] && m_Min[i] <= Hi[i] + Pad)) {
        return vkr_EngMiscReachSide::kClear;
      }
      Inside = Inside && m_AcceptMin[i] <= Lo[i] && Hi[i] <= m_AcceptMax[i];
    }
    if (Inside) return vkr_EngMiscReachSide::kInside;
    if (m_Sphere.IsClear(Min, Max)) {
      return vkr_EngMiscReachSide::kClear;
    }
    return vkr_EngMiscReachSide::kStraddles;
  }

 private:
  vkr_CEngMiscReachSphere m_Sphere;
  float m_Min[3], m_Max[3];
  float m_AcceptMin[3], m_AcceptMax[3];
};

#if defined(VKR_ENG_MISC_REACH_SSE2)

/// The same comparison on all three axes at once; Max must follow Min in
/// memory, as the records keep them.
class vkr_CEngMiscReachSse2 {
 public:
  explicit vkr_CEngMiscReachSse2(const vkr_CEngSpaceReach& Reach)
      : m_Sphere(Reach),
        m_Min(_mm_setr_ps(Reach.m_Min.x, Reach.m_Min.y, Reach.m_Min.z, 0.0f)),
        m_Max(_mm_setr_ps(Reach.m_Max.x, Reach.m_Max.y, Reach.m_Max.z, 0.0f)),
        m_AcceptMin(
            _mm_setr_ps(Reach.m_AcceptMin.x, Reach.m_AcceptMin.y, Reach.m_AcceptMin.z, 0.0f)),
        m_AcceptMax(
            _mm_setr_ps(Reach.m_AcceptMax.x, Reach.m_AcceptMax.y, Reach.m_AcceptMax.z, 0.0f)) {}

  vkr_EngMiscReachSide Classify(const vkr_CUtilVec3<float>& Min,
                                const vkr_CUtilVec3<float>& Max) const {
    // Lanes x, y, z and a fourth that holds a neighbour and is ignored.
    const __m128 Lo = _mm_loadu_ps(&Min.x);
    const __m128 HiRaw = _mm_loadu_ps(&Max.x - 1);  // Min.z, Max.x, Max.y, Max.z
    const __m128 Hi = _mm_shuffle_ps(HiRaw, HiRaw, _MM_SHUFFLE(0, 3, 2, 1));
    // Bounds that overlap the reach meet it whatever the margin: the common
    // case of a walk, which needs no margin.
    const __m128 Overlaps = _mm_and_ps(_mm_cmple_ps(Lo, m_Max), _mm_cmple_ps(m_Min, Hi));
    if ((_mm_movemask_ps(Overlaps) & 7) == 7) {
      const __m128 Inside =
          _mm_and_ps(_mm_cmple_ps(m_AcceptMin, Lo), _mm_cmple_ps(Hi, m_AcceptMax));
      if ((_mm_movemask_ps(Inside) & 7) == 7) return vkr_EngMiscReachSide::kInside;
      return m_Sphere.IsClear(Min, Max) ? vkr_EngMiscReachSide::kClear
                                        : vkr_EngMiscReachSide::kStraddles;
    }
    const __m128 AbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 Mag = _mm_max_ps(_mm_and_ps(Lo, AbsMask), _mm_and_ps(Hi, AbsMask));
    // The largest edge over x, y and z, never below zero.
    const __m128 Size = _mm_max_ps(_mm_sub_ps(Hi, Lo), _mm_setzero_ps());
    const __m128 SizeY = _mm_shuffle_ps(Size, Size, _MM_SHUFFLE(0, 0, 0, 1));
    const __m128 SizeZ = _mm_shuffle_ps(Size, Size, _MM_SHUFFLE(0, 0, 0, 2));
    const __m128 Edge = _mm_max_ss(_mm_max_ss(Size, SizeY), SizeZ);
    const __m128 Common =
        _mm_add_ps(_mm_set1_ps(vkr_EngSpaceReachFloor),
                   _mm_mul_ps(_mm_set1_ps(vkr_EngSpaceReachEdge), _mm_shuffle_ps(Edge, Edge, 0)));
    const __m128 Pad = _mm_add_ps(_mm_mul_ps(Mag, _mm_set1_ps(vkr_EngSpaceReachCoord)), Common);
    const __m128 Meets = _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(Lo, Pad), m_Max),
                                    _mm_cmple_ps(m_Min, _mm_add_ps(Hi, Pad)));
    if ((_mm_movemask_ps(Meets) & 7) != 7) return vkr_EngMiscReachSide::kClear;
    return m_Sphere.IsClear(Min, Max) ? vkr_EngMiscReachSide::kClear
                                      : vkr_EngMiscReachSide::kStraddles;
  }

 private:
  vkr_CEngMiscReachSphere m_Sphere;
  __m128 m_Min, m_Max;
  __m128 m_AcceptMin, m_AcceptMax;
};

using vkr_CEngMiscReachTest = vkr_CEngMiscReachSse2;
#else
using vkr_CEngMiscReachTest = vkr_CEngMiscReachScalar;
#endif

/// One job's walk with its reach, a record a step, like vkr_CEngMiscWalk.
/// A record is compared with the reach by the step that finds it, so what
/// lies clear never goes on the stack.
template <class TRecords, std::size_t TStackSize = 96>
class vkr_CEngMiscReachWalk {
 public:
  using Node = std::remove_pointer_t<typename TRecords::Node>;
  using Entry = std::remove_pointer_t<typename TRecords::Entry>;

  vkr_CEngMiscReachWalk() : m_Test(vkr_CEngSpaceReach{}), m_Aligned(vkr_CEngSpaceReach{}) {}

  /// Starts Job's walk at Root with the reach it declares.
  void Start(vkr_CEngSpaceJob* Job, const vkr_CEngSpaceReach& Reach, const Node* Root) {
    m_Job = Job;
    m_Test = vkr_CEngMiscReachTest(Reach);
    m_Aligned = vkr_CEngMiscReachAligned(Reach);
    m_Near.Set(Reach, TRecords::NodeMin(Root), TRecords::NodeMax(Root));
    m_AskBounds = !Reach.m_BoundsByReach;
    m_Top = 0;
    Item Next[3];
    int Count = 0;
    OfferNode(Next, Count, Root);
    if (Count) Push(Next[0]);
  }
  /// True while records remain to be walked.
  bool IsRunning() const { return m_Top != 0; }
  /// Walks the record on top of the stack.
  void Step() {
    VKR_ASSERT(m_Top != 0);
    const Item Top = m_Stack[--m_Top];
    if (m_Top + 3 > TStackSize) {
      WalkWhole(Top);
      return;
    }
    Item Next[3];
    for (int i = Expand(Next, Top); i-- > 0;) Push(Next[i]);
  }

 private:
  // A record that meets the reach, still to be walked, or one whose whole
  // subtree lies inside it, to be taken.
  struct Item {
    enum Kind : std::uintptr_t { kNode, kEntry, kTakeNode, kTakeEntry };
    static constexpr std::uintptr_t kKindMask = 3;
    static_assert(alignof(Node) > kKindMask && alignof(Entry) > kKindMask,
                  "the kind fits in the low bits of a record's address");

    static Item Of(Kind K, const void* Record) {
      return {reinterpret_cast<std::uintptr_t>(Record) | K};
    }
    Kind GetKind() const { return Kind(m_Bits & kKindMask); }
    bool IsNode() const { return GetKind() == kNode || GetKind() == kTakeNode; }
    const Node* GetNode() const { return reinterpret_cast<const Node*>(m_Bits & ~kKindMask); }
    const Entry* GetEntry() const { return reinterpret_cast<const Entry*>(m_Bits & ~kKindMask); }

    std::uintptr_t m_Bits;
  };

  void Push(Item It) {
    if (It.IsNode()) {
      TRecords::PrefetchNode(It.GetNode());
    } else {
      TRecords::PrefetchEntry(It.GetEntry());
    }
    m_Stack[m_Top++] = It;
  }

  void WalkWhole(Item It) {
    Item Next[3];
    const int Count = Expand(Next, It);
    for (int i = 0; i < Count; ++i) WalkWhole(Next[i]);
  }

  // Does one record and gives what is to be walked after it, in walk order
  // (the node's entries, then its low and high branch); returns how many.
  int Expand(Item (&Next)[3], Item It) {
    switch (It.GetKind()) {
      case Item::kNode:
        return ExpandNode(Next, It.GetNode());
      case Item::kEntry:
        return ExpandEntry(Next, It.GetEntry(), m_AskBounds);
      case Item::kTakeNode:
        return TakeNode(Next, It.GetNode());
      case Item::kTakeEntry:
        return TakeEntry(Next, It.GetEntry());
    }
    return 0;
  }

  // The reach's comparison, after the test that finds most clear bounds
  // (every record lies inside the root's bounds).
  vkr_EngMiscReachSide Classify(const vkr_CUtilVec3<float>& Min,
                                const vkr_CUtilVec3<float>& Max) const {
    if (m_Near.IsFar(Min, Max)) return vkr_EngMiscReachSide::kClear;
    return m_Test.Classify(Min, Max);
  }

  // Adds a node to Next as its bounds decide. A leaf's bounds are its entry
  // tree's, so its root entry stands in for it, except where the pruning
  // walk would ask the leaf's bound test: a leaf of several entries.
  void OfferNode(Item (&Next)[3], int& Count, const Node* N) const {
    const Entry* Root = TRecords::EntryRoot(N);
    const bool IsLeaf = !TRecords::Lo(N) && !TRecords::Hi(N) &&
                        !(m_AskBounds && (TRecords::Left(Root) || TRecords::Right(Root)));
    switch (Classify(TRecords::NodeMin(N), TRecords::NodeMax(N))) {
      case vkr_EngMiscReachSide::kClear:
        return;
      case vkr_EngMiscReachSide::kInside:
        Next[Count++] = IsLeaf ? Item::Of(Item::kTakeEntry, TRecords::EntryRoot(N))
                               : Item::Of(Item::kTakeNode, N);
        return;
      case vkr_EngMiscReachSide::kStraddles:
        Next[Count++] =
            IsLeaf ? Item::Of(Item::kEntry, TRecords::EntryRoot(N)) : Item::Of(Item::kNode, N);
        return;
    }
  }

  void OfferEntry(Item (&Next)[3], int& Count, const Entry* E) const {
    switch (Classify(TRecords::EntryMin(E), TRecords::EntryMax(E))) {
      case vkr_EngMiscReachSide::kClear:
        return;
      case vkr_EngMiscReachSide::kInside:
        Next[Count++] = Item::Of(Item::kTakeEntry, E);
        return;
      case vkr_EngMiscReachSide::kStraddles:
        Next[Count++] = Item::Of(Item::kEntry, E);
        return;
    }
  }

  // A node with branches, or a leaf of several entries, whose bounds
  // straddle the reach; the pruning walk offers them to the job. A leaf's
  // bounds are those of its root entry, which the job then is not asked
  // about again.
  int ExpandNode(Item (&Next)[3], const Node* N) {
    const int Branches = int{TRecords::Lo(N) != nullptr} + int{TRecords::Hi(N) != nullptr};
    if (m_AskBounds &&
        !vkr_CEngMiscWalkRules::PassesNode(m_Records, m_Job, TRecords::LinksOf(N), Branches)) {
      return 0;
    }
    if (!TRecords::Lo(N) && !TRecords::Hi(N))
      return ExpandEntry(Next, TRecords::EntryRoot(N), false);
    int Count = 0;
    if (const Entry* Root = TRecords::EntryRoot(N)) OfferEntry(Next, Count, Root);
    if (const Node* Lo = TRecords::Lo(N)) OfferNode(Next, Count, Lo);
    if (const Node* Hi = TRecords::Hi(N)) OfferNode(Next, Count, Hi);
    return Count;
  }

  // An entry whose bounds straddle the reach. Those of an entry with entry
  // children hold more than its box, whose own bounds then decide first.
  int ExpandEntry(Item (&Next)[3], const Entry* E, bool AskBounds) {
    const Entry* Left = TRecords::Left(E);
    const Entry* Right = TRecords::Right(E);
    vkr_EngMiscReachSide Own = vkr_EngMiscReachSide::kStraddles;
    vkr_CUtilVec3<float> Bounds[2] = {TRecords::EntryMin(E), TRecords::EntryMax(E)};
    if (Left || Right) {
      if (vkr_CEngMiscWalkRules::PrunesEntry(m_Records, m_Job, E, AskBounds, true)) return 0;
      vkr_EngSpaceCalcBoxBounds(Bounds[0], Bounds[1], TRecords::Pos(E), TRecords::Rot(E),
                                TRecords::Ext(E));
      Own = Classify(Bounds[0], Bounds[1]);
    }
    vkr_EngMiscReachOfferEntry(m_Records, m_Job, m_Aligned, E, Own, Bounds[0], Bounds[1]);
    int Count = 0;
    if (Left) OfferEntry(Next, Count, Left);
    if (Right) OfferEntry(Next, Count, Right);
    return Count;
  }

  int TakeNode(Item (&Next)[3], const Node* N) {
    int Count = 0;
    if (const Entry* Root = TRecords::EntryRoot(N))
      Next[Count++] = Item::Of(Item::kTakeEntry, Root);
    if (const Node* Lo = TRecords::Lo(N)) Next[Count++] = Item::Of(Item::kTakeNode, Lo);
    if (const Node* Hi = TRecords::Hi(N)) Next[Count++] = Item::Of(Item::kTakeNode, Hi);
    return Count;
  }

  int TakeEntry(Item (&Next)[3], const Entry* E) {
    m_Job->TakeEntry(TRecords::JobEntry(E));
    int Count = 0;
    if (const Entry* Left = TRecords::Left(E)) Next[Count++] = Item::Of(Item::kTakeEntry, Left);
    if (const Entry* Right = TRecords::Right(E)) Next[Count++] = Item::Of(Item::kTakeEntry, Right);
    return Count;
  }

  TRecords m_Records;
  vkr_CEngSpaceJob* m_Job = nullptr;
  vkr_CEngMiscReachTest m_Test;
  vkr_CEngMiscReachAligned m_Aligned;
  vkr_CEngMiscReachNear m_Near;
  bool m_AskBounds = false;
  std::size_t m_Top = 0;
  Item m_Stack[TStackSize];
};
