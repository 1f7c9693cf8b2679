// fcl_entry_space.h - the manager's space as its pair tracker sees it.
#pragma once

#include <utility>

#include "velkor/eng_interf/space.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/alloc.h"
#include "velkor/util/ptr.h"

/// Every call goes to the space itself; the entry CreateEntry made last is
/// kept, so that the manager learns which entry the tracker made for an
/// object and can have that entry watch the object's slot.
class vkr_CFclEntrySpace final : public vkr_CEngSpace {
 public:
  static void* operator new(std::size_t Size, const char* File, int Line) noexcept {
    return vkr_SysNewInfoFunc(Size, File, Line);
  }
  static void operator delete(void* Mem) noexcept { vkr_SysDeleteFunc(Mem); }
  static void operator delete(void* Mem, const char* File, int Line) noexcept {
    vkr_SysDeleteInfoFunc(Mem, File, Line);
  }

  explicit vkr_CFclEntrySpace(vkr_CUtilPtr<vkr_CEngSpace> Inner) : m_Inner(std::move(Inner)) {}

  /// The entry made since the last call, or null; forgets it.
  vkr_CEngSpaceEntry* TakeCreated() {
    vkr_CEngSpaceEntry* Entry = m_Created;
    m_Created = nullptr;
    return Entry;
  }
  const vkr_CEngSpace& GetInner() const { return *m_Inner.Get(); }
  /// The space as the factory made it, for its read-only view.
  vkr_CEngMiscSpace& GetMiscSpace() const {
    return static_cast<vkr_CEngMiscSpace&>(*m_Inner.Get());
  }

  void ExtractAll() override { m_Inner->ExtractAll(); }
  vkr_CUtilPtr<vkr_CEngSpaceEntry> CreateEntry() override {
    vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = m_Inner->CreateEntry();
    m_Created = Entry.Get();
    return Entry;
  }
  void Enum(vkr_CEngSpaceJob* Job) const override { m_Inner->Enum(Job); }
  void AppointBatch(vkr_CEngSpaceEntry* const* Entries, const vkr_CUtilVec3<float>* Pos,
                    const vkr_CUtilQuat<float>* Rot, const vkr_CUtilVec3<float>* Ext,
                    std::size_t Count) override {
    m_Inner->AppointBatch(Entries, Pos, Rot, Ext, Count);
  }
  void EnumPruned(vkr_CEngSpaceJob* Job) const override { m_Inner->EnumPruned(Job); }
  void EnumBatch(vkr_CEngSpaceJob* const* Jobs, std::size_t Count, bool Pruned) const override {
    m_Inner->EnumBatch(Jobs, Count, Pruned);
  }
  void EnumReach(vkr_CEngSpaceJob* const* Jobs, const vkr_CEngSpaceReach* Reaches,
                 std::size_t Count) const override {
    m_Inner->EnumReach(Jobs, Reaches, Count);
  }
  void GetTotalBounds(vkr_CUtilVec3<float>& Min, vkr_CUtilVec3<float>& Max) const override {
    m_Inner->GetTotalBounds(Min, Max);
  }
  bool Save(const char*& Fault, vkr_CEngSpaceSink* Sink, vkr_CEngSpaceEntry* const* Entries,
            std::size_t Count) override {
    return m_Inner->Save(Fault, Sink, Entries, Count);
  }
  bool Restore(const char*& Fault, const void* Data, std::size_t Size,
               vkr_CEngSpaceEntry* const* Entries, std::size_t Count) override {
    return m_Inner->Restore(Fault, Data, Size, Entries, Count);
  }
  bool Clone(const char*& Fault, vkr_CUtilPtr<vkr_CEngSpace>& NewSpace,
             vkr_CUtilPtr<vkr_CEngSpaceEntry>* NewEntries, vkr_CEngSpaceEntry* const* Entries,
             std::size_t Count, bool ShareUsers) override {
    return m_Inner->Clone(Fault, NewSpace, NewEntries, Entries, Count, ShareUsers);
  }

 private:
  vkr_CUtilPtr<vkr_CEngSpace> m_Inner;
  vkr_CEngSpaceEntry* m_Created = nullptr;
};
