// The misuse check of a space: a change of a space while one of its walks
// runs, from inside a job or on another thread, or a walk that begins while
// a change runs. Builds that check assertions count the walks and changes
// in progress in the space's m_Use word, walks in its low 32 bits and
// changes in its high 32; a call that begins while a call it excludes is in
// progress fires the assertion handler with a message that names it and is
// refused: it returns without reading or changing the tree, so that the
// call in progress stays safe when the handler returns. Walks exclude
// changes and changes exclude walks; walks within walks and changes within
// changes (Appoint taking the entry out, AppointBatch appointing each
// entry) nest freely. Save and Clone are both: they walk the tree and mark
// its entries. Two changes on different threads at once are not noticed.
//
// Builds with assertions compiled out leave the word alone: every use
// compiles to nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"

class vkr_CEngMiscSpace::vkr_CUse {
 public:
  static constexpr std::uint64_t kWalk = 1;
  static constexpr std::uint64_t kChange = std::uint64_t(1) << 32;
  static constexpr std::uint64_t kWalkAndChange = kWalk | kChange;

#if defined(VKR_DISABLE_ASSERT)
  vkr_CUse(const vkr_CEngMiscSpace&, std::uint64_t, const char*) {}
  bool IsRefused() const { return false; }
#else
  /// Begins a call of Kind on Space; Misuse is the message of the assertion
  /// when a call it excludes is in progress.
  vkr_CUse(const vkr_CEngMiscSpace& Space, std::uint64_t Kind, const char* Misuse)
      : m_Use(Space.m_Use), m_Kind(Kind) {
    // Acquire: a walk that begins after a change has ended sees all of it,
    // and a change that begins after a walk has ended comes after its reads.
    const std::uint64_t Before = m_Use.fetch_add(Kind, std::memory_order_acquire);
    const std::uint64_t Excluded =
        (Kind & kWalk ? ~(kChange - 1) : 0) | (Kind & kChange ? kChange - 1 : 0);
    if (Before & Excluded) {
      m_Use.fetch_sub(Kind, std::memory_order_relaxed);
      m_Kind = 0;
      vkr_SysAssertFunc(Misuse, __FILE__, __LINE__);
    }
  }
  ~vkr_CUse() {
    if (m_Kind) m_Use.fetch_sub(m_Kind, std::memory_order_release);
  }
  vkr_CUse(const vkr_CUse&) = delete;
  vkr_CUse& operator=(const vkr_CUse&) = delete;

  /// Whether the call must return without touching the tree.
  bool IsRefused() const { return m_Kind == 0; }

 private:
  std::atomic<std::uint64_t>& m_Use;
  std::uint64_t m_Kind;
#endif
};
