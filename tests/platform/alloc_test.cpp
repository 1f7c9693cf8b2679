// The default allocation hooks: which pool serves a request, the alignment
// and extent of every block, the cap on spare chunks, releases in every
// order, and, in address-sanitizer builds, the reports of a use after free
// and of a second release of a pooled block.
#include "velkor/sys/alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sys_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define VKR_TEST_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VKR_TEST_POISONED 1
#endif
#endif

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kMaxPooled = 512;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kSpareBytes = 4 * 1024 * 1024;

bool HasPools() { return vkr_SysInternalGetPoolCounts(1).m_BlockSize != 0; }

// Blocks from the default hooks, each filled with a byte of its own, so that
// two blocks that overlap, or a release that writes into a block still in
// use, show as a changed fill.
class vkr_CTestBlocks {
 public:
  struct Block {
    unsigned char* m_Mem;
    std::size_t m_Size;
    unsigned char m_Fill;
  };

  vkr_CTestBlocks() = default;
  vkr_CTestBlocks(const vkr_CTestBlocks&) = delete;
  vkr_CTestBlocks& operator=(const vkr_CTestBlocks&) = delete;
  ~vkr_CTestBlocks() {
    for (const Block& B : m_Blocks) vkr_SysDeleteDefault(B.m_Mem);
  }

  void Allocate(std::size_t Size) {
    auto* Mem = static_cast<unsigned char*>(vkr_SysNewDefault(Size));
    ASSERT_NE(Mem, nullptr) << Size << " bytes";
    const auto Fill = static_cast<unsigned char>(m_Blocks.size() * 167 + 1);
    std::fill(Mem, Mem + Size, Fill);
    m_Blocks.push_back({Mem, Size, Fill});
  }
  void Release(std::size_t Index) {
    vkr_SysDeleteDefault(m_Blocks[Index].m_Mem);
    m_Blocks.erase(m_Blocks.begin() + static_cast<std::ptrdiff_t>(Index));
  }

  /// How many blocks lost their fill, are not aligned for every scalar type,
  /// or share an address with another.
  std::size_t CountBroken() const {
    std::set<const unsigned char*> Seen;
    std::size_t Broken = 0;
    for (const Block& B : m_Blocks) {
      const bool Aligned =
          reinterpret_cast<std::uintptr_t>(B.m_Mem) % alignof(std::max_align_t) == 0;
      const bool Filled =
          std::all_of(B.m_Mem, B.m_Mem + B.m_Size, [&](unsigned char C) { return C == B.m_Fill; });
      Broken += !Aligned || !Filled || !Seen.insert(B.m_Mem).second;
    }
    return Broken;
  }
  std::size_t GetCount() const { return m_Blocks.size(); }
  /// How many blocks come from the pool that serves requests of Size bytes.
  std::size_t CountInPoolOf(std::size_t Size) const {
    return std::count_if(m_Blocks.begin(), m_Blocks.end(),
                         [&](const Block& B) { return PoolOf(B.m_Size) == PoolOf(Size); });
  }

  /// The class of a request in 16-byte steps from 1, or 0 for a large block.
  static std::size_t PoolOf(std::size_t Size) {
    return Size > kMaxPooled ? 0 : std::max<std::size_t>(1, (Size + kGrain - 1) / kGrain);
  }

 private:
  std::vector<Block> m_Blocks;
};

// A request goes to the smallest 16-byte step that holds it, and one over
// 512 bytes gets a block of its own. Each size takes enough blocks to fill
// more than a chunk, so that a class that is too small for its requests
// shows as overlapping blocks.
std::vector<std::size_t> SizeClassEdges() {
  std::vector<std::size_t> Sizes = {0, 1};
  for (std::size_t Last = kGrain; Last <= kMaxPooled; Last += kGrain) {
    Sizes.push_back(Last);
    Sizes.push_back(Last + 1);
  }
  for (std::size_t Large :
       {std::size_t{4096}, kChunkBytes - 64, kChunkBytes - 63, kChunkBytes * 16})
    Sizes.push_back(Large);
  return Sizes;
}

class AllocSizeClassTest : public testing::TestWithParam<std::size_t> {};

