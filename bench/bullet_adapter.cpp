/*
 * Keeps benchmark boxes in a btDbvt and turns the leaves its walks report into hits or box ids. A
 * box id is both the index into the leaf table and the leaf's data pointer, so a box has to be
 * inserted before it can be moved or removed. Query and Ray pass each reported leaf through the
 * common test before counting it, while VisitInBox and VisitOnSeg hand on candidates without that
 * test. Ray and VisitOnSeg share one scratch stack, so casts on the same adapter must not overlap
 * in time.
 */
#include "bullet_adapter.h"

namespace {

btVector3 ToBt(const vkr_CBenchVec3& V) { return btVector3(V.x, V.y, V.z); }

vkr_CBenchVec3 FromBt(const btVector3& V) { return vkr_CBenchVec3(V.x(), V.y(), V.z()); }

btDbvtVolume ToVolume(const vkr_CBenchAabb& Aabb) {
  return btDbvtVolume::FromMM(ToBt(Aabb.m_Min), ToBt(Aabb.m_Max));
}

// Hands each leaf the tree reports to a test on the box it stands for.
template <class Test>
class vkr_CBenchBulletCollector final : public btDbvt::ICollide {
 public:
  // Hits and Accept are held by reference and must outlive the collector. A null Exact means that
  // the leaf volume itself is the box.
  vkr_CBenchBulletCollector(vkr_CBenchHits& Hits, const std::vector<vkr_CBenchAabb>* Exact,
                            const Test& Accept)
      : m_Hits(Hits), m_Exact(Exact), m_Accept(Accept) {}

  void Process(const btDbvtNode* Leaf) override {
    vkr_CBenchVec3 Min, Max;
    // Hits hashes the corner bits, so a widened volume added here would give a different hash from
    // the other structures even for the same set of boxes.
    if (m_Exact) {
      const vkr_CBenchAabb& Box = (*m_Exact)[reinterpret_cast<std::uintptr_t>(Leaf->data)];
      Min = Box.m_Min;
      Max = Box.m_Max;
    } else {
      Min = FromBt(Leaf->volume.Mins());
      Max = FromBt(Leaf->volume.Maxs());
    }
    if (m_Accept(Min, Max)) m_Hits.Add(Min, Max);
  }

 private:
  vkr_CBenchHits& m_Hits;
  const std::vector<vkr_CBenchAabb>* m_Exact;
  const Test& m_Accept;
};

// Hands the id of each leaf the tree reports to a visitor.
class vkr_CBenchBulletVisitor final : public btDbvt::ICollide {
 public:
  vkr_CBenchBulletVisitor(vkr_CBenchCandidateSource::Visit Fn, void* Context)
      : m_Fn(Fn), m_Context(Context) {}

  void Process(const btDbvtNode* Leaf) override {
    // Lossless, because Insert widened a 32-bit id to pointer size.
    m_Fn(m_Context, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Leaf->data)));
  }

 private:
  vkr_CBenchCandidateSource::Visit m_Fn;
  void* m_Context;
};

// Deduces Test, since a lambda's type cannot be written out at the call.
template <class Test>
vkr_CBenchBulletCollector<Test> MakeCollector(vkr_CBenchHits& Hits,
                                              const std::vector<vkr_CBenchAabb>* Exact,
                                              const Test& Accept) {
  return vkr_CBenchBulletCollector<Test>(Hits, Exact, Accept);
}

}  // namespace

template <bool Margin>
vkr_CBenchBulletAdapter<Margin>::vkr_CBenchBulletAdapter(std::size_t BoxCnt) : m_Leaves(BoxCnt) {}

template <bool Margin>
void vkr_CBenchBulletAdapter<Margin>::Insert(std::uint32_t Id, const vkr_CBenchBox& Box) {
  // Id must be below the BoxCnt given at construction, as the leaf table never grows. Id 0 is
  // stored as a null data pointer and is still a valid id.
  m_Leaves[Id] = m_Tree.insert(ToVolume(Box.m_Aabb), reinterpret_cast<void*>(std::uintptr_t{Id}));
  if (Margin) {
    // Inserting id 5 first makes six slots; the other five are not read until their own leaves are
    // in the tree.
    if (m_Exact.size() <= Id) m_Exact.resize(Id + 1);
    m_Exact[Id] = Box.m_Aabb;
  }
}

template <bool Margin>
void vkr_CBenchBulletAdapter<Margin>::Move(std::uint32_t Id, const vkr_CBenchAabb&,
                                           const vkr_CBenchBox& Box, const vkr_CBenchVec3& Vel) {
  btDbvtVolume Volume = ToVolume(Box.m_Aabb);
  if (Margin) {
    // Bullet widens Volume in place when the leaf has to move, hence the local copy. The exact box
    // is stored either way, because it changes even when the leaf stays put.
    m_Tree.update(m_Leaves[Id], Volume, ToBt(Vel), kMargin);
    m_Exact[Id] = Box.m_Aabb;
  } else {
    m_Tree.update(m_Leaves[Id], Volume);
  }
}

