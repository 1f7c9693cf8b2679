// The state of an entry besides its links: its weight, its bounds and its
// box, which decide where later placements put it and what jobs see of it.
// The entry, a snapshot's entry record and restore's undo copy hold it under
// the same field names, so one copy serves between any two of them.
#pragma once

#include "velkor/eng_misc/space.h"

class vkr_CEngMiscSpace::vkr_CEntryState {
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
};
