// bench/snapshot_bench.cpp - save, load, clone and rollback of a space
// against building the same space by AppointBatch and against a plain
// memcpy of the snapshot's bytes, on the main scene; and the check that
// this build replays the committed snapshot with the committed hashes.
//
//   velkor_snapshot_bench [--n 10000,100000,1000000] [--out results.tsv]
//                         [--golden DIR]
//
// Each figure is the fastest of a few runs in the same process, thread for
// thread (one thread each). Beside them, the floors: "walk" is a walk of the
// tree in walk order by its links alone (a node visitor), which save and
// clone make too; "create" is creating the entries, which clone does too. Rows of the TSV are
// targets:
//   target  name  measured  goal  met|not met  note
// Exits non-zero when the golden replay disagrees or a snapshot does not
// restore into an equal space.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "scene.h"
#include "snapshot_replay.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space.h"
#include "velkor/eng_misc/space_diag.h"
#include "velkor/eng_misc/space_snapshot.h"
#include "velkor/sys/alloc.h"

namespace {

using Clock = std::chrono::steady_clock;
using EntryPtr = vkr_CUtilPtr<vkr_CEngSpaceEntry>;

double Seconds(Clock::time_point From) {
  return std::chrono::duration<double>(Clock::now() - From).count();
}

// Appends to a buffer whose storage a later save reuses.
class vkr_CBenchSink : public vkr_CEngSpaceSink {
 public:
  bool Write(const void* Data, std::size_t Size) override {
    if (m_Used + Size > m_Bytes.size()) m_Bytes.resize(std::max(m_Used + Size, 2 * m_Bytes.size()));
    std::memcpy(m_Bytes.data() + m_Used, Data, Size);
    m_Used += Size;
    return true;
  }
  std::vector<unsigned char> m_Bytes;
  std::size_t m_Used = 0;
};

// Counts the requests that reach the space's allocation hooks.
std::size_t g_Requests = 0;
vkr_SysNewFuncType g_SavedNew;
vkr_SysNewInfoFuncType g_SavedNewInfo;
void* CountingNew(std::size_t Size) { return ++g_Requests, g_SavedNew(Size); }
void* CountingNewInfo(std::size_t Size, const char* File, int Line) {
  return ++g_Requests, g_SavedNewInfo(Size, File, Line);
}
class vkr_CBenchRequestCounting {
 public:
  vkr_CBenchRequestCounting() {
    g_SavedNew = vkr_SysNewFunc;
    g_SavedNewInfo = vkr_SysNewInfoFunc;
    vkr_SysNewFunc = CountingNew;
    vkr_SysNewInfoFunc = CountingNewInfo;
  }
  ~vkr_CBenchRequestCounting() {
    vkr_SysNewFunc = g_SavedNew;
    vkr_SysNewInfoFunc = g_SavedNewInfo;
  }
};

struct vkr_CBenchWorld {
  vkr_CUtilPtr<vkr_CEngSpace> m_Space = vkr_EngMiscSpaceCreate();
  std::vector<EntryPtr> m_Entries;
  std::vector<vkr_CEngSpaceEntry*> m_List;

