// Spreading index ranges over threads; not installed.
#pragma once

#include <cstddef>
#include <functional>

/// Calls Body(Worker, Begin, End) for consecutive ranges covering [0, Count),
/// on up to ThreadCount threads (0: one per hardware thread) of which the
/// calling thread is worker 0, and returns when all ranges are done. The
/// first exception thrown by Body stops the handing out of ranges and is
/// rethrown here. Returns the number of workers used; Worker is below it.
///
/// The other workers are threads of one pool kept alive between calls and
/// joined when the library is unloaded or the process exits. The pool runs
/// one call at a time: a call made while another runs (from another thread,
/// or from inside Body) runs all its ranges on the calling thread and
/// returns 1.
unsigned vkr_EngJobsParallelFor(
    std::size_t Count, unsigned ThreadCount,
    const std::function<void(unsigned Worker, std::size_t Begin, std::size_t End)>& Body);
