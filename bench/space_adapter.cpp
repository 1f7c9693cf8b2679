#include "space_adapter.h"

#include "velkor/eng_jobs/nearest_job.h"

namespace {

// The part of a job shared by both queries: no branch order, and the world
// box of the entry accepted last, which TakeEntry adds to the hits.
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
class vkr_CBenchSpaceTraceJob final : public vkr_CEngSpaceJob {
 public:
  bool PreferFirst(const vkr_CBenchVec3& Min1, const vkr_CBenchVec3& Max1,
                   const vkr_CBenchVec3& Min2, const vkr_CBenchVec3& Max2) override {
    Fold(1);
    Fold(Min1);
    Fold(Max1);
    Fold(Min2);
    Fold(Max2);
    return Min1.x + Max1.x <= Min2.x + Max2.x;
  }
  bool CheckBound(const void*, const vkr_CBenchVec3& Min, const vkr_CBenchVec3& Max) override {
    Fold(2);
    Fold(Min);
    Fold(Max);
    return true;
  }
  bool CheckBox(vkr_CEngSpaceEntry*, const vkr_CBenchVec3& Pos, const vkr_CBenchQuat& Rot,
                const vkr_CBenchVec3& Ext) override {
    Fold(3);
    Fold(Pos);
    Fold(vkr_CBenchVec3(Rot.x, Rot.y, Rot.z));
    Fold(vkr_CBenchVec3(Rot.w));
    Fold(Ext);
    return true;
  }
  void TakeEntry(vkr_CEngSpaceEntry*) override { Fold(4); }

  std::uint64_t m_Hash = 1469598103934665603ull;

 private:
  void Fold(std::uint64_t Word) { m_Hash = (m_Hash ^ Word) * 1099511628211ull; }
  void Fold(const vkr_CBenchVec3& V) {
    vkr_CBenchHits Bits;
    Bits.Add(V, V);
    Fold(Bits.m_Hash);
  }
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

void vkr_CBenchSpaceAdapter::Remove(std::uint32_t Id, const vkr_CBenchBox&) {
  m_Entries[Id] = vkr_CUtilPtr<vkr_CEngSpaceEntry>();
}

void vkr_CBenchSpaceAdapter::Query(vkr_CBenchHits& Hits, const vkr_CBenchAabb& Query) const {
  vkr_CBenchSpaceBoxJob Job(Hits, Query);
  m_Space->Enum(&Job);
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

std::uint64_t vkr_CBenchSpaceAdapter::HashWalk() const {
  vkr_CBenchSpaceTraceJob Job;
  m_Space->Enum(&Job);
  return Job.m_Hash;
}

void vkr_CBenchSpaceAdapter::GetStats(vkr_CEngMiscSpaceStats& Stats) const {
  static_cast<const vkr_CEngMiscSpace*>(m_Space.Get())->GetStats(Stats);
}
