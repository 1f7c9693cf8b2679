#include "space_adapter.h"

#include "velkor/eng_jobs/nearest_job.h"

namespace {

// The part of a job shared by both queries: no branch order, and the world
// box of the entry accepted last, which TakeEntry adds to the hits.
// The box test does not first reject on the entry's kept bounds: the walk has
// already prefetched the line holding the box, so the extra call and branch
// per entry cost more time than the rotation they would skip.
class vkr_CBenchSpaceJobBase : public vkr_CEngSpaceJob {
 public:
  explicit vkr_CBenchSpaceJobBase(vkr_CBenchHits& Hits) : m_Hits(Hits) {}

  bool PreferFirst(const vkr_CBenchVec3&, const vkr_CBenchVec3&, const vkr_CBenchVec3&,
                   const vkr_CBenchVec3&) override {
    return true;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override { m_Hits.Add(m_Min, m_Max); }

 protected:
  void SetWorldBox(const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                   const vkr_CBenchVec3& Ext) {
    const vkr_CBenchVec3 WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
    m_Min = Pos - WorldExt;
    m_Max = Pos + WorldExt;
  }

  vkr_CBenchHits& m_Hits;
  vkr_CBenchVec3 m_Min;
  vkr_CBenchVec3 m_Max;
};

class vkr_CBenchSpaceBoxJob final : public vkr_CBenchSpaceJobBase {
 public:
  vkr_CBenchSpaceBoxJob(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query)
      : vkr_CBenchSpaceJobBase(Hits), m_Query(Query) {}

  bool CheckBound(const void*, const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) override {
    return vkr_BenchOverlaps(m_Query, Min, Max);
  }
  bool CheckBox(vkr_CEngSpaceEntry*, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                const vkr_CBenchVec3& Ext) override {
    SetWorldBox(Pos, Rot, Ext);
    return vkr_BenchOverlaps(m_Query, m_Min, m_Max);
  }

 private:
  const vkr_CBenchAabb m_Query;
};

class vkr_CBenchSpaceRayJob final : public vkr_CBenchSpaceJobBase {
 public:
  vkr_CBenchSpaceRayJob(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg)
      : vkr_CBenchSpaceJobBase(Hits), m_Seg(Seg) {}

  bool CheckBound(const void*, const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) override {
    return vkr_BenchSegHits(m_Seg, Min, Max);
  }
  bool CheckBox(vkr_CEngSpaceEntry*, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                const vkr_CBenchVec3& Ext) override {
    SetWorldBox(Pos, Rot, Ext);
    return vkr_BenchSegHits(m_Seg, m_Min, m_Max);
  }

