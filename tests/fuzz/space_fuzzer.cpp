// space_fuzzer.cpp - runs byte-chosen operation sequences on spaces and
// checks every step against a brute-force shadow.
//
// An input is a program: every operation takes an opcode byte and then its
// operands, and the end of the input ends the program, after which
// everything left is destroyed. Floats come as raw bit patterns, from a
// small grid (shared cells and cell boundaries) or from a table of edge
// values (NaN, infinities, denormals, the largest floats, the cell guards),
// so the fuzzer reaches what a simulation produces without having to find
// those bits. After every operation the harness checks that
// - every living space's tree validates and holds exactly the entries the
//   shadow has inserted, in at most 2 * living entries + 1 nodes;
// - every entry reports the shadow's IsInserted, GetBox (bit for bit) and
//   GetUser;
// - the module's outstanding allocations are exactly its living spaces,
//   entries and nodes, and only creation and Appoint ask for memory;
// and every query delivers exactly the entries whose shadow world box
// overlaps the query box. The shadow's rule: an entry is inserted iff its
// last Appoint was all finite and got the memory it asked for, and neither
// Extract nor ExtractAll came after it. Any violation and any VKR_ASSERT
// aborts, so that libFuzzer keeps the input.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "space_fuzz_input.h"
#include "space_probe.h"
#include "test_support.h"
#include "velkor/eng_misc.h"

namespace {

using vkr_space_fuzz::Quat;
using vkr_space_fuzz::Vec;
using vkr_space_fuzz::vkr_CFuzzInput;
using I = vkr_CEngMiscSpaceProbe;

constexpr std::size_t kSpaceSlots = 3;
constexpr std::size_t kEntrySlots = 32;
constexpr std::size_t kUserSlots = 3;

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "space_fuzzer: %s\n", What.c_str());
  std::fflush(stderr);
  std::abort();
}

void Require(bool Cond, const char* What) {
  if (!Cond) Fail(What);
}

bool SameBits(const void* A, const void* B, std::size_t Size) {
  return std::memcmp(A, B, Size) == 0;
}

// The box query the shadow answers by brute force. The input picks the
// branch order and whether bounds prune at all.
class vkr_CFuzzBoxJob : public vkr_CTestBoxJob {
 public:
  vkr_CFuzzBoxJob(const Vec& Min, const Vec& Max, std::uint8_t Order, bool Prune)
      : vkr_CTestBoxJob(Min, Max), m_Order(Order), m_Prune(Prune) {}

  bool PreferFirst(const Vec&, const Vec&, const Vec&, const Vec&) override {
    m_Order = static_cast<std::uint8_t>(m_Order >> 1 | m_Order << 7);
    return m_Order & 1;
  }
  bool CheckBound(const void* Id, const Vec& Min, const Vec& Max) override {
    return !m_Prune || vkr_CTestBoxJob::CheckBound(Id, Min, Max);
  }
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    Require(Entry->IsInserted(), "query delivered an entry that is not inserted");
    vkr_CTestBoxJob::TakeEntry(Entry);
  }

 private:
  std::uint8_t m_Order;
  bool m_Prune;
};

class vkr_CFuzzUser : public vkr_CUtilRecogEyeBase {};

struct vkr_SFuzzEntry {
  vkr_CEngSpace* m_Space = nullptr;
  bool m_Inserted = false;
  Vec m_Pos{0.0f};
  Quat m_Rot{0.0f};
  Vec m_Ext{0.0f};
  const vkr_CUtilRecogEyeBase* m_User = nullptr;
};

enum class vkr_EFuzzOp : std::uint8_t {
  CreateSpace,
  DropSpace,
  CreateEntry,
  ShareEntry,
  DropEntry,
  Appoint,
  Formation,
  Nudge,
  Extract,
  ExtractAll,
  Query,
  SetUser,
  DropUser,
  Starve,
};