TEST_P(AllocSizeClassTest, ServesFromTheSmallestClassThatHoldsTheRequest) {
  if (!HasPools()) GTEST_SKIP() << "this build has no pools";
  const std::size_t Size = GetParam();
  const bool Large = Size > kMaxPooled;
  const std::size_t BlockSize = vkr_CTestBlocks::PoolOf(Size) * kGrain;
  const std::size_t Count = Large ? 3 : kChunkBytes / BlockSize + 1;
  const vkr_CSysInternalPoolCounts Before = vkr_SysInternalGetPoolCounts(Size);
  {
    vkr_CTestBlocks Blocks;
    for (std::size_t i = 0; i < Count; ++i) Blocks.Allocate(Size);
    const vkr_CSysInternalPoolCounts During = vkr_SysInternalGetPoolCounts(Size);
    EXPECT_EQ(During.m_BlockSize, BlockSize);
    EXPECT_EQ(During.m_UsedCnt, Before.m_UsedCnt + Count);
    EXPECT_EQ(Blocks.CountBroken(), 0u);
  }
  EXPECT_EQ(vkr_SysInternalGetPoolCounts(Size).m_UsedCnt, Before.m_UsedCnt);
}

INSTANTIATE_TEST_SUITE_P(Edges, AllocSizeClassTest, testing::ValuesIn(SizeClassEdges()),
                         [](const testing::TestParamInfo<std::size_t>& Info) {
                           return std::to_string(Info.param) + "Bytes";
                         });

TEST(AllocDefaults, RequestsTooLargeToRoundUpGetNull) {
  EXPECT_EQ(vkr_SysNewDefault(SIZE_MAX), nullptr);
  EXPECT_EQ(vkr_SysNewDefault(SIZE_MAX - kChunkBytes), nullptr);
  vkr_SysDeleteDefault(nullptr);
  vkr_SysDeleteInfoDefault(nullptr, __FILE__, __LINE__);
}

TEST(AllocDefaults, EitherReleaseTakesBlocksOfEitherAllocation) {
  for (std::size_t Size : {std::size_t{40}, std::size_t{5000}}) {
    vkr_SysDeleteInfoDefault(vkr_SysNewDefault(Size), __FILE__, __LINE__);
    vkr_SysDeleteDefault(vkr_SysNewInfoDefault(Size, __FILE__, __LINE__));
  }
}

// The chunks made for a burst of blocks become spares when the blocks come
// back, up to 4 MiB; the rest go back to the C heap, and the spares serve
// the next burst.
TEST(AllocDefaults, KeepsSpareChunksUpToTheCapAndReusesThem) {
  if (!HasPools()) GTEST_SKIP() << "this build has no pools";
  const std::size_t Size = kMaxPooled;
  const vkr_CSysInternalPoolCounts Before = vkr_SysInternalGetPoolCounts(Size);
  const std::size_t InUseChunks = Before.m_ChunkCnt - Before.m_SpareCnt;
  const std::size_t CapChunks = kSpareBytes / kChunkBytes;
  {
    vkr_CTestBlocks Blocks;
    for (std::size_t i = 0; i < 2 * kSpareBytes / Size; ++i) Blocks.Allocate(Size);
    const vkr_CSysInternalPoolCounts During = vkr_SysInternalGetPoolCounts(Size);
    EXPECT_EQ(During.m_SpareCnt, 0u);
    EXPECT_GT(During.m_ChunkCnt, InUseChunks + 2 * CapChunks);
  }
  const vkr_CSysInternalPoolCounts After = vkr_SysInternalGetPoolCounts(Size);
  EXPECT_EQ(After.m_SpareCnt, CapChunks);
  EXPECT_EQ(After.m_ChunkCnt, InUseChunks + CapChunks);

  vkr_CTestBlocks Again;
  for (std::size_t i = 0; i < kSpareBytes / 2 / Size; ++i) Again.Allocate(Size);
  const vkr_CSysInternalPoolCounts Reused = vkr_SysInternalGetPoolCounts(Size);
  EXPECT_EQ(Reused.m_ChunkCnt, After.m_ChunkCnt);
  EXPECT_LT(Reused.m_SpareCnt, CapChunks);
}

enum class Order { LastFirst, FirstFirst, Random };

class AllocReleaseOrderTest : public testing::TestWithParam<Order> {};

