/*
 * Edits a space through a pseudo-random run of steps and condenses entry state and query callbacks
 * into 64-bit hashes for comparison. The golden check saves one edited world, restores the given
 * bytes into a second one and continues the run there. Hashes name entries by list position and
 * nodes by order of appearance, so addresses do not enter them. Edits and query boxes draw from
 * the same generator, so adding or moving a Step or HashQueries call changes what follows.
 */
#include "snapshot_replay.h"

#include <cstring>
#include <unordered_map>

#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc.h"
#include "velkor/eng_misc/space_snapshot.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;

// Each value is mixed into the running state, so the order of the Add calls matters as well as the
// values. Overflow wraps, as unsigned arithmetic defines.
class vkr_CHash {
 public:
  void Add(std::uint64_t v) { m_H = (m_H ^ v) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull; }
  // Hashing the bit pattern makes the comparison exact: even 0.0 and -0.0 give different results.
  void Add(float f) {
    std::uint32_t Bits;
    std::memcpy(&Bits, &f, 4);
    Add(std::uint64_t(Bits));
  }
  void Add(const Vec& v) {
    Add(v.x);
    Add(v.y);
    Add(v.z);
  }
  std::uint64_t Get() const { return m_H; }

 private:
  std::uint64_t m_H = 0xCBF29CE484222325ull;
};

// A box query that hashes each call it receives, with entries by list
// position and nodes by first sight.
class vkr_CHashJob : public vkr_CEngSpaceJob {
 public:
  vkr_CHashJob(const std::unordered_map<const void*, std::size_t>& Index, const Vec& Min,
               const Vec& Max)
      : m_Index(Index), m_Min(Min), m_Max(Max) {}

  bool PreferFirst(const Vec& Min1, const Vec& Max1, const Vec& Min2, const Vec& Max2) override {
    // A repeated question counts as a recheck only if it is the next CheckBound after the
    // acceptance with no PreferFirst between. Without this reset, a later ordinary call for the
    // same entry would be left out of the hash.
    m_Accepted = nullptr;
    // Each callback starts with its own tag, 1 to 4, so the kind of call is part of the hash as
    // well as its arguments.
    m_Hash.Add(std::uint64_t(1));
    m_Hash.Add(Min1);
    m_Hash.Add(Max1);
    m_Hash.Add(Min2);
    m_Hash.Add(Max2);
    // The sums are twice the centres, so the box with the lower centre on x goes first, and ties
    // favour the first.
    return Min1.x + Max1.x <= Min2.x + Max2.x;
  }
  bool CheckBound(const void* Id, const Vec& Min, const Vec& Max) override {
    // Builds that check assertions ask once more about an accepted entry;
    // others do not, so that call is left out of the hash.
    const bool Recheck = Id == m_Accepted;
    m_Accepted = nullptr;
    if (!Recheck) {
      m_Hash.Add(std::uint64_t(2));
      m_Hash.Add(Name(Id));
      m_Hash.Add(Min);
      m_Hash.Add(Max);
    }
    return Overlaps(Min, Max);
  }
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const Vec& Pos, const Quat& Rot,
                const Vec& Ext) override {
    m_Hash.Add(std::uint64_t(3));
    m_Hash.Add(Name(Entry));
    m_Hash.Add(Pos);
    m_Hash.Add(Rot.w);
    m_Hash.Add(Ext);
    Vec Min, Max;
    vkr_EngSpaceCalcBoxBounds(Min, Max, Pos, Rot, Ext);
    // Of the overlapping boxes, those centred in the lower half of the query on x are taken, so a
    // query can also refuse an overlap. A query from x = 2 to 10 takes positions up to 6.
    const bool Take = Overlaps(Min, Max) && Pos.x <= 0.5f * (m_Min.x + m_Max.x);
    m_Accepted = Take ? Entry : nullptr;
    return Take;
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    m_Hash.Add(std::uint64_t(4));
    m_Hash.Add(Name(Entry));
  }
  std::uint64_t Get() const { return m_Hash.Get(); }

 private:
  bool Overlaps(const Vec& Min, const Vec& Max) const {
    return Min.x <= m_Max.x && Min.y <= m_Max.y && Min.z <= m_Max.z && m_Min.x <= Max.x &&
           m_Min.y <= Max.y && m_Min.z <= Max.z;
  }

  // Listed entries return their index, and other pointers get 2^40 plus a running number, which
  // keeps the two ranges apart. emplace leaves a known pointer's number unchanged, so a node keeps
  // its name for the life of this job.
  std::uint64_t Name(const void* Id) {
    auto Listed = m_Index.find(Id);
    if (Listed != m_Index.end()) return Listed->second;
    auto Seen = m_Nodes.emplace(Id, m_Nodes.size());
    return (std::uint64_t(1) << 40) + Seen.first->second;
  }

  // Held by reference, so the map must outlive the job.
  const std::unordered_map<const void*, std::size_t>& m_Index;
  std::unordered_map<const void*, std::size_t> m_Nodes;
  const void* m_Accepted = nullptr;
  Vec m_Min, m_Max;
  vkr_CHash m_Hash;
};

}  // namespace

