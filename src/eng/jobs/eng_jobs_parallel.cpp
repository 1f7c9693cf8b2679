// The thread spreading behind the batch helper and the pair search.
#include "eng_jobs_parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Hands out index ranges from a shared counter, so a worker that finishes early takes the next
// one. Body runs on several threads at once; its worker index stays below the resolved thread
// count, so callers can keep separate storage per worker. After a throw, ranges already started
// still finish before the error leaves.
unsigned vkr_EngJobsParallelFor(
    std::size_t Count, unsigned ThreadCount,
    const std::function<void(unsigned Worker, std::size_t Begin, std::size_t End)>& Body) {
  if (ThreadCount == 0) ThreadCount = std::max(1u, std::thread::hardware_concurrency());
  // Several ranges per worker even out jobs of uneven cost.
  const std::size_t Chunk = std::max<std::size_t>(1, Count / (std::size_t(ThreadCount) * 8));
  // Rounded up to count a short last range: 100 items on 4 threads give chunks of 3, hence 34.
  const std::size_t ChunkCount = (Count + Chunk - 1) / Chunk;
  const unsigned Workers = static_cast<unsigned>(std::min<std::size_t>(ThreadCount, ChunkCount));
  if (Workers <= 1) {
    if (Count > 0) Body(0, 0, Count);
    return 1;
  }

  std::atomic<std::size_t> Next{0};
  std::atomic<bool> Failed{false};
  std::exception_ptr FirstError;
  std::mutex ErrorMutex;
  auto Work = [&](unsigned Worker) {
    for (;;) {
      if (Failed.load(std::memory_order_relaxed)) return;
      // Relaxed order is enough: the atomic add alone makes each range unique, and the joins
      // publish the results.
      const std::size_t Begin = Next.fetch_add(Chunk, std::memory_order_relaxed);
      if (Begin >= Count) return;
      // An exception escaping a thread's function would terminate the program.
      try {
        Body(Worker, Begin, std::min(Count, Begin + Chunk));
      } catch (...) {
        const std::lock_guard<std::mutex> Lock(ErrorMutex);
        if (!FirstError) FirstError = std::current_exception();
        Failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::thread> Threads;
  Threads.reserve(Workers - 1);
  for (unsigned w = 1; w < Workers; ++w) Threads.emplace_back(Work, w);
  Work(0);
  for (std::thread& t : Threads) t.join();
  if (FirstError) std::rethrow_exception(FirstError);
  return Workers;
}
