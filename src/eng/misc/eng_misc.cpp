// The module's factory and the allocation operators of its objects.
#include "velkor/eng_misc.h"

#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_view.h"
#include "velkor/sys/alloc.h"

// The hooks are read at every call, so a host that replaces one takes effect
// from the next allocation or release on.
#define VKR_ENG_MISC_ALLOC_DEFINE(Class)                                                \
  void* Class::operator new(std::size_t Size) noexcept { return vkr_SysNewFunc(Size); } \
  void* Class::operator new(std::size_t Size, const char* File, int Line) noexcept {    \
    return vkr_SysNewInfoFunc(Size, File, Line);                                        \
  }                                                                                     \
  void Class::operator delete(void* Mem) noexcept { vkr_SysDeleteFunc(Mem); }           \
  void Class::operator delete(void* Mem, const char* File, int Line) noexcept {         \
    vkr_SysDeleteInfoFunc(Mem, File, Line);                                             \
  }                                                                                     \
  void Class::operator delete[](void* Mem) noexcept { vkr_SysDeleteArrayFunc(Mem); }

VKR_ENG_MISC_ALLOC_DEFINE(vkr_CEngMiscSpace)
VKR_ENG_MISC_ALLOC_DEFINE(vkr_CEngMiscSpaceEntry)
VKR_ENG_MISC_ALLOC_DEFINE(vkr_CEngMiscSpaceNode)
VKR_ENG_MISC_ALLOC_DEFINE(vkr_CEngMiscSpaceView)

vkr_CUtilPtr<vkr_CEngSpace> vkr_EngMiscSpaceCreate() {
  return vkr_CUtilPtr<vkr_CEngSpace>(vkr_EngMiscSpaceCreateRaw());
}

vkr_CEngSpace* vkr_EngMiscSpaceCreateRaw() { return VKR_ENG_MISC_NEW vkr_CEngMiscSpace(); }
