// Reference counting, weak references and the run-time type base.
#include <cstdint>
#include <cstdlib>

#include "velkor/util/eye.h"
#include "velkor/util/ptr_base.h"
#include "velkor/util/rtti.h"

vkr_CUtilPtrBase::~vkr_CUtilPtrBase() = default;

void vkr_CUtilPtrBase::RefCntGotDownToZero() { delete this; }

void vkr_CUtilPtrBase::RefAddOf(vkr_CUtilPtrBase* Obj) {
  if (Obj) Obj->m_RefCnt.fetch_add(1, std::memory_order_relaxed);
}

void vkr_CUtilPtrBase::RefReleaseOf(vkr_CUtilPtrBase* Obj) {
  // acq_rel: the thread that destroys the object sees every write made
  // through the other references before they were dropped.
  if (Obj && Obj->m_RefCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Obj->RefCntGotDownToZero();
  }
}

void vkr_CUtilPtrBase::RefAddReleaseOf(vkr_CUtilPtrBase* Add, vkr_CUtilPtrBase* Release) {
  RefAddOf(Add);
  RefReleaseOf(Release);
}

namespace {

// An object's watchers from the second on: open addressing with linear
// probing over a power-of-two table at most half full when a watcher comes,
// so that adding and removing one cost the same however many watch one
// object. The table's slots follow the header in one block.
struct vkr_CUtilEyeSet {
  std::uint32_t m_Cnt;   ///< watchers in the table
  std::uint32_t m_Mask;  ///< slot count minus one
};
static_assert(sizeof(vkr_CUtilEyeSet) % alignof(vkr_CUtilEyeRef*) == 0,
              "the slots follow the header");

constexpr std::uint32_t kEyeSetMinSlots = 4;

vkr_CUtilEyeRef** SlotsOf(vkr_CUtilEyeSet* Set) {
  return reinterpret_cast<vkr_CUtilEyeRef**>(Set + 1);
}

std::uint32_t SlotOf(const vkr_CUtilEyeSet* Set, const vkr_CUtilEyeRef* Ref) {
  const std::uint64_t Hash = std::uint64_t{reinterpret_cast<std::uintptr_t>(Ref)} *
                             0x9E3779B97F4A7C15ull;  // Fibonacci hashing: high bits mix all
  return static_cast<std::uint32_t>(Hash >> 32) & Set->m_Mask;
}

vkr_CUtilEyeSet* NewEyeSet(std::uint32_t SlotCnt) {
  const std::size_t Bytes = sizeof(vkr_CUtilEyeSet) + SlotCnt * sizeof(vkr_CUtilEyeRef*);
  auto* Set = static_cast<vkr_CUtilEyeSet*>(std::calloc(1, Bytes));
  if (Set) Set->m_Mask = SlotCnt - 1;
  return Set;
}

void InsertEye(vkr_CUtilEyeSet* Set, vkr_CUtilEyeRef* Ref) {
  vkr_CUtilEyeRef** Slots = SlotsOf(Set);
  std::uint32_t i = SlotOf(Set, Ref);
  while (Slots[i]) i = (i + 1) & Set->m_Mask;
  Slots[i] = Ref;
  ++Set->m_Cnt;
}

// A watcher sits at the first slot that was free from its home on when it
// came, and a search for it never has to conclude that it is missing: the
// search passes over slots freed since, so removal just frees the slot.
void EraseEye(vkr_CUtilEyeSet* Set, const vkr_CUtilEyeRef* Ref) {
  vkr_CUtilEyeRef** Slots = SlotsOf(Set);
  std::uint32_t i = SlotOf(Set, Ref);
  while (Slots[i] != Ref) i = (i + 1) & Set->m_Mask;
  Slots[i] = nullptr;
  --Set->m_Cnt;
}

// A set with room for one more watcher, Set itself or a larger copy of it;
// null when no memory is left (Set is then unchanged).
vkr_CUtilEyeSet* ReserveEye(vkr_CUtilEyeSet* Set) {
  const std::uint32_t SlotCnt = Set->m_Mask + 1;
  if ((Set->m_Cnt + 1) * 2 <= SlotCnt) return Set;
  vkr_CUtilEyeSet* Bigger = NewEyeSet(SlotCnt * 2);
  if (!Bigger) return nullptr;
  vkr_CUtilEyeRef** Slots = SlotsOf(Set);
  for (std::uint32_t i = 0; i < SlotCnt; ++i) {
    if (Slots[i]) InsertEye(Bigger, Slots[i]);
  }
  std::free(Set);
  return Bigger;
}

constexpr std::uintptr_t kEyeSetTag = 1;  // watchers are pointer-aligned, so bit 0 is free

vkr_CUtilEyeSet* AsSet(std::uintptr_t Eyes) {
  return Eyes & kEyeSetTag ? reinterpret_cast<vkr_CUtilEyeSet*>(Eyes & ~kEyeSetTag) : nullptr;
}

std::uintptr_t TagSet(vkr_CUtilEyeSet* Set) {
  return reinterpret_cast<std::uintptr_t>(Set) | kEyeSetTag;
}

}  // namespace