// Placement dominates a game's use of a space, so it gets the most opcodes.
constexpr vkr_EFuzzOp kOps[] = {
    vkr_EFuzzOp::CreateSpace, vkr_EFuzzOp::DropSpace,  vkr_EFuzzOp::CreateEntry,
    vkr_EFuzzOp::CreateEntry, vkr_EFuzzOp::ShareEntry, vkr_EFuzzOp::DropEntry,
    vkr_EFuzzOp::Appoint,     vkr_EFuzzOp::Appoint,    vkr_EFuzzOp::Appoint,
    vkr_EFuzzOp::Formation,   vkr_EFuzzOp::Nudge,      vkr_EFuzzOp::Nudge,
    vkr_EFuzzOp::Extract,     vkr_EFuzzOp::ExtractAll, vkr_EFuzzOp::Query,
    vkr_EFuzzOp::Query,       vkr_EFuzzOp::SetUser,    vkr_EFuzzOp::DropUser,
    vkr_EFuzzOp::Starve,
};

class vkr_CFuzzSession {
 public:
  // A fired assertion aborts under the default handler, which the fuzzer reports.
  explicit vkr_CFuzzSession(vkr_CFuzzInput& In) : m_In(In) {}
  vkr_CFuzzSession(const vkr_CFuzzSession&) = delete;
  vkr_CFuzzSession& operator=(const vkr_CFuzzSession&) = delete;

  void Run() {
    const std::uint8_t Teardown = m_In.TakeByte();
    while (!m_In.IsEmpty()) {
      Step(kOps[m_In.TakeIndex(std::size(kOps))]);
      PruneDeadSpaces();
      CheckAll();
    }
    TearDown(Teardown);
  }

 private:
  // Creation and placement may allocate and return from the switch; every
  // other operation breaks out of it to the check that it asked for no memory.
  void Step(vkr_EFuzzOp Op) {
    const std::size_t Requests = m_Probe.GetRequestCount();
    switch (Op) {
      case vkr_EFuzzOp::CreateSpace:
        CreateSpace(m_In.TakeIndex(kSpaceSlots));
        return;
      case vkr_EFuzzOp::DropSpace:
        m_Spaces[m_In.TakeIndex(kSpaceSlots)] = nullptr;
        break;
      case vkr_EFuzzOp::CreateEntry: {
        const std::size_t First = m_In.TakeIndex(kEntrySlots);
        CreateEntries(First, 1 + m_In.TakeIndex(8));
        return;
      }
      case vkr_EFuzzOp::ShareEntry: {
        const std::size_t From = m_In.TakeIndex(kEntrySlots);
        SetEntrySlot(m_In.TakeIndex(kEntrySlots), m_Entries[From]);
        break;
      }
      case vkr_EFuzzOp::DropEntry:
        SetEntrySlot(m_In.TakeIndex(kEntrySlots), nullptr);
        break;
      case vkr_EFuzzOp::Appoint: {
        vkr_CEngSpaceEntry* Entry = m_Entries[m_In.TakeIndex(kEntrySlots)];
        const Vec Pos = m_In.TakeVec();
        const Quat Rot = m_In.TakeRot();
        const Vec Ext = m_In.TakeExt();
        if (Entry) Place(Entry, Pos, Rot, Ext);
        return;
      }
      case vkr_EFuzzOp::Formation:
        Formation();
        return;
      case vkr_EFuzzOp::Nudge:
        Nudge(m_Entries[m_In.TakeIndex(kEntrySlots)]);
        return;
      case vkr_EFuzzOp::Extract:
        if (vkr_CEngSpaceEntry* Entry = m_Entries[m_In.TakeIndex(kEntrySlots)]) {
          Entry->Extract();
          vkr_SFuzzEntry& S = m_Shadow[Entry];
          S = vkr_SFuzzEntry{S.m_Space, false, Vec(0.0f), Quat(0.0f), Vec(0.0f), S.m_User};
        }
        break;
      case vkr_EFuzzOp::ExtractAll:
        if (vkr_CEngSpace* Space = PickSpace()) {
          Space->ExtractAll();
          for (auto& [Entry, S] : m_Shadow) {
            if (S.m_Space == Space) S.m_Inserted = false;
          }
        }
        break;
      case vkr_EFuzzOp::Query:
        Query();
        break;
      case vkr_EFuzzOp::SetUser:
        SetUser(m_Entries[m_In.TakeIndex(kEntrySlots)], m_In.TakeIndex(kUserSlots + 1));
        break;
      case vkr_EFuzzOp::DropUser:
        DropUser(m_In.TakeIndex(kUserSlots));
        break;
      case vkr_EFuzzOp::Starve:
        Starve();
        return;
    }
    Require(m_Probe.GetRequestCount() == Requests,
            "an operation other than creation or Appoint allocated");
  }

