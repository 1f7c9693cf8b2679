// The thread spreading behind the batch helper and the pair searches: one
// pool of threads kept between calls.
//
// The pool lives as long as the library: its threads start on the first call
// that needs them, wait between calls, and are joined when the library is
// unloaded or the process exits. It runs one call at a time. A call made
// while another runs, from another host thread or from inside a Body, runs
// inline on its own thread instead of waiting, so no call can deadlock on
// the pool.
#include "eng_jobs_parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vkr_EngJobsBody = std::function<void(unsigned Worker, std::size_t Begin, std::size_t End)>;

// One call's ranges, handed out a chunk at a time to whichever worker asks.
class vkr_CEngJobsRanges {
 public:
  vkr_CEngJobsRanges(const vkr_EngJobsBody& Body, std::size_t Count, std::size_t Chunk)
      : m_Body(Body), m_Count(Count), m_Chunk(Chunk) {}

  void Work(unsigned Worker) {
    for (;;) {
      if (m_Failed.load(std::memory_order_relaxed)) return;
      const std::size_t Begin = m_Next.fetch_add(m_Chunk, std::memory_order_relaxed);
      if (Begin >= m_Count) return;
      try {
        m_Body(Worker, Begin, std::min(m_Count, Begin + m_Chunk));
      } catch (...) {
        const std::lock_guard<std::mutex> Lock(m_ErrorMutex);
        if (!m_FirstError) m_FirstError = std::current_exception();
        m_Failed.store(true, std::memory_order_relaxed);
      }
    }
  }

  void RethrowFirstError() const {
    if (m_FirstError) std::rethrow_exception(m_FirstError);
  }

 private:
  const vkr_EngJobsBody& m_Body;
  const std::size_t m_Count;
  const std::size_t m_Chunk;
  std::atomic<std::size_t> m_Next{0};
  std::atomic<bool> m_Failed{false};
  std::mutex m_ErrorMutex;
  std::exception_ptr m_FirstError;
};

// Threads 1, 2, ... of the pool; the calling thread is worker 0. Invariant
// under m_Mutex: m_Ranges is set exactly while a call runs, and m_Pending
// counts the pool threads of that call that have not finished it.
class vkr_CEngJobsPool {
 public:
  ~vkr_CEngJobsPool() {
    {
      const std::lock_guard<std::mutex> Lock(m_Mutex);
      m_Stop = true;
    }
    m_Wake.notify_all();
    for (std::thread& t : m_Threads) t.join();
  }

  /// Claims the pool for one call; false while another call holds it.
  bool TryClaim() { return !m_Claimed.exchange(true, std::memory_order_acquire); }
  void Release() { m_Claimed.store(false, std::memory_order_release); }

  /// Runs Ranges on Workers workers, the calling thread among them. Only
  /// between TryClaim and Release.
  void Run(vkr_CEngJobsRanges& Ranges, unsigned Workers) {
    {
      std::unique_lock<std::mutex> Lock(m_Mutex);
      while (m_Threads.size() + 1 < Workers) {
        const unsigned Index = static_cast<unsigned>(m_Threads.size()) + 1;
        m_Threads.emplace_back([this, Index] { Serve(Index); });
      }
      m_Ranges = &Ranges;
      m_Workers = Workers;
      m_Pending = Workers - 1;
      ++m_Generation;
    }
    m_Wake.notify_all();
    Ranges.Work(0);
    std::unique_lock<std::mutex> Lock(m_Mutex);
    m_Done.wait(Lock, [this] { return m_Pending == 0; });
    m_Ranges = nullptr;
  }

 private:
  void Serve(unsigned Index) {
    std::uint64_t Seen = 0;
    std::unique_lock<std::mutex> Lock(m_Mutex);
    for (;;) {
      m_Wake.wait(Lock, [&] { return m_Stop || (m_Generation != Seen && m_Ranges); });
      if (m_Stop) return;
      Seen = m_Generation;
      if (Index >= m_Workers) continue;
      vkr_CEngJobsRanges* Ranges = m_Ranges;
      Lock.unlock();
      Ranges->Work(Index);
      Lock.lock();
      if (--m_Pending == 0) m_Done.notify_one();
    }
  }

  std::atomic<bool> m_Claimed{false};
  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  std::condition_variable m_Done;
  std::vector<std::thread> m_Threads;
  vkr_CEngJobsRanges* m_Ranges = nullptr;
  unsigned m_Workers = 0;
  unsigned m_Pending = 0;
  std::uint64_t m_Generation = 0;
  bool m_Stop = false;
};

vkr_CEngJobsPool& GetPool() {
  static vkr_CEngJobsPool Pool;
  return Pool;
}

// Gives the pool back however the call ends.
class vkr_CEngJobsClaim {
 public:
  explicit vkr_CEngJobsClaim(vkr_CEngJobsPool& Pool) : m_Pool(Pool), m_Held(Pool.TryClaim()) {}
  ~vkr_CEngJobsClaim() {
    if (m_Held) m_Pool.Release();
  }
  vkr_CEngJobsClaim(const vkr_CEngJobsClaim&) = delete;
  vkr_CEngJobsClaim& operator=(const vkr_CEngJobsClaim&) = delete;

  bool IsHeld() const { return m_Held; }

 private:
  vkr_CEngJobsPool& m_Pool;
  const bool m_Held;
};

}  // namespace

unsigned vkr_EngJobsParallelFor(std::size_t Count, unsigned ThreadCount,
                                const vkr_EngJobsBody& Body) {
  if (ThreadCount == 0) ThreadCount = std::max(1u, std::thread::hardware_concurrency());
  // Several ranges per worker even out jobs of uneven cost.
  const std::size_t Chunk = std::max<std::size_t>(1, Count / (std::size_t(ThreadCount) * 8));
  const std::size_t ChunkCount = (Count + Chunk - 1) / Chunk;
  const unsigned Workers = static_cast<unsigned>(std::min<std::size_t>(ThreadCount, ChunkCount));
  vkr_CEngJobsRanges Ranges(Body, Count, Chunk);
  if (Workers > 1) {
    vkr_CEngJobsPool& Pool = GetPool();
    const vkr_CEngJobsClaim Claim(Pool);
    if (Claim.IsHeld()) {
      Pool.Run(Ranges, Workers);
      Ranges.RethrowFirstError();
      return Workers;
    }
  }
  Ranges.Work(0);
  Ranges.RethrowFirstError();
  return 1;
}
