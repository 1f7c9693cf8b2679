/*
 * Casts the public space and entry interfaces to the module's own types, and reports an entry that
 * has links but no node.
 */
#include "space_probe.h"

vkr_CEngMiscSpace* vkr_CEngMiscSpaceProbe::Space(vkr_CEngSpace* Space) {
  return vkr_EngMiscSpaceCast(Space);
}

vkr_CEngMiscSpaceEntry* vkr_CEngMiscSpaceProbe::AsEntry(vkr_CEngSpaceEntry* E) {
  return static_cast<vkr_CEngMiscSpaceEntry*>(E);
}

std::string vkr_CEngMiscSpaceProbe::ValidateEntry(const Entry* E) {
  if (!E->m_Node && (E->m_EntryParent || E->m_EntryLeft || E->m_EntryRight)) {
    return "an entry out of the tree keeps links";
  }
  return {};
}
