/*
 * Redirects the engine's five allocation hooks to one probe for that probe's lifetime, restoring
 * the saved hooks when it ends. The static hooks forward through g_Probe to Allocate or Release,
 * which do the counting, the refusals and the tracking of live blocks.
 */
#include "alloc_probe.h"

#include <cstring>

namespace {

// The hooks carry no context argument, so they find the probe here. It is set before they are
// installed and cleared after they are removed, so they do not meet a null pointer.
vkr_CTestAllocProbe* g_Probe = nullptr;

std::string BaseName(const char* File) {
  const char* Slash = std::strrchr(File, '/');
  return Slash ? Slash + 1 : File;
}

}  // namespace

vkr_CTestAllocProbe::vkr_CTestAllocProbe()
    : m_SavedNew(vkr_SysNewFunc),
      m_SavedNewInfo(vkr_SysNewInfoFunc),
      m_SavedDelete(vkr_SysDeleteFunc),
      m_SavedDeleteInfo(vkr_SysDeleteInfoFunc),
      m_SavedDeleteArray(vkr_SysDeleteArrayFunc) {
  g_Probe = this;
  vkr_SysNewFunc = New;
  vkr_SysNewInfoFunc = NewInfo;
  vkr_SysDeleteFunc = Delete;
  vkr_SysDeleteInfoFunc = DeleteInfo;
  vkr_SysDeleteArrayFunc = Delete;
}

vkr_CTestAllocProbe::~vkr_CTestAllocProbe() {
  vkr_SysNewFunc = m_SavedNew;
  vkr_SysNewInfoFunc = m_SavedNewInfo;
  vkr_SysDeleteFunc = m_SavedDelete;
  vkr_SysDeleteInfoFunc = m_SavedDeleteInfo;
  vkr_SysDeleteArrayFunc = m_SavedDeleteArray;
  g_Probe = nullptr;
}

void vkr_CTestAllocProbe::FailFrom(std::size_t Skip, std::size_t Count) {
  m_Skip = Skip;
  m_FailLeft = Count;
}

void vkr_CTestAllocProbe::Heal() { m_FailLeft = 0; }

std::size_t vkr_CTestAllocProbe::GetRequestCountFrom(const std::string& FileName) const {
  const auto It = m_RequestsFrom.find(FileName);
  return It == m_RequestsFrom.end() ? 0 : It->second;
}

void* vkr_CTestAllocProbe::New(std::size_t Size) {
  ++g_Probe->m_UnplacedRequests;
  return g_Probe->Allocate(Size, nullptr);
}

void* vkr_CTestAllocProbe::NewInfo(std::size_t Size, const char* File, int) {
  return g_Probe->Allocate(Size, File);
}

void vkr_CTestAllocProbe::Delete(void* Mem) { g_Probe->Release(Mem); }

void vkr_CTestAllocProbe::DeleteInfo(void* Mem, const char* File, int Line) {
  g_Probe->m_FailedConstructionFile = File;
  g_Probe->m_FailedConstructionLine = Line;
  g_Probe->Release(Mem);
}

void* vkr_CTestAllocProbe::Allocate(std::size_t Size, const char* File) {
  ++m_Requests;
  if (m_FailLeft > 0) {
    if (m_Skip > 0) {
      --m_Skip;
    } else {
      // Skip is used up before any refusal: after FailFrom(2, 1) two requests go through, the
      // third gets null and the fourth succeeds. kForever is not counted down, so it lasts until
      // Heal or another FailFrom.
      if (m_FailLeft != kForever) --m_FailLeft;
      ++m_Fails;
      return nullptr;
    }
  }
  void* Mem = vkr_SysNewDefault(Size);
  // A genuine heap failure counts as a request but not in m_Fails, which holds deliberate
  // refusals.
  if (!Mem) return nullptr;
  m_Live.insert(Mem);
  if (File) ++m_RequestsFrom[BaseName(File)];
  return Mem;
}

void vkr_CTestAllocProbe::Release(void* Mem) {
  if (!Mem) return;
  // A stray block is freed all the same: one from before the probe is a
  // legitimate release, and a double free is then the sanitizer's report.
  if (m_Live.erase(Mem) == 0) ++m_StrayReleases;
  vkr_SysDeleteDefault(Mem);
}
