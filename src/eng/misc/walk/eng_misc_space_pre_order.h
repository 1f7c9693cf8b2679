// The pre-order walk of a binary tree by its links alone, climbing back by
// the parent links: no recursion and no memory, so it serves trees of any
// depth on paths that may not allocate (the snapshots' walks of the node
// tree and the entry trees, and the diagnostics, which also stop early and
// need the depth).
#pragma once

#include <cstddef>
#include <initializer_list>

/// Calls Visit(Record, Depth) for Root's subtree in pre-order, first child
/// first, Root at depth 0, until Visit returns false. TLinks gives a record's
/// First, Second and Up, each null where there is none. The links below a
/// record are read again after Visit returns: Visit may change anything of a
/// record but its child and parent links, and may check those of the record
/// it is given, since the walk descends only after Visit returns. Every
/// record the walk descends from must have children that link back to it.
template <class TLinks, class Rec, class F>
void vkr_EngMiscPreOrder(Rec* Root, const F& Visit) {
  std::size_t Depth = 0;
  for (Rec* R = Root; R;) {
    // The children are fetched while Visit works: the first one is next,
    // the second one comes after the first one's subtree. A record may
    // straddle two cache lines.
    for (Rec* Child : {TLinks::First(R), TLinks::Second(R)}) {
      if (!Child) continue;
      __builtin_prefetch(Child);
      __builtin_prefetch(reinterpret_cast<const char*>(Child) + sizeof(Rec) - 1);
    }
    if (!Visit(R, Depth)) return;
    if (Rec* Down = TLinks::First(R) ? TLinks::First(R) : TLinks::Second(R)) {
      R = Down;
      ++Depth;
      continue;
    }
    // Climb to the nearest ancestor whose second child is still to come.
    for (;;) {
      if (R == Root) return;
      Rec* Par = TLinks::Up(R);
      if (R == TLinks::First(Par) && TLinks::Second(Par)) {
        R = TLinks::Second(Par);
        break;
      }
      R = Par;
      --Depth;
    }
  }
}
