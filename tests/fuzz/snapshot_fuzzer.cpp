// snapshot_fuzzer.cpp - feeds arbitrary bytes to Restore as a snapshot.
//
// An input is one control byte and then the data. When the control byte is
// odd the harness first writes the right checksum over the data's last
// eight bytes, so that the fuzzer gets past the checksum to the checks
// behind it. The target is a space in a fixed state with as many entries
// as the data's header counts (up to a cap). The harness checks that
// - a refused restore gives a reason and leaves the space and its entries
//   exactly as they were (their snapshot, bit for bit, is unchanged);
// - an accepted one leaves a tree that Validate accepts and that saves back
//   to the same records, at least as many recycled nodes as the snapshot
//   counts, and a tree that later placements, moves and extractions keep
//   valid.
// Any violation and any VKR_ASSERT aborts, so that libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "space_probe.h"
#include "test_support.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space_snapshot.h"
#include "velkor/sys/assert.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using Bytes = std::vector<unsigned char>;

// Larger lists only cost time: every count is bounded by the data's size.
constexpr std::uint64_t kMaxEntries = 512;

void Check(bool Ok, const char* What, const std::string& Why = std::string()) {
  if (Ok) return;
  std::fprintf(stderr, "snapshot fuzzer: %s%s%s\n", What, Why.empty() ? "" : ": ", Why.c_str());
  std::abort();
}

void CheckValid(const vkr_CEngMiscSpace* Space, const char* What) {
  const std::string Reason = vkr_TestValidate(Space);
  Check(Reason.empty(), What, Reason);
}

void AbortOnAssert(const char* Expr, const char* File, int Line) {
  std::fprintf(stderr, "%s:%d: VKR_ASSERT(%s) fired\n", File, Line, Expr);
  std::abort();
}

class vkr_CFuzzSink : public vkr_CEngSpaceSink {
 public:
  bool Write(const void* Data, std::size_t Size) override {
    const unsigned char* In = static_cast<const unsigned char*>(Data);
    m_Bytes.insert(m_Bytes.end(), In, In + Size);
    return true;
  }
  Bytes m_Bytes;
};

// The snapshot of a space without its free node count and checksum, which
// a restore into a space with more nodes may leave larger.
Bytes Records(vkr_CEngSpace* Space, const std::vector<vkr_CEngSpaceEntry*>& List) {
  vkr_CFuzzSink Sink;
  const char* Fault = nullptr;
  Check(Space->Save(Fault, &Sink, List.data(), List.size()), "a save failed");
  std::memset(&Sink.m_Bytes[40], 0, 8);
  Sink.m_Bytes.resize(Sink.m_Bytes.size() - 8);
  return Sink.m_Bytes;
}

void Place(vkr_CEngSpaceEntry* E, std::size_t i, float Shift) {
  const float a = float(i % 7) * 1.5f + Shift, b = float(i % 5) * 0.75f, c = float(i % 3);
  E->Appoint(Vec(a, b, c), Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec(0.25f + 0.125f * float(i % 4)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Input, std::size_t Size) {
  vkr_SysAssertFunc = AbortOnAssert;
  if (Size < 1) return 0;
  Bytes Data(Input + 1, Input + Size);
  if ((Input[0] & 1) && Data.size() >= 8) {
    vkr_CEngMiscSnapshotSum Sum;
    Sum.Add(Data.data(), Data.size() - 8);
    const std::uint64_t v = Sum.GetSum();
    for (int i = 0; i < 8; ++i)
      Data[Data.size() - 8 + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  std::uint64_t Count = 3;
  vkr_CEngMiscSnapshotReader Reader;
  const char* Fault = nullptr;
  if (Reader.Open(Fault, Data.data(), Data.size())) Count = Reader.GetHeader().m_EntryCount;
  if (Count > kMaxEntries) return 0;

  vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> Entries;
  std::vector<vkr_CEngSpaceEntry*> List;
  for (std::size_t i = 0; i < Count; ++i) {
    Entries.push_back(Space->CreateEntry());
    List.push_back(Entries.back().Get());
    if (i % 3) Place(List[i], i, 0.0f);
  }
  vkr_CUtilPtr<vkr_CEngSpaceEntry> Unlisted = Space->CreateEntry();
  Place(Unlisted.Get(), 1, 4.0f);
  vkr_CEngMiscSpace* Misc = vkr_CEngMiscSpaceProbe::Space(Space.Get());
  List.push_back(Unlisted.Get());
  const Bytes Before = Records(Space.Get(), List);
  List.pop_back();

  Fault = nullptr;
  const bool Ok = Space->Restore(Fault, Data.data(), Data.size(), List.data(), List.size());
  CheckValid(Misc, "the space does not validate after a restore");
  if (!Ok) {
    Check(Fault != nullptr, "a refused restore gave no reason");
    List.push_back(Unlisted.Get());
    Check(Records(Space.Get(), List) == Before, "a refused restore changed the space");
  } else {
    Check(!Unlisted->IsInserted(), "a restore kept an unlisted entry");
    Bytes Expected(Data.begin(), Data.end() - 8);
    std::memset(&Expected[40], 0, 8);
    Check(Records(Space.Get(), List) == Expected, "a restored space saves other records");
    Check(vkr_TestStats(Misc).m_FreeNodeCount >= Reader.GetHeader().m_FreeNodeCount,
          "a restored space keeps fewer recycled nodes than the snapshot counts");
    for (std::size_t i = 0; i < List.size(); ++i) {
      if (i % 2) Place(List[i], i, 0.5f);
      CheckValid(Misc, "a placement after a restore broke the tree");
    }
  }
  for (vkr_CEngSpaceEntry* E : List) E->Extract();
  Unlisted->Extract();
  CheckValid(Misc, "extractions after a restore broke the tree");
  List.clear();
  Entries.clear();
  Unlisted = nullptr;
  Space = nullptr;
  return 0;
}
