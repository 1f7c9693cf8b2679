// Spreading index ranges over threads; not installed.
#pragma once

#include <cstddef>
#include <functional>

/// Calls Body(Worker, Begin, End) for consecutive ranges covering [0, Count),
/// on up to ThreadCount threads (0: one per hardware thread) of which the
/// calling thread is worker 0, and returns when all ranges are done. The
/// first exception thrown by Body stops the handing out of ranges and is
/// rethrown here. Returns the number of workers used.
unsigned vkr_EngJobsParallelFor(
    std::size_t Count, unsigned ThreadCount,
    const std::function<void(unsigned Worker, std::size_t Begin, std::size_t End)>& Body);