  void CreateSpace(std::size_t Slot) {
    const std::size_t Fails = m_Probe.GetFailCount();
    vkr_CUtilPtr<vkr_CEngSpace> Space = vkr_EngMiscSpaceCreate();
    Require((Space.Get() == nullptr) == (m_Probe.GetFailCount() != Fails),
            "factory result disagrees with its allocation");
    m_Spaces[Slot] = Space;
    if (Space) m_LiveSpaces.push_back(Space);
  }

  // Fills Count slots from First on, wrapping around, with new entries of
  // one space.
  void CreateEntries(std::size_t First, std::size_t Count) {
    // Held here, since a refused entry empties its slot, which may have held
    // the space's last entry.
    vkr_CUtilPtr<vkr_CEngSpace> Space = PickSpace();
    if (!Space) return;
    for (std::size_t i = 0; i < Count; ++i) {
      const std::size_t Fails = m_Probe.GetFailCount();
      vkr_CUtilPtr<vkr_CEngSpaceEntry> Entry = Space->CreateEntry();
      Require((Entry.Get() == nullptr) == (m_Probe.GetFailCount() != Fails),
              "CreateEntry result disagrees with its allocation");
      if (Entry) m_Shadow[Entry].m_Space = Space;
      SetEntrySlot((First + i) % kEntrySlots, Entry);
    }
  }

  // Dropping a slot's last handle destroys the entry, and with it perhaps
  // its space: every operation ends with PruneDeadSpaces.
  void SetEntrySlot(std::size_t Slot, vkr_CEngSpaceEntry* Entry) {
    vkr_CEngSpaceEntry* Old = m_Entries[Slot];
    m_Entries[Slot] = Entry;
    if (Old && std::find(m_Entries.begin(), m_Entries.end(), Old) == m_Entries.end()) {
      m_Shadow.erase(Old);
    }
  }

  void Place(vkr_CEngSpaceEntry* Entry, const Vec& Pos, const Quat& Rot, const Vec& Ext) {
    const std::size_t Requests = m_Probe.GetRequestCount();
    const std::size_t Fails = m_Probe.GetFailCount();
    Entry->Appoint(Pos, Rot, Ext);
    vkr_SFuzzEntry& S = m_Shadow[Entry];
    if (IsFinite(Pos) && IsFinite(Rot) && IsFinite(Ext)) {
      S.m_Pos = Pos;
      S.m_Rot = Rot;
      S.m_Ext = Ext;
      S.m_Inserted = m_Probe.GetFailCount() == Fails;
    } else {
      Require(m_Probe.GetRequestCount() == Requests, "a non-finite Appoint allocated");
      S.m_Pos = Vec(0.0f);
      S.m_Rot = Quat(0.0f);
      S.m_Ext = Vec(0.0f);
      S.m_Inserted = false;
    }
  }

  // Places the entries of Count slots from First on along a line, as a
  // squad, a particle burst or a level's props are placed in one go.
  void Formation() {
    const std::size_t First = m_In.TakeIndex(kEntrySlots);
    const std::size_t Count = 1 + m_In.TakeIndex(kEntrySlots);
    const Vec Base = m_In.TakeVec();
    const Vec Step = m_In.TakeVec();
    const Quat Rot = m_In.TakeRot();
    const Vec Ext = m_In.TakeExt();
    for (std::size_t i = 0; i < Count; ++i) {
      vkr_CEngSpaceEntry* Entry = m_Entries[(First + i) % kEntrySlots];
      if (Entry) Place(Entry, Base + Step * static_cast<float>(i), Rot, Ext);
    }
  }