  explicit vkr_CBenchWorld(std::size_t Count) {
    m_Entries.reserve(Count);
    m_List.reserve(Count);
    for (std::size_t i = 0; i < Count; ++i) {
      m_Entries.push_back(m_Space->CreateEntry());
      m_List.push_back(m_Entries.back().Get());
    }
  }
  ~vkr_CBenchWorld() {
    m_List.clear();
    m_Entries.clear();
    m_Space = nullptr;
  }
};

// Counts the entries of a tree by its node visits: the walk in walk order
// by the links alone, what every save and clone pays before it writes a byte.
class vkr_CBenchWalkCounter : public vkr_CEngMiscSpaceNodeVisitor {
 public:
  void VisitNode(const vkr_CEngMiscSpaceNodeView& Node) override { m_Entries += Node.m_EntryCount; }
  std::size_t m_Entries = 0;
};

struct vkr_CBenchRow {
  std::string m_Name, m_Measured, m_Goal, m_Note;
  bool m_Met;
};

std::string Format(const char* Fmt, double a, double b = 0, double c = 0) {
  char Buf[256];
  std::snprintf(Buf, sizeof Buf, Fmt, a, b, c);
  return Buf;
}

bool Fail(const char* What, const char* Fault) {
  std::fprintf(stderr, "snapshot bench: %s: %s\n", What, Fault ? Fault : "");
  return false;
}

// Figures per entry at one size, in nanoseconds unless named otherwise.
struct vkr_CBenchFigures {
  double m_Build = 1e30, m_Load = 1e30, m_Save = 1e30, m_Memcpy = 1e30, m_Clone = 1e30;
  double m_Rollback = 1e30;
  double m_Walk = 1e30, m_Create = 1e30;  // the floors under save and clone
  double m_SpaceBytes = 0, m_SnapshotBytes = 0;
  std::size_t m_RollbackRequests = 0;
};

bool Measure(vkr_CBenchFigures& F, const vkr_CBenchScene& Scene) {
  const std::size_t N = Scene.m_Boxes.size();
  std::vector<vkr_CUtilVec3<float>> Pos, Ext;
  std::vector<vkr_CUtilQuat<float>> Rot;
  for (const vkr_CBenchBox& B : Scene.m_Boxes) {
    Pos.push_back(B.m_Pos);
    Rot.push_back(B.m_Rot);
    Ext.push_back(B.m_Ext);
  }
  const int Runs = N >= 1000000 ? 3 : 5;
  vkr_CBenchSink Sink;
  const char* Fault = nullptr;
  for (int Run = 0; Run < Runs; ++Run) {
    // Building by AppointBatch, entries made beforehand, and the space's
    // memory as its hooks see it.
    {
      std::vector<EntryPtr> Counted;
      std::vector<vkr_CEngSpaceEntry*> CountedList;
      Counted.reserve(N);
      CountedList.reserve(N);
      const std::int64_t Before = vkr_BenchLiveBytes();
      vkr_CBenchAllocCounting Counting;
      vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
      for (std::size_t i = 0; i < N; ++i) {
        Counted.push_back(Space->CreateEntry());
        CountedList.push_back(Counted.back().Get());
      }
      Space->AppointBatch(CountedList.data(), Pos.data(), Rot.data(), Ext.data(), N);
      F.m_SpaceBytes = double(vkr_BenchLiveBytes() - Before) / double(N);
      CountedList.clear();
      Counted.clear();
      Space = nullptr;
    }
    Clock::time_point T = Clock::now();
    vkr_CBenchWorld Original(N);
    F.m_Create = std::min(F.m_Create, Seconds(T) * 1e9 / double(N));
    T = Clock::now();
    Original.m_Space->AppointBatch(Original.m_List.data(), Pos.data(), Rot.data(), Ext.data(), N);
    F.m_Build = std::min(F.m_Build, Seconds(T) * 1e9 / double(N));

    vkr_CBenchWalkCounter Walk;
    T = Clock::now();
    static_cast<vkr_CEngMiscSpace*>(Original.m_Space.Get())->VisitNodes(Walk);
    F.m_Walk = std::min(F.m_Walk, Seconds(T) * 1e9 / double(N));
    if (Walk.m_Entries != N) return Fail("walk", "the walk misses entries");

    Sink.m_Used = 0;
    T = Clock::now();
    if (!Original.m_Space->Save(Fault, &Sink, Original.m_List.data(), N))
      return Fail("save", Fault);
    F.m_Save = std::min(F.m_Save, Seconds(T) * 1e9 / double(N));
    F.m_SnapshotBytes = double(Sink.m_Used) / double(N);

    std::vector<unsigned char> Copy(Sink.m_Used, 1);
    T = Clock::now();
    std::memcpy(Copy.data(), Sink.m_Bytes.data(), Sink.m_Used);
    F.m_Memcpy = std::min(F.m_Memcpy, Seconds(T) * 1e9 / double(N));
    if (std::memcmp(Copy.data(), Sink.m_Bytes.data(), Sink.m_Used) != 0) return Fail("memcpy", "");

    vkr_CBenchWorld Loaded(N);
    T = Clock::now();
    if (!Loaded.m_Space->Restore(Fault, Sink.m_Bytes.data(), Sink.m_Used, Loaded.m_List.data(),
                                 N)) {
      return Fail("load", Fault);
    }
    F.m_Load = std::min(F.m_Load, Seconds(T) * 1e9 / double(N));

    vkr_CUtilPtr<vkr_CEngSpace> Cloned;
    std::vector<EntryPtr> ClonedEntries(N);
    T = Clock::now();
    if (!Original.m_Space->Clone(Fault, Cloned, ClonedEntries.data(), Original.m_List.data(), N,
                                 false)) {
      return Fail("clone", Fault);
    }
    F.m_Clone = std::min(F.m_Clone, Seconds(T) * 1e9 / double(N));

    // Equal spaces save equal bytes.
    vkr_CBenchSink Again;
    std::vector<vkr_CEngSpaceEntry*> ClonedList;
    for (const EntryPtr& E : ClonedEntries) ClonedList.push_back(E.Get());
    if (!Loaded.m_Space->Save(Fault, &Again, Loaded.m_List.data(), N)) return Fail("resave", Fault);
    if (Again.m_Used != Sink.m_Used ||
        std::memcmp(Again.m_Bytes.data(), Sink.m_Bytes.data(), Sink.m_Used) != 0) {
      return Fail("load", "the loaded space saves other bytes");
    }
    Again.m_Used = 0;
    if (!Cloned->Save(Fault, &Again, ClonedList.data(), N)) return Fail("resave", Fault);
    if (std::memcmp(Again.m_Bytes.data(), Sink.m_Bytes.data(), Sink.m_Used) != 0) {
      return Fail("clone", "the clone saves other bytes");
    }
    ClonedList.clear();
    ClonedEntries.clear();
    Cloned = nullptr;

    // Rollback: a frame of moves (a tenth of the boxes), then back to the
    // saved state, twice; the second cycle's requests are counted.
    for (int Cycle = 0; Cycle < 2; ++Cycle) {
      vkr_CBenchRequestCounting Counting;
      const std::size_t Before = g_Requests;
      Sink.m_Used = 0;
      if (!Original.m_Space->Save(Fault, &Sink, Original.m_List.data(), N))
        return Fail("save", Fault);
      for (std::size_t i = 0; i < N; i += 10) {
        Original.m_List[i]->Appoint(Pos[i] + vkr_CUtilVec3<float>(3.0f, 0.0f, 0.0f), Rot[i],
                                    Ext[i]);
      }
      T = Clock::now();
      if (!Original.m_Space->Restore(Fault, Sink.m_Bytes.data(), Sink.m_Used,
                                     Original.m_List.data(), N)) {
        return Fail("rollback", Fault);
      }
      if (Cycle == 1) {
        F.m_Rollback = std::min(F.m_Rollback, Seconds(T) * 1e9 / double(N));
        F.m_RollbackRequests = std::max(F.m_RollbackRequests, g_Requests - Before);
      }
    }
  }
  return true;
}

// Saving the committed scenario must give the committed bytes, and loading
// them must replay with the committed hashes: the same in every build type.
bool CheckGolden(const std::string& Dir) {
  std::ifstream SnapFile(Dir + "/snapshot_replay.snap", std::ios::binary);
  std::ifstream HashFile(Dir + "/snapshot_replay.hashes");
  if (!SnapFile || !HashFile) return Fail("golden", "missing files");
  const std::vector<unsigned char> Golden((std::istreambuf_iterator<char>(SnapFile)), {});
  std::vector<std::uint64_t> Hashes;
  for (std::string Line; std::getline(HashFile, Line);) {
    if (!Line.empty()) Hashes.push_back(std::strtoull(Line.c_str(), nullptr, 16));
  }
  std::vector<std::uint64_t> Got;
  std::vector<unsigned char> Saved;
  const char* Fault = nullptr;
  if (!vkr_TestReplayGolden(Fault, Saved, Got, Golden)) return Fail("golden", Fault);
  if (Saved != Golden) return Fail("golden", "this build saves the scenario differently");
  if (Got != Hashes) return Fail("golden", "this build replays the snapshot differently");
  std::printf("golden replay: %zu snapshot bytes and %zu hashes agree\n", Golden.size(),
              Got.size());
  return true;
}

}  // namespace