template <bool Margin>
void vkr_CBenchBulletAdapter<Margin>::Remove(std::uint32_t Id, const vkr_CBenchBox&) {
  m_Tree.remove(m_Leaves[Id]);
  // The tree has released the node, so the old pointer must not be kept. The id can be inserted
  // again.
  m_Leaves[Id] = nullptr;
}

template <bool Margin>
void vkr_CBenchBulletAdapter<Margin>::Query(vkr_CBenchHits& Hits,
                                            const vkr_CBenchAabb& Query) const {
  // A named local, because the collector keeps only a reference to it.
  auto Accept = [&Query](const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) {
    return vkr_BenchOverlaps(Query, Min, Max);
  };
  auto Collector = MakeCollector(Hits, Margin ? &m_Exact : nullptr, Accept);
  m_Tree.collideTV(m_Tree.m_root, ToVolume(Query), Collector);
}

template <bool Margin>
void vkr_CBenchBulletAdapter<Margin>::VisitInBox(const vkr_CBenchAabb& Box, Visit Fn,
                                                 void* Context) const {
  vkr_CBenchBulletVisitor Visitor(Fn, Context);
  m_Tree.collideTV(m_Tree.m_root, ToVolume(Box), Visitor);
}

template <bool Margin>
void vkr_CBenchBulletAdapter<Margin>::VisitOnSeg(const vkr_CBenchSeg& Seg, Visit Fn,
                                                 void* Context) const {
  const btVector3 From = ToBt(Seg.m_Org);
  const btVector3 To = ToBt(Seg.m_End);
  const btVector3 Dir = (To - From).normalized();
  btVector3 Inv;
  for (int a = 0; a < 3; ++a) Inv[a] = Dir[a] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / Dir[a];
  unsigned Signs[3] = {Inv[0] < 0.0f, Inv[1] < 0.0f, Inv[2] < 0.0f};
  // Grows with the coordinates, as float rounding does: largest components 100 and 27 give 128 /
  // 2^20, about 0.00012. The 1 keeps the pad above zero at the origin.
  const float Pad = 0x1p-20f * (GetMaxAbsComp(Seg.m_Org) + GetMaxAbsComp(Seg.m_End) + 1.0f);
  const btVector3 PadMax(Pad, Pad, Pad);
  vkr_CBenchBulletVisitor Visitor(Fn, Context);
  m_Tree.rayTestInternal(m_Tree.m_root, From, To, Inv, Signs, Dir.dot(To - From), -PadMax, PadMax,
                         m_RayStack, Visitor);
}

// Set up as the broadphase's ray test does: a normalised direction, its
// reciprocal (a large value for a zero component), the signs, and the
// segment's length as the largest lambda. Bullet's single-precision test
// misses some boxes that the segment touches within rounding, more so far
// from the origin, so the node boxes are widened by a pad well above that
// rounding (the cast extent of rayTestInternal) and the common test decides.
template <bool Margin>
void vkr_CBenchBulletAdapter<Margin>::Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) {
  const btVector3 From = ToBt(Seg.m_Org);
  const btVector3 To = ToBt(Seg.m_End);
  const btVector3 Dir = (To - From).normalized();
  btVector3 Inv;
  for (int a = 0; a < 3; ++a) Inv[a] = Dir[a] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / Dir[a];
  unsigned Signs[3] = {Inv[0] < 0.0f, Inv[1] < 0.0f, Inv[2] < 0.0f};
  // Dir has unit length, so this is the segment's length: from the origin to (3, 0, 4), 0.6 * 3 +
  // 0.8 * 4 = 5.
  const btScalar LambdaMax = Dir.dot(To - From);
  // Tests the unpadded box in double precision, which drops leaves that only the pad let through.
  auto Accept = [&Seg](const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) {
    return vkr_BenchSegHits(Seg, Min, Max);
  };
  auto Collector = MakeCollector(Hits, Margin ? &m_Exact : nullptr, Accept);
  const float Pad = 0x1p-20f * (GetMaxAbsComp(Seg.m_Org) + GetMaxAbsComp(Seg.m_End) + 1.0f);
  const btVector3 PadMax(Pad, Pad, Pad);
  m_Tree.rayTestInternal(m_Tree.m_root, From, To, Inv, Signs, LambdaMax, -PadMax, PadMax,
                         m_RayStack, Collector);
}

// The member bodies are visible only here and the header declares both forms extern, so other
// sources link against these two instantiations.
template class vkr_CBenchBulletAdapter<false>;
template class vkr_CBenchBulletAdapter<true>;