  // A small move of the last box, the common case in a game.
  void Nudge(vkr_CEngSpaceEntry* Entry) {
    const float Dx = m_In.TakeGrid(1.0f / 256), Dy = m_In.TakeGrid(1.0f / 256);
    const Vec Step(Dx, Dy, m_In.TakeGrid(1.0f / 256));
    const float Grow = 1.0f + m_In.TakeGrid(1.0f / 1024);
    if (!Entry) return;
    const vkr_SFuzzEntry& S = m_Shadow[Entry];
    Place(Entry, S.m_Pos + Step, S.m_Rot, S.m_Ext * Grow);
  }

  void Query() {
    vkr_CEngSpace* Space = PickSpace();
    const Vec Min = m_In.TakeVec();
    const Vec Max = m_In.TakeVec();
    const std::uint8_t Order = m_In.TakeByte();
    const bool Prune = m_In.TakeByte() != 0;
    if (!Space) return;
    vkr_CFuzzBoxJob Job(Min, Max, Order, Prune);
    Space->Enum(&Job);
    std::vector<vkr_CEngSpaceEntry*> Expected;
    for (const auto& [Entry, S] : m_Shadow) {
      if (S.m_Space != Space || !S.m_Inserted) continue;
      Vec BoxMin, BoxMax;
      vkr_TestWorldBox(BoxMin, BoxMax, S.m_Pos, S.m_Rot, S.m_Ext);
      if (vkr_TestOverlaps(BoxMin, BoxMax, Min, Max)) Expected.push_back(Entry);
    }
    std::sort(Job.m_Taken.begin(), Job.m_Taken.end());
    std::sort(Expected.begin(), Expected.end());
    Require(Job.m_Taken == Expected, "query result differs from brute force");
  }

  void SetUser(vkr_CEngSpaceEntry* Entry, std::size_t Slot) {
    if (!Entry) return;
    vkr_CFuzzUser* User = nullptr;
    if (Slot < kUserSlots) {
      if (!m_Users[Slot]) m_Users[Slot] = std::make_unique<vkr_CFuzzUser>();
      User = m_Users[Slot].get();
    }
    Entry->SetUser(User);
    m_Shadow[Entry].m_User = User;
  }

  void DropUser(std::size_t Slot) {
    const vkr_CFuzzUser* User = m_Users[Slot].get();
    if (!User) return;
    for (auto& [Entry, S] : m_Shadow) {
      if (S.m_User == User) S.m_User = nullptr;
    }
    m_Users[Slot].reset();
  }

  void Starve() {
    const std::size_t Skip = m_In.TakeIndex(8);
    switch (const std::size_t Count = m_In.TakeIndex(5)) {
      case 0:
        m_Probe.Heal();
        return;
      case 4:
        m_Probe.FailFrom(Skip, vkr_CTestAllocProbe::kForever);
        return;
      default:
        m_Probe.FailFrom(Skip, Count);
        return;
    }
  }

  vkr_CEngSpace* PickSpace() {
    const std::size_t Index = m_In.TakeByte();
    return m_LiveSpaces.empty() ? nullptr : m_LiveSpaces[Index % m_LiveSpaces.size()];
  }

  bool IsHeld(const vkr_CEngSpace* Space) const {
    for (const auto& Slot : m_Spaces) {
      if (Slot == Space) return true;
    }
    for (const auto& [Entry, S] : m_Shadow) {
      if (S.m_Space == Space) return true;
    }
    return false;
  }

  // A space lives while a handle or one of its entries holds it.
  void PruneDeadSpaces() {
    m_LiveSpaces.erase(std::remove_if(m_LiveSpaces.begin(), m_LiveSpaces.end(),
                                      [&](const vkr_CEngSpace* S) { return !IsHeld(S); }),
                       m_LiveSpaces.end());
  }