 private:
  const vkr_CBenchSeg m_Seg;
};

// Accepts everything and folds each call and its arguments into a hash. The
// branch order it asks for depends on the bounds, so that it shows in the hash.
// A second hash leaves out the consistency check of accepted entries, which
// only builds with assertions make, and folds every entry's bounds instead:
// it is the same in every build of one tree.
class vkr_CBenchSpaceTraceJob final : public vkr_CEngSpaceJob {
 public:
  bool PreferFirst(const vkr_CBenchVec3& Min1, const vkr_CBenchVec3& Max1,
                   const vkr_CBenchVec3& Min2, const vkr_CBenchVec3& Max2) override {
    FoldBoth(1);
    FoldBoth(Min1);
    FoldBoth(Max1);
    FoldBoth(Min2);
    FoldBoth(Max2);
    return Min1.x + Max1.x <= Min2.x + Max2.x;
  }
  bool CheckBound(const void* Id, const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) override {
    const bool Check = Id == m_Accepted;
    m_Accepted = nullptr;
    Fold(m_Hash, 2);
    Fold(m_Hash, Min);
    Fold(m_Hash, Max);
    if (Check) return true;
    Fold(m_TreeHash, 2);
    Fold(m_TreeHash, Min);
    Fold(m_TreeHash, Max);
    return true;
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                const vkr_CBenchVec3& Ext) override {
    FoldBoth(3);
    FoldBoth(Pos);
    FoldBoth(vkr_CBenchVec3(Rot.x, Rot.y, Rot.z));
    FoldBoth(vkr_CBenchVec3(Rot.w));
    FoldBoth(Ext);
    vkr_CBenchVec3 Min, Max;
    Entry->GetBounds(Min, Max);
    Fold(m_TreeHash, Min);
    Fold(m_TreeHash, Max);
    m_Accepted = Entry;
    return true;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override {
    m_Accepted = nullptr;
    FoldBoth(4);
  }

  std::uint64_t m_Hash = 1469598103934665603ull;      ///< every call
  std::uint64_t m_TreeHash = 1469598103934665603ull;  ///< the same in every build

 private:
  static void Fold(std::uint64_t& Hash, std::uint64_t Word) {
    Hash = (Hash ^ Word) * 1099511628211ull;
  }
  static void Fold(std::uint64_t& Hash, const vkr_CBenchVec3& V) {
    vkr_CBenchHits Bits;
    Bits.Add(V, V);
    Fold(Hash, Bits.m_Hash);
  }
  template <class T>
  void FoldBoth(const T& Value) {
    Fold(m_Hash, Value);
    Fold(m_TreeHash, Value);
  }

  const void* m_Accepted = nullptr;  ///< the entry whose box was just accepted
};

}  // namespace

vkr_CBenchSpaceAdapter::vkr_CBenchSpaceAdapter(std::size_t BoxCnt)
    : m_Space(vkr_EngMiscSpaceCreate()), m_Entries(BoxCnt) {}

void vkr_CBenchSpaceAdapter::Insert(std::uint32_t Id, const vkr_CBenchBox& Box) {
  m_Entries[Id] = m_Space->CreateEntry();
  m_Entries[Id]->Appoint(Box.m_Pos, Box.m_Rot, Box.m_Ext);
}

void vkr_CBenchSpaceAdapter::Move(std::uint32_t Id, const vkr_CBenchAabb&, const vkr_CBenchBox& Box,
                                  const vkr_CBenchVec3&) {
  m_Entries[Id]->Appoint(Box.m_Pos, Box.m_Rot, Box.m_Ext);
}

void vkr_CBenchSpaceAdapter::MoveBatch(const std::vector<std::uint32_t>& Ids,
                                       const std::vector<vkr_CBenchBox>& Boxes) {
  m_BatchEntries.clear();
  m_BatchPos.clear();
  m_BatchRot.clear();
  m_BatchExt.clear();
  for (std::uint32_t Id : Ids) {
    m_BatchEntries.push_back(m_Entries[Id].Get());
    m_BatchPos.push_back(Boxes[Id].m_Pos);
    m_BatchRot.push_back(Boxes[Id].m_Rot);
    m_BatchExt.push_back(Boxes[Id].m_Ext);
  }
  m_Space->AppointBatch(m_BatchEntries.data(), m_BatchPos.data(), m_BatchRot.data(),
                        m_BatchExt.data(), m_BatchEntries.size());
}

void vkr_CBenchSpaceAdapter::Remove(std::uint32_t Id, const vkr_CBenchBox&) {
  m_Entries[Id] = vkr_CUtilPtr<vkr_CEngSpaceEntry>();
}

void vkr_CBenchSpaceAdapter::Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const {
  vkr_CBenchSpaceBoxJob Job(Hits, Query);
  m_Space->Enum(&Job);
}

void vkr_CBenchSpaceAdapter::QueryPruned(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const {
  vkr_CBenchSpaceBoxJob Job(Hits, Query);
  m_Space->EnumPruned(&Job);
}

void vkr_CBenchSpaceAdapter::Ray(vkr_CBenchHits& Hits, const vkr_CBenchSeg& Seg) const {
  vkr_CBenchSpaceRayJob Job(Hits, Seg);
  m_Space->Enum(&Job);
}

void vkr_CBenchSpaceAdapter::Nearest(vkr_CBenchHits& Hits, const vkr_CBenchVec3& Point,
                                     std::size_t Count, const std::vector<vkr_CBenchBox>&) const {
  vkr_CEngJobsNearestJob Job(Point, Count);
  m_Space->Enum(&Job);
  for (const vkr_CEngJobsNearHit& Hit : Job.GetHits()) {
    vkr_CBenchVec3 Pos, Ext;
    vkr_CBenchQuat Rot;
    Hit.m_Entry->GetBox(Pos, Rot, Ext);
    const vkr_CBenchVec3 WorldExt = vkr_BenchCalcWorldExt(Rot, Ext);
    Hits.Add(Pos - WorldExt, Pos + WorldExt);
  }
}

void vkr_CBenchSpaceAdapter::HashWalk(std::uint64_t& Calls, std::uint64_t& Tree) const {
  vkr_CBenchSpaceTraceJob Job;
  m_Space->Enum(&Job);
  Calls = Job.m_Hash;
  Tree = Job.m_TreeHash;
}

void vkr_CBenchSpaceAdapter::GetStats(vkr_CEngMiscSpaceStats& Stats) const {
  static_cast<const vkr_CEngMiscSpace*>(m_Space.Get())->GetStats(Stats);
}
