#include "space_adapter.h"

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
