// The state of an entry besides its links: its weight, its bounds and its
// box, which decide where later placements put it and what jobs see of it.
// The entry, a snapshot's entry record and restore's undo copy hold it under
// the same field names, so one copy serves between any two of them; the
// links, between the entry and the undo copy, the same way.
#pragma once

#include <cstring>

#include "snapshot/eng_misc_space_snapshots.h"
#include "velkor/eng_misc/space.h"

class vkr_CEngMiscSpaceSnapshots::vkr_CEntryState {
 public:
  template <class To, class From>
  static void Copy(To& Dst, const From& Src) {
    Dst.m_EntryCnt = Src.m_EntryCnt;
    Dst.m_BoundMin = Src.m_BoundMin;
    Dst.m_BoundMax = Src.m_BoundMax;
    Dst.m_Pos = Src.m_Pos;
    Dst.m_Rot = Src.m_Rot;
    Dst.m_Ext = Src.m_Ext;
  }

  template <class To, class From>
  static void CopyLinks(To& Dst, const From& Src) {
    Dst.m_Node = Src.m_Node;
    Dst.m_EntryParent = Src.m_EntryParent;
    Dst.m_EntryLeft = Src.m_EntryLeft;
    Dst.m_EntryRight = Src.m_EntryRight;
  }

  /// Whether E holds exactly what a new entry holds, bit for bit.
  static bool IsNew(const vkr_CEngMiscSpaceEntry* E) {
    const vkr_CUtilQuat<float> Zero(0.0f);
    const auto IsZero = [&Zero](const auto& v) { return std::memcmp(&v, &Zero, sizeof v) == 0; };
    return !E->m_Node && !E->m_EntryParent && !E->m_EntryLeft && !E->m_EntryRight &&
           !E->m_EntryCnt && IsZero(E->m_BoundMin) && IsZero(E->m_BoundMax) && IsZero(E->m_Pos) &&
           IsZero(E->m_Rot) && IsZero(E->m_Ext);
  }
};