// Blocks of several classes and a few large ones, interleaved over several
// chunks of each class, are released in the given order while the rest keep
// their fill and every pool counts exactly the blocks still out, so that a
// chunk lost from its lists or on two of them shows; afterwards the pools
// hand out as many distinct blocks again.
TEST_P(AllocReleaseOrderTest, ReleasesInAnyOrderAndHandsOutDistinctBlocksAgain) {
  if (!HasPools()) GTEST_SKIP() << "this build has no pools";
  const std::size_t Sizes[] = {8, 40, 200, 512, 700};
  const std::size_t Count = 2500;
  std::vector<vkr_CSysInternalPoolCounts> Before;
  for (std::size_t Size : Sizes) Before.push_back(vkr_SysInternalGetPoolCounts(Size));

  vkr_CTestBlocks Blocks;
  const auto CountMiscounted = [&] {
    std::size_t Miscounted = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      const vkr_CSysInternalPoolCounts Now = vkr_SysInternalGetPoolCounts(Sizes[i]);
      Miscounted += Now.m_UsedCnt != Before[i].m_UsedCnt + Blocks.CountInPoolOf(Sizes[i]);
    }
    return Miscounted;
  };
  for (std::size_t i = 0; i < Count; ++i) Blocks.Allocate(Sizes[i % 5] + (i % 7 == 0 ? 3000 : 0));
  std::mt19937 Rng(17);
  for (std::size_t Released = 0; Blocks.GetCount() > 0; ++Released) {
    const std::size_t Left = Blocks.GetCount();
    switch (GetParam()) {
      case Order::LastFirst:
        Blocks.Release(Left - 1);
        break;
      case Order::FirstFirst:
        Blocks.Release(0);
        break;
      case Order::Random:
        Blocks.Release(std::uniform_int_distribution<std::size_t>(0, Left - 1)(Rng));
        break;
    }
    if (Released % 101 == 0) {
      ASSERT_EQ(Blocks.CountBroken(), 0u) << "after " << Released;
      ASSERT_EQ(CountMiscounted(), 0u) << "after " << Released;
    }
  }
  EXPECT_EQ(CountMiscounted(), 0u);
  for (std::size_t i = 0; i < 5; ++i) {
    const vkr_CSysInternalPoolCounts After = vkr_SysInternalGetPoolCounts(Sizes[i]);
    EXPECT_EQ(After.m_ChunkCnt - After.m_SpareCnt, Before[i].m_ChunkCnt - Before[i].m_SpareCnt)
        << Sizes[i] << " bytes";
  }
  for (std::size_t i = 0; i < Count; ++i) Blocks.Allocate(Sizes[i % 5]);
  EXPECT_EQ(Blocks.CountBroken(), 0u);
}

const char* NameOf(Order Param) {
  const char* Names[] = {"LastFirst", "FirstFirst", "Random"};
  return Names[static_cast<int>(Param)];
}

void PrintTo(Order Param, std::ostream* Out) { *Out << NameOf(Param); }

std::string NameOrder(const testing::TestParamInfo<Order>& Info) { return NameOf(Info.param); }

INSTANTIATE_TEST_SUITE_P(Orders, AllocReleaseOrderTest,
                         testing::Values(Order::LastFirst, Order::FirstFirst, Order::Random),
                         NameOrder);

unsigned char Touch(const void* Mem, std::size_t Offset) {
  return static_cast<const volatile unsigned char*>(Mem)[Offset];
}

// What the address sanitizer must report of misused blocks: a read after the
// release, a read past the requested size, and a second release.
struct MisuseCase {
  const char* m_Name;
  std::size_t m_Size;
  void (*m_Misuse)(void* Mem, std::size_t Size);
  const char* m_Report;
};

const MisuseCase kMisuseCases[] = {
    {"ReadAfterRelease", 64,
     [](void* Mem, std::size_t) {
       vkr_SysDeleteDefault(Mem);
       Touch(Mem, 0);
     },
     "use-after-poison"},
    {"ReadPastTheSize", 20, [](void* Mem, std::size_t Size) { Touch(Mem, Size); },
     "use-after-poison"},
    {"ReleaseTwice", 64,
     [](void* Mem, std::size_t) {
       vkr_SysDeleteDefault(Mem);
       vkr_SysDeleteDefault(Mem);
     },
     "not a block in use"},
    {"ReleaseInsideABlock", 64,
     [](void* Mem, std::size_t) { vkr_SysDeleteDefault(static_cast<char*>(Mem) + 16); },
     "not a block in use"},
    {"ReadAfterReleaseOfALargeBlock", 5000,
     [](void* Mem, std::size_t) {
       vkr_SysDeleteDefault(Mem);
       Touch(Mem, 0);
     },
     "heap-use-after-free"},
    {"ReadPastTheSizeOfALargeBlock", 5000, [](void* Mem, std::size_t Size) { Touch(Mem, Size); },
     "use-after-poison"},
};

void PrintTo(const MisuseCase& Case, std::ostream* Out) { *Out << Case.m_Name; }

class AllocMisuseTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(AllocMisuseTest, IsReportedInAddressSanitizerBuilds) {
#if !defined(VKR_TEST_POISONED)
  GTEST_SKIP() << "only address-sanitizer builds poison the pools";
#else
  const MisuseCase& Case = GetParam();
  void* Mem = vkr_SysNewDefault(Case.m_Size);
  EXPECT_DEATH(Case.m_Misuse(Mem, Case.m_Size), Case.m_Report);
  vkr_SysDeleteDefault(Mem);
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocMisuseTest, testing::ValuesIn(kMisuseCases),
                         [](const testing::TestParamInfo<MisuseCase>& Info) {
                           return std::string(Info.param.m_Name);
                         });

}  // namespace