  void CheckAll() const {
    std::size_t Nodes = 0;
    for (vkr_CEngSpace* Space : m_LiveSpaces) Nodes += CheckSpace(Space);
    for (const auto& [Entry, S] : m_Shadow) CheckEntry(Entry, S);
    Require(m_Probe.GetStrayReleaseCount() == 0,
            "the module released a block twice or not its own");
    const std::size_t Expected = m_LiveSpaces.size() + m_Shadow.size() + Nodes;
    if (m_Probe.GetOutstanding() != Expected) {
      Fail(std::to_string(m_Probe.GetOutstanding()) + " allocations outstanding, but " +
           std::to_string(m_LiveSpaces.size()) + " spaces, " + std::to_string(m_Shadow.size()) +
           " entries and " + std::to_string(Nodes) + " nodes living");
    }
  }

  // Returns the nodes the space holds, in its tree and on its free list.
  std::size_t CheckSpace(vkr_CEngSpace* Space) const {
    const vkr_CEngMiscSpace* Misc = I::Space(Space);
    const char* Invalid = nullptr;
    if (!Misc->Validate(Invalid)) Fail(std::string("invalid tree: ") + Invalid);
    std::size_t Living = 0, Inserted = 0;
    for (const auto& [Entry, S] : m_Shadow) {
      if (S.m_Space != Space) continue;
      ++Living;
      Inserted += S.m_Inserted;
    }
    vkr_CEngMiscSpaceStats Stats;
    Misc->GetStats(Stats);
    Require(Stats.m_EntryCount == Inserted, "tree holds other entries than the shadow");
    const std::size_t Nodes = Stats.m_NodeCount + Stats.m_FreeNodeCount;
    Require(Nodes <= 2 * Living + 1, "more nodes than twice the living entries plus one");
    return Nodes;
  }

  static void CheckEntry(vkr_CEngSpaceEntry* Entry, const vkr_SFuzzEntry& S) {
    Require(Entry->IsInserted() == S.m_Inserted, "IsInserted differs from the shadow");
    Vec Pos, Ext;
    Quat Rot;
    Entry->GetBox(Pos, Rot, Ext);
    Require(SameBits(&Pos, &S.m_Pos, sizeof Pos) && SameBits(&Rot, &S.m_Rot, sizeof Rot) &&
                SameBits(&Ext, &S.m_Ext, sizeof Ext),
            "GetBox differs from the shadow");
    Require(Entry->GetUser() == S.m_User, "GetUser differs from the shadow");
    Require(I::ValidateEntry(I::AsEntry(Entry)).empty(), "entry out of the tree keeps links");
  }

  // Destroys what is left in an order the input's first byte picks; nothing
  // of the module may stay allocated.
  void TearDown(std::uint8_t Order) {
    if (Order & 1) DropAllUsers();
    if (Order & 2) {
      for (auto& Slot : m_Spaces) Slot = nullptr;
      PruneDeadSpaces();
      CheckAll();
    }
    for (std::size_t i = 0; i < kEntrySlots; ++i) {
      SetEntrySlot(Order & 4 ? kEntrySlots - 1 - i : i, nullptr);
      PruneDeadSpaces();
      CheckAll();
    }
    for (auto& Slot : m_Spaces) Slot = nullptr;
    PruneDeadSpaces();
    DropAllUsers();
    Require(m_Probe.GetOutstanding() == 0,
            "allocations outstanding after everything was destroyed");
  }

  void DropAllUsers() {
    for (std::size_t i = 0; i < kUserSlots; ++i) DropUser(i);
    CheckAll();
  }

  // The probe goes last, so that it still counts what the slots release.
  vkr_CTestAllocProbe m_Probe;
  vkr_CFuzzInput& m_In;
  std::array<std::unique_ptr<vkr_CFuzzUser>, kUserSlots> m_Users;
  std::array<vkr_CUtilPtr<vkr_CEngSpace>, kSpaceSlots> m_Spaces;
  std::array<vkr_CUtilPtr<vkr_CEngSpaceEntry>, kEntrySlots> m_Entries;
  std::vector<vkr_CEngSpace*> m_LiveSpaces;  ///< in creation order, so picks replay
  std::map<vkr_CEngSpaceEntry*, vkr_SFuzzEntry> m_Shadow;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  vkr_CFuzzInput In(Data, Size);
  vkr_CFuzzSession Session(In);
  Session.Run();
  return 0;
}