// This is the SplitMix64 generator: the state advances by a fixed step and the shifts and
// multiplications scramble a copy of it. m_Rng is its whole state.
std::uint64_t vkr_CTestReplay::Next() {
  std::uint64_t z = (m_Rng += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

// Quarter steps within +-Range: shared cells, cell boundaries and repeats.
float Coordinate(std::uint64_t r, int Range) {
  // Both ends are included: for Range 1 the remainder runs from 0 to 8, giving -1 to 1 in steps of
  // 0.25, all exact in float.
  return float(int(r % std::uint64_t(8 * Range + 1)) - 4 * Range) * 0.25f;
}

}  // namespace

float vkr_CTestReplay::Coord(int Range) { return Coordinate(Next(), Range); }

void vkr_CTestReplay::Step(std::size_t Count) {
  const std::size_t N = m_Entries.size();
  // Testing N stops an empty list from reaching the modulo by zero below.
  for (std::size_t i = 0; i < Count && N; ++i) {
    vkr_CEngSpaceEntry* E = m_Entries[Next() % N];
    // Out of 100 values, 55 place an entry afresh, 30 nudge it, 10 extract it, 4 place a batch and
    // 1 empties the space.
    const std::uint64_t Kind = Next() % 100;
    if (Kind < 55) {
      const Vec Pos(Coord(64), Coord(64), Coord(16));
      // Both rotations have unit length, as 0.36 + 0.64 = 1; the second turns by about 74 degrees
      // around y.
      const Quat Rot = Next() % 2 ? Quat(0.0f, 0.0f, 0.0f, 1.0f) : Quat(0.0f, 0.6f, 0.0f, 0.8f);
      const Vec Ext(float(1 + Next() % 8) * 0.125f, float(1 + Next() % 8) * 0.5f, 0.25f);
      E->Appoint(Pos, Rot, Ext);
    } else if (Kind < 85) {
      Vec Pos, Ext;
      Quat Rot;
      E->GetBox(Pos, Rot, Ext);
      // An entry outside the space is not nudged, but the step still counts and its two draws are
      // spent.
      if (!E->IsInserted()) continue;
      E->Appoint(Pos + Vec(Coord(1), Coord(1), 0.0f), Rot, Ext);
    } else if (Kind < 95) {
      E->Extract();
    } else if (Kind < 99) {
      std::vector<vkr_CEngSpaceEntry*> Batch;
      std::vector<Vec> Pos, Ext;
      std::vector<Quat> Rot;
      for (int k = 0; k < 8; ++k) {
        // The same entry can be drawn more than once, so a batch may hold duplicates with
        // different positions.
        Batch.push_back(m_Entries[Next() % N]);
        Pos.emplace_back(Coord(32), Coord(32), Coord(8));
        Rot.emplace_back(0.0f, 0.0f, 0.0f, 1.0f);
        Ext.emplace_back(0.5f, 0.5f, 0.5f);
      }
      m_Space->AppointBatch(Batch.data(), Pos.data(), Rot.data(), Ext.data(), Batch.size());
    } else {
      m_Space->ExtractAll();
    }
  }
}

// Covers every listed entry, inserted or not, in list order. It draws no random numbers, so
// calling it does not alter the rest of the run.
std::uint64_t vkr_CTestReplay::HashState() const {
  vkr_CHash Hash;
  for (vkr_CEngSpaceEntry* E : m_Entries) {
    Vec Pos, Ext, Min, Max;
    Quat Rot;
    E->GetBox(Pos, Rot, Ext);
    E->GetBounds(Min, Max);
    Hash.Add(std::uint64_t(E->IsInserted()));
    Hash.Add(Pos);
    Hash.Add(Rot.x);
    Hash.Add(Rot.y);
    Hash.Add(Rot.z);
    Hash.Add(Rot.w);
    Hash.Add(Ext);
    Hash.Add(Min);
    Hash.Add(Max);
  }
  return Hash.Get();
}

std::uint64_t vkr_CTestReplay::HashQueries() {
  std::unordered_map<const void*, std::size_t> Index;
  for (std::size_t i = 0; i < m_Entries.size(); ++i) Index.emplace(m_Entries[i], i);
  vkr_CHash Hash;
  std::vector<vkr_CHashJob> Jobs, BatchJobs;
  for (int q = 0; q < 6; ++q) {
    const Vec Cen(Coord(64), Coord(64), Coord(16));
    const Vec Half(float(1 + Next() % 32), float(1 + Next() % 32), float(1 + Next() % 16));
    // Each query box gets two jobs, because a job's hash and node numbers build up over its use
    // and the batch pass must start fresh. All jobs are created before their addresses are taken,
    // since growing the vectors would move them.
    Jobs.emplace_back(Index, Cen - Half, Cen + Half);
    BatchJobs.emplace_back(Index, Cen - Half, Cen + Half);
  }
  for (std::size_t q = 0; q < Jobs.size(); ++q) {
    if (q % 2) {
      m_Space->EnumPruned(&Jobs[q]);
    } else {
      m_Space->Enum(&Jobs[q]);
    }
  }
  std::vector<vkr_CEngSpaceJob*> Batch;
  for (vkr_CHashJob& J : BatchJobs) Batch.push_back(&J);
  m_Space->EnumBatch(Batch.data(), Batch.size(), true);
  // Results are combined in job order, so the hash depends on the order of calls within each job,
  // not on how a batch interleaves its jobs.
  for (const vkr_CHashJob& J : Jobs) Hash.Add(J.Get());
  for (const vkr_CHashJob& J : BatchJobs) Hash.Add(J.Get());
  return Hash.Get();
}

namespace {

class vkr_CVectorSink : public vkr_CEngSpaceSink {
 public:
  explicit vkr_CVectorSink(std::vector<unsigned char>& Bytes) : m_Bytes(Bytes) {}
  bool Write(const void* Data, std::size_t Size) override {
    const unsigned char* In = static_cast<const unsigned char*>(Data);
    m_Bytes.insert(m_Bytes.end(), In, In + Size);
    return true;
  }
  std::vector<unsigned char>& m_Bytes;
};

struct vkr_CGoldenWorld {
  explicit vkr_CGoldenWorld(std::size_t Count) : m_Space(vkr_EngMiscSpaceCreate()) {
    for (std::size_t i = 0; i < Count; ++i) {
      m_Entries.push_back(m_Space->CreateEntry());
      m_List.push_back(m_Entries.back().Get());
    }
  }
  ~vkr_CGoldenWorld() {
    // The raw pointers go before the references that back them, and the space is released last.
    m_List.clear();
    m_Entries.clear();
    m_Space = nullptr;
  }
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<vkr_CUtilPtr<vkr_CEngSpaceEntry>> m_Entries;
  std::vector<vkr_CEngSpaceEntry*> m_List;
};

}  // namespace

// Returns false if saving or restoring fails, before any hash is added. Saved is emptied first and
// left for the caller to compare, while Hashes is appended to: a full run adds eight values, a
// state and a query hash for each of four rounds.
bool vkr_TestReplayGolden(const char*& Fault, std::vector<unsigned char>& Saved,
                          std::vector<std::uint64_t>& Hashes,
                          const std::vector<unsigned char>& Golden) {
  constexpr std::size_t kEntries = 40;
  vkr_CGoldenWorld Original(kEntries);
  vkr_CTestReplay(Original.m_Space.Get(), Original.m_List, 11).Step(300);
  Saved.clear();
  vkr_CVectorSink Sink(Saved);
  if (!Original.m_Space->Save(Fault, &Sink, Original.m_List.data(), kEntries)) return false;
  vkr_CGoldenWorld Loaded(kEntries);
  // The second world is loaded from Golden, not from the bytes just saved, so the hashes describe
  // how the given snapshot behaves.
  if (!Loaded.m_Space->Restore(Fault, Golden.data(), Golden.size(), Loaded.m_List.data(),
                               kEntries)) {
    return false;
  }
  vkr_CTestReplay Run(Loaded.m_Space.Get(), Loaded.m_List, 12);
  for (int Round = 0; Round < 4; ++Round) {
    Run.Step(50);
    Hashes.push_back(Run.HashState());
    Hashes.push_back(Run.HashQueries());
  }
  return true;
}