int main(int Argc, char** Argv) {
  std::vector<std::size_t> Sizes{10000, 100000, 1000000};
  std::string Out, Golden;
  for (int i = 1; i + 1 < Argc; i += 2) {
    const std::string Opt = Argv[i], Val = Argv[i + 1];
    if (Opt == "--n") {
      Sizes.clear();
      std::stringstream In(Val);
      for (std::string Item; std::getline(In, Item, ',');) Sizes.push_back(std::stoul(Item));
    } else if (Opt == "--out") {
      Out = Val;
    } else if (Opt == "--golden") {
      Golden = Val;
    } else {
      std::fprintf(stderr, "usage: %s [--n a,b,..] [--out file.tsv] [--golden dir]\n", Argv[0]);
      return 2;
    }
  }
  int Status = 0;
  if (!Golden.empty() && !CheckGolden(Golden)) Status = 1;

  std::vector<vkr_CBenchRow> Rows;
  std::printf("%-9s %10s %10s %10s %10s %10s %10s %10s %10s %12s %12s %9s\n", "n", "batch", "load",
              "save", "memcpy", "walk", "clone", "create", "rollback", "space B/ent", "snap B/ent",
              "requests");
  for (std::size_t N : Sizes) {
    vkr_CBenchSceneDesc Desc;
    Desc.m_Name = "main";
    Desc.m_BoxCnt = N;
    const vkr_CBenchScene Scene = vkr_BenchMakeScene(Desc, 0);
    vkr_CBenchFigures F;
    if (!Measure(F, Scene)) {
      Status = 1;
      continue;
    }
    std::printf(
        "%-9zu %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %12.1f %12.1f %9zu\n", N,
        F.m_Build, F.m_Load, F.m_Save, F.m_Memcpy, F.m_Walk, F.m_Clone, F.m_Create, F.m_Rollback,
        F.m_SpaceBytes, F.m_SnapshotBytes, F.m_RollbackRequests);
    const std::string At = " at " + std::to_string(N);
    if (N >= 100000) {
      const double Speedup = F.m_Build / F.m_Load;
      Rows.push_back({"load vs AppointBatch" + At, Format("%.1fx", Speedup), ">= 10x",
                      Format("AppointBatch %.1f ns/entry, load %.1f ns/entry", F.m_Build, F.m_Load),
                      Speedup >= 10.0});
    }
    Rows.push_back(
        {"save vs memcpy" + At, Format("%.2fx", F.m_Save / F.m_Memcpy), "<= 3x",
         Format("save %.1f ns/entry, memcpy of the same bytes %.1f ns/entry, the walk alone %.1f",
                F.m_Save, F.m_Memcpy, F.m_Walk),
         F.m_Save <= 3.0 * F.m_Memcpy});
    Rows.push_back({"clone vs memcpy" + At, Format("%.2fx", F.m_Clone / F.m_Memcpy), "<= 3x",
                    Format("clone %.1f ns/entry, memcpy of the snapshot's bytes %.1f ns/entry, "
                           "creating the entries alone %.1f",
                           F.m_Clone, F.m_Memcpy, F.m_Create),
                    F.m_Clone <= 3.0 * F.m_Memcpy});
    Rows.push_back({"snapshot bytes per entry" + At, Format("%.1f B", F.m_SnapshotBytes),
                    Format("<= %.1f B (the space's own)", F.m_SpaceBytes),
                    "the space: its entries and nodes, counted at its allocation hooks",
                    F.m_SnapshotBytes <= F.m_SpaceBytes});
    Rows.push_back(
        {"rollback cycle allocations" + At, std::to_string(F.m_RollbackRequests), "0",
         Format("save, move a tenth, restore (%.1f ns/entry); second cycle counted", F.m_Rollback),
         F.m_RollbackRequests == 0});
  }
  if (!Out.empty()) {
    std::ofstream File(Out);
    for (const vkr_CBenchRow& R : Rows) {
      File << "target\t" << R.m_Name << '\t' << R.m_Measured << '\t' << R.m_Goal << '\t'
           << (R.m_Met ? "met" : "not met") << '\t' << R.m_Note << '\n';
    }
    std::printf("wrote %s\n", Out.c_str());
  }
  return Status;
}