vkr_CUtilEyeBase::~vkr_CUtilEyeBase() { EyeDisconnect(); }

void vkr_CUtilEyeBase::EyeNotifDisconnect() {}

void vkr_CUtilEyeBase::EyeDisconnect() {
  if (!m_Eyes) return;
  EyeNotifDisconnect();
  const std::uintptr_t Eyes = m_Eyes;
  m_Eyes = 0;
  vkr_CUtilEyeSet* Set = AsSet(Eyes);
  if (!Set) {
    reinterpret_cast<vkr_CUtilEyeRef*>(Eyes)->m_EyeTarget = nullptr;
    return;
  }
  vkr_CUtilEyeRef** Slots = SlotsOf(Set);
  for (std::uint32_t i = 0; i <= Set->m_Mask; ++i) {
    if (Slots[i]) Slots[i]->m_EyeTarget = nullptr;
  }
  std::free(Set);
}

bool vkr_CUtilEyeBase::EyeAdd(vkr_CUtilEyeRef* Ref) {
  if (!m_Eyes) {
    m_Eyes = reinterpret_cast<std::uintptr_t>(Ref);
    return true;
  }
  vkr_CUtilEyeSet* Set = AsSet(m_Eyes);
  if (!Set) {
    if (!(Set = NewEyeSet(kEyeSetMinSlots))) return false;
    InsertEye(Set, reinterpret_cast<vkr_CUtilEyeRef*>(m_Eyes));
  } else if (!(Set = ReserveEye(Set))) {
    return false;
  }
  InsertEye(Set, Ref);
  m_Eyes = TagSet(Set);
  return true;
}

void vkr_CUtilEyeBase::EyeRemove(vkr_CUtilEyeRef* Ref) {
  vkr_CUtilEyeSet* Set = AsSet(m_Eyes);
  if (!Set) {
    if (m_Eyes == reinterpret_cast<std::uintptr_t>(Ref)) m_Eyes = 0;
    return;
  }
  EraseEye(Set, Ref);
  if (Set->m_Cnt == 0) {
    std::free(Set);
    m_Eyes = 0;
  }
}

void vkr_CUtilEyeRef::EyeAttach(vkr_CUtilEyeBase* Old, vkr_CUtilEyeBase* New, void* Target) {
  if (Old == New) return;
  if (Old) Old->EyeRemove(this);
  m_EyeTarget = nullptr;
  if (New && New->EyeAdd(this)) m_EyeTarget = Target;
}

vkr_CUtilRecogEyeBase::~vkr_CUtilRecogEyeBase() = default;

vkr_CUtilRttiBase::~vkr_CUtilRttiBase() = default;
