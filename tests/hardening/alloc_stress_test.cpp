// Several threads allocating and releasing through the default hooks at once.
//
// Each thread allocates blocks of mixed sizes, small ones of every few
// classes, large ones and now and then one of several chunks, fills each
// with its own tag, and either releases it itself or posts it to a mailbox
// from which another thread takes it, checks the tag and releases it. A block
// handed to two owners at once shows as a broken tag here and as a race under
// ThreadSanitizer (tools/tsan.sh runs this test there); afterwards the pools
// count exactly the blocks they counted before.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sys_internal.h"
#include "velkor/sys/alloc.h"

namespace {

constexpr int kThreads = 4;
constexpr int kStepsPerThread = 100000;
constexpr std::size_t kProbeSizes[] = {1, 24, 100, 512, 513};

struct vkr_CTestTagged {
  unsigned char* m_Mem;
  std::size_t m_Size;
  std::uint32_t m_Tag;
};

// Every byte holds the tag's low byte and the first word the whole tag.
void FillTag(const vkr_CTestTagged& Block) {
  std::memset(Block.m_Mem, static_cast<unsigned char>(Block.m_Tag), Block.m_Size);
  if (Block.m_Size >= sizeof Block.m_Tag)
    std::memcpy(Block.m_Mem, &Block.m_Tag, sizeof Block.m_Tag);
}

bool HasTag(const vkr_CTestTagged& Block) {
  const auto Low = static_cast<unsigned char>(Block.m_Tag);
  std::size_t First = 0;
  if (Block.m_Size >= sizeof Block.m_Tag) {
    if (std::memcmp(Block.m_Mem, &Block.m_Tag, sizeof Block.m_Tag) != 0) return false;
    First = sizeof Block.m_Tag;
  }
  return std::all_of(Block.m_Mem + First, Block.m_Mem + Block.m_Size,
                     [&](unsigned char C) { return C == Low; });
}

// Blocks posted by one thread for another to take.
class vkr_CTestMailbox {
 public:
  void Post(const vkr_CTestTagged& Block) {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Blocks.push_back(Block);
  }
  bool Take(vkr_CTestTagged& Block, std::mt19937& Rng) {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_Blocks.empty()) return false;
    const std::size_t Index =
        std::uniform_int_distribution<std::size_t>(0, m_Blocks.size() - 1)(Rng);
    Block = m_Blocks[Index];
    m_Blocks[Index] = m_Blocks.back();
    m_Blocks.pop_back();
    return true;
  }

 private:
  std::mutex m_Mutex;
  std::vector<vkr_CTestTagged> m_Blocks;
};

std::size_t PickSize(std::mt19937& Rng) {
  const int Kind = std::uniform_int_distribution<int>(0, 99)(Rng);
  if (Kind < 85) return std::uniform_int_distribution<std::size_t>(0, 512)(Rng);
  if (Kind < 99) return std::uniform_int_distribution<std::size_t>(513, 8192)(Rng);
  return std::uniform_int_distribution<std::size_t>(64 * 1024, 200 * 1024)(Rng);
}

// One thread's share; returns how many blocks it found with a broken tag, or
// -1 when the heap ran out.
int RunThread(int Thread, vkr_CTestMailbox& Mailbox) {
  std::mt19937 Rng(1000 + Thread);
  std::vector<vkr_CTestTagged> Own;
  int Broken = 0;
  const auto Release = [&](const vkr_CTestTagged& Block) {
    Broken += !HasTag(Block);
    vkr_SysDeleteDefault(Block.m_Mem);
  };
  for (int Step = 0; Step < kStepsPerThread; ++Step) {
    const int Action = std::uniform_int_distribution<int>(0, 9)(Rng);
    vkr_CTestTagged Block;
    if (Action < 5 || Own.empty()) {
      Block.m_Size = PickSize(Rng);
      Block.m_Mem = static_cast<unsigned char*>(vkr_SysNewDefault(Block.m_Size));
      if (!Block.m_Mem) return -1;
      Block.m_Tag = static_cast<std::uint32_t>(Thread) << 24 | static_cast<std::uint32_t>(Step);
      FillTag(Block);
      Own.push_back(Block);
      continue;
    }
    Block = Own.back();
    Own.pop_back();
    if (Action < 7) {
      Mailbox.Post(Block);
    } else {
      Release(Block);
    }
    if (Action == 9 && Mailbox.Take(Block, Rng)) Release(Block);
  }
  for (const vkr_CTestTagged& Block : Own) Release(Block);
  return Broken;
}

TEST(AllocStressTest, ThreadsAllocatingAndHandingBlocksOnKeepThePoolsWhole) {
  std::vector<vkr_CSysInternalPoolCounts> Before;
  for (std::size_t Size : kProbeSizes) Before.push_back(vkr_SysInternalGetPoolCounts(Size));

  vkr_CTestMailbox Mailbox;
  std::vector<int> Broken(kThreads);
  std::vector<std::thread> Threads;
  for (int Thread = 0; Thread < kThreads; ++Thread) {
    Threads.emplace_back([&, Thread] { Broken[Thread] = RunThread(Thread, Mailbox); });
  }
  for (std::thread& Thread : Threads) Thread.join();
  std::mt19937 Rng(1);
  for (vkr_CTestTagged Block; Mailbox.Take(Block, Rng);) {
    EXPECT_TRUE(HasTag(Block)) << "tag " << Block.m_Tag;
    vkr_SysDeleteDefault(Block.m_Mem);
  }

  for (int Thread = 0; Thread < kThreads; ++Thread) EXPECT_EQ(Broken[Thread], 0) << Thread;
  for (std::size_t i = 0; i < std::size(kProbeSizes); ++i) {
    EXPECT_EQ(vkr_SysInternalGetPoolCounts(kProbeSizes[i]).m_UsedCnt, Before[i].m_UsedCnt)
        << kProbeSizes[i] << " bytes";
  }
}

}  // namespace
