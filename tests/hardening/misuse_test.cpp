// Misuse caught: a change of a space during one of its walks, from inside
// the walk's job or on another thread, and a walk that begins while a change
// runs on another thread. Builds that check assertions report each through
// the assertion handler, with a message naming the call, and refuse the
// call (a destruction cannot be refused and goes on). tools/tsan.sh runs
// this test under ThreadSanitizer: the check itself orders the calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "space_probe.h"
#include "test_support.h"
#include "velkor/eng_misc/space_view.h"
#include "velkor/sys/alloc.h"

namespace {

using Vec = vkr_CUtilVec3<float>;
using Quat = vkr_CUtilQuat<float>;
using EntryPtr = vkr_CUtilPtr<vkr_CEngSpaceEntry>;

const Quat kIdentity(0.0f, 0.0f, 0.0f, 1.0f);

class vkr_CTestSink : public vkr_CEngSpaceSink {
 public:
  bool Write(const void* Data, std::size_t Size) override {
    const unsigned char* In = static_cast<const unsigned char*>(Data);
    m_Bytes.insert(m_Bytes.end(), In, In + Size);
    if (m_OnWrite) m_OnWrite();
    return true;
  }
  std::vector<unsigned char> m_Bytes;
  std::function<void()> m_OnWrite;
};

// A space of a few hundred boxes on a grid, its entries listed, and one
// entry more that is not inserted.
struct World {
  explicit World(std::size_t Count) : m_Space(vkr_EngMiscSpaceCreate()) {
    for (std::size_t i = 0; i < Count; ++i) {
      m_Entries.push_back(m_Space->CreateEntry());
      m_Entries.back()->Appoint(Pos(i), kIdentity, Vec(0.25f + 0.125f * float(i % 3)));
    }
    m_Loose = m_Space->CreateEntry();
  }
  ~World() {
    m_Entries.clear();
    m_Loose = nullptr;
    m_Space = nullptr;
  }
  static Vec Pos(std::size_t i) { return Vec(float(i % 9), float(i / 9 % 7), float(i / 63)); }
  std::vector<vkr_CEngSpaceEntry*> List() const {
    std::vector<vkr_CEngSpaceEntry*> Out;
    for (const EntryPtr& E : m_Entries) Out.push_back(E.Get());
    return Out;
  }
  vkr_CEngMiscSpace* Misc() const { return vkr_CEngMiscSpaceProbe::Space(m_Space.Get()); }
  std::vector<unsigned char> Save() const {
    vkr_CTestSink Sink;
    const char* Fault = nullptr;
    EXPECT_TRUE(m_Space->Save(Fault, &Sink, List().data(), List().size())) << Fault;
    return Sink.m_Bytes;
  }

  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<EntryPtr> m_Entries;
  EntryPtr m_Loose;
};

// Takes every entry; its first box test runs the misuse under test.
class vkr_CMisusingJob : public vkr_CTestBoxJob {
 public:
  explicit vkr_CMisusingJob(std::function<void()> Misuse)
      : vkr_CTestBoxJob(Vec(-1e9f), Vec(1e9f)), m_Misuse(std::move(Misuse)) {}
  bool CheckBox(vkr_CEngSpaceEntry* Entry, const Vec& Pos, const Quat& Rot,
                const Vec& Ext) override {
    if (m_Misuse) {
      std::function<void()> Misuse = std::move(m_Misuse);
      m_Misuse = nullptr;
      Misuse();
    }
    return vkr_CTestBoxJob::CheckBox(Entry, Pos, Rot, Ext);
  }

 private:
  std::function<void()> m_Misuse;
};

// A reach that holds everything and decides nothing beyond it.
vkr_CEngSpaceReach WholeReach() {
  vkr_CEngSpaceReach Reach;
  Reach.m_Min = Vec(-1e9f);
  Reach.m_Max = Vec(1e9f);
  Reach.m_AcceptMin = Vec(1.0f);
  Reach.m_AcceptMax = Vec(-1.0f);
  Reach.m_SphereCentre = Vec(0.0f);
  Reach.m_SphereRadius = -1.0f;
  Reach.m_BoundsByReach = false;
  return Reach;
}

// Each walk that calls back into caller code, given the misuse to run from
// there; the number it returns is how many entries the walk delivered.
struct Walk {
  const char* m_Name;
  std::size_t (*m_Run)(World& W, std::function<void()> Misuse);
};

const Walk kWalks[] = {
    {"Enum",
     [](World& W, std::function<void()> Misuse) {
       vkr_CMisusingJob Job(std::move(Misuse));
       W.m_Space->Enum(&Job);
       return Job.m_Taken.size();
     }},
    {"EnumPruned",
     [](World& W, std::function<void()> Misuse) {
       vkr_CMisusingJob Job(std::move(Misuse));
       W.m_Space->EnumPruned(&Job);
       return Job.m_Taken.size();
     }},
    {"EnumBatch",
     [](World& W, std::function<void()> Misuse) {
       vkr_CMisusingJob Job(std::move(Misuse));
       vkr_CEngSpaceJob* Jobs[] = {&Job};
       W.m_Space->EnumBatch(Jobs, 1, true);
       return Job.m_Taken.size();
     }},
    {"EnumBatch interleaved",
     [](World& W, std::function<void()> Misuse) {
       vkr_CEngMiscSpaceProbe::InterleaveFromNodesLink(W.Misc()) = 0;
       vkr_CMisusingJob Job(std::move(Misuse)), Other(nullptr);
       vkr_CEngSpaceJob* Jobs[] = {&Other, &Job};
       W.m_Space->EnumBatch(Jobs, 2, false);
       return Job.m_Taken.size();
     }},
    {"EnumReach",
     [](World& W, std::function<void()> Misuse) {
       vkr_CMisusingJob Job(std::move(Misuse));
       vkr_CEngSpaceJob* Jobs[] = {&Job};
       const vkr_CEngSpaceReach Reaches[] = {WholeReach()};
       W.m_Space->EnumReach(Jobs, Reaches, 1);
       return Job.m_Taken.size();
     }},
    {"VisitNodes",
     [](World& W, std::function<void()> Misuse) {
       struct Visitor : vkr_CEngMiscSpaceNodeVisitor {
         void VisitNode(const vkr_CEngMiscSpaceNodeView& Node) override {
           if (m_Misuse) std::exchange(m_Misuse, nullptr)();
           m_Entries += Node.m_EntryCount;
         }
         std::function<void()> m_Misuse;
         std::size_t m_Entries = 0;
       } V;
       V.m_Misuse = std::move(Misuse);
       W.Misc()->VisitNodes(V);
       return V.m_Entries;
     }},
    {"Save",
     [](World& W, std::function<void()> Misuse) {
       vkr_CTestSink Sink;
       Sink.m_OnWrite = [&] {
         if (Misuse) std::exchange(Misuse, nullptr)();
       };
       const char* Fault = nullptr;
       const std::vector<vkr_CEngSpaceEntry*> List = W.List();
       EXPECT_TRUE(W.m_Space->Save(Fault, &Sink, List.data(), List.size())) << Fault;
       return W.m_Entries.size();
     }},
};

// A change of the space, run from inside a walk; m_Refused tells whether
// the world is as before it afterwards.
struct Change {
  const char* m_Message;
  void (*m_Run)(World& W);
};

const Change kChanges[] = {
    {"Appoint during a walk of its space",
     [](World& W) { W.m_Entries[5]->Appoint(Vec(100.0f), kIdentity, Vec(1.0f)); }},
    {"Appoint during a walk of its space",  // a non-finite box, which takes the entry out
     [](World& W) { W.m_Entries[5]->Appoint(Vec(NAN), kIdentity, Vec(1.0f)); }},
    {"AppointBounds during a walk of its space",
     [](World& W) { W.m_Entries[5]->AppointBounds(Vec(100.0f), Vec(101.0f)); }},
    {"AppointBatch during a walk of its space",
     [](World& W) {
       vkr_CEngSpaceEntry* const Entries[] = {W.m_Entries[5].Get(), W.m_Loose.Get()};
       const Vec Pos[] = {Vec(100.0f), Vec(200.0f)};
       const Quat Rot[] = {kIdentity, kIdentity};
       const Vec Ext[] = {Vec(1.0f), Vec(1.0f)};
       W.m_Space->AppointBatch(Entries, Pos, Rot, Ext, 2);
     }},
    {"Appoint during a walk of its space",  // a new entry placed
     [](World& W) { W.m_Loose->Appoint(Vec(100.0f), kIdentity, Vec(1.0f)); }},
    {"Extract during a walk of its space", [](World& W) { W.m_Entries[5]->Extract(); }},
    {"ExtractAll during a walk of its space", [](World& W) { W.m_Space->ExtractAll(); }},
    {"SetUser during a walk of its space",
     [](World& W) {
       static vkr_CUtilRecogEyeBase User;
       W.m_Entries[5]->SetUser(&User);
     }},
    {"Restore during a walk of its space",
     [](World& W) {
       World Other(W.m_Entries.size());
       Other.m_Entries[5]->Appoint(Vec(100.0f), kIdentity, Vec(1.0f));
       const std::vector<unsigned char> Data = Other.Save();
       const char* Fault = nullptr;
       const std::vector<vkr_CEngSpaceEntry*> List = W.List();
       EXPECT_FALSE(W.m_Space->Restore(Fault, Data.data(), Data.size(), List.data(), List.size()));
       EXPECT_NE(Fault, nullptr);
     }},
    {"Save during a walk or a change of its space",
     [](World& W) {
       vkr_CTestSink Sink;
       const char* Fault = nullptr;
       const std::vector<vkr_CEngSpaceEntry*> List = W.List();
       EXPECT_FALSE(W.m_Space->Save(Fault, &Sink, List.data(), List.size()));
       EXPECT_NE(Fault, nullptr);
     }},
    {"Clone during a walk or a change of its space",
     [](World& W) {
       vkr_CUtilPtr<vkr_CEngSpace> Copy;
       std::vector<EntryPtr> Copies(W.m_Entries.size());
       const char* Fault = nullptr;
       const std::vector<vkr_CEngSpaceEntry*> List = W.List();
       EXPECT_FALSE(W.m_Space->Clone(Fault, Copy, Copies.data(), List.data(), List.size(), false));
       EXPECT_NE(Fault, nullptr);
     }},
};

constexpr std::size_t kEntries = 300;

// Every change run from inside every walk that calls caller code: the
// handler hears of it once, by name, the change is refused, and the walk
// delivers every entry of the unchanged tree.
TEST(MisuseTest, ChangesDuringAWalkAreReportedByNameAndRefused) {
  VKR_TEST_REQUIRE_ASSERTS();
  for (const Walk& Wk : kWalks) {
    for (const Change& Ch : kChanges) {
      SCOPED_TRACE(std::string(Ch.m_Message) + " in " + Wk.m_Name);
      World W(kEntries);
      const std::vector<unsigned char> Before = W.Save();
      const std::uint64_t ChangeCnt = W.Misc()->GetChangeCnt();
      vkr_CTestAssertWatch Watch;
      const std::size_t Found = Wk.m_Run(W, [&] { Ch.m_Run(W); });
      ASSERT_EQ(Watch.GetFired().size(), 1u);
      EXPECT_EQ(Watch.GetFired()[0].m_Expr, Ch.m_Message);
      EXPECT_EQ(Found, kEntries);
      EXPECT_EQ(W.Save(), Before);
      EXPECT_EQ(W.Misc()->GetChangeCnt(), ChangeCnt);
      EXPECT_EQ(W.m_Entries[5]->GetUser(), nullptr);
      EXPECT_EQ(vkr_TestValidate(W.Misc()), "");
    }
  }
}

// A job may release the last reference to an entry only after the walk: a
// destruction cannot be refused, so it is reported and the entry still
// leaves the tree (an inserted one, released as it is taken, and one not
// inserted).
class vkr_CReleasingJob : public vkr_CTestBoxJob {
 public:
  vkr_CReleasingJob(EntryPtr Inserted, EntryPtr Loose)
      : vkr_CTestBoxJob(Vec(-1e9f), Vec(1e9f)),
        m_Inserted(std::move(Inserted)),
        m_Loose(std::move(Loose)) {}
  void TakeEntry(vkr_CEngSpaceEntry* Entry) override {
    const bool Release = Entry == m_Inserted.Get();
    vkr_CTestBoxJob::TakeEntry(Entry);
    if (Release) {
      m_Inserted = nullptr;
      m_Loose = nullptr;
    }
  }

 private:
  EntryPtr m_Inserted, m_Loose;
};

TEST(MisuseTest, DestroyingAnEntryDuringAWalkIsReported) {
  VKR_TEST_REQUIRE_ASSERTS();
  for (bool Pruned : {false, true}) {
    World W(kEntries);
    vkr_CTestAssertWatch Watch;
    {
      vkr_CReleasingJob Job(std::move(W.m_Entries[7]), std::move(W.m_Loose));
      W.m_Entries.erase(W.m_Entries.begin() + 7);
      if (Pruned) {
        W.m_Space->EnumPruned(&Job);
      } else {
        W.m_Space->Enum(&Job);
      }
    }
    ASSERT_EQ(Watch.GetFired().size(), 2u);
    for (const vkr_CTestAssertWatch::Fired& F : Watch.GetFired()) {
      EXPECT_EQ(F.m_Expr, std::string("the destruction of an entry during a walk of its space"));
    }
    EXPECT_EQ(vkr_TestValidate(W.Misc()), "");
    vkr_CTestBoxJob All(Vec(-1e9f), Vec(1e9f));
    W.m_Space->Enum(&All);
    EXPECT_EQ(All.m_Taken.size(), kEntries - 1);
  }
}

// What stays allowed: walks within walks, reading entries, Validate from a
// job, a change of another space, and changes once the walk has returned.
TEST(MisuseTest, NestedWalksAndOtherSpacesAreNotMisuse) {
  World W(kEntries), Other(10);
  vkr_CTestAssertWatch Watch;
  std::size_t Inner = 0;
  vkr_CMisusingJob Job([&] {
    vkr_CTestBoxJob All(Vec(-1e9f), Vec(1e9f));
    W.m_Space->EnumPruned(&All);
    Inner = All.m_Taken.size();
    EXPECT_EQ(vkr_TestValidate(W.Misc()), "");
    Vec Min, Max;
    W.m_Space->GetTotalBounds(Min, Max);
    Other.m_Entries[0]->Appoint(Vec(5.0f), kIdentity, Vec(1.0f));
  });
  W.m_Space->Enum(&Job);
  W.m_Entries[5]->Appoint(Vec(100.0f), kIdentity, Vec(1.0f));
  EXPECT_TRUE(Watch.GetFired().empty());
  EXPECT_EQ(Inner, kEntries);
  EXPECT_EQ(Job.m_Taken.size(), kEntries);
}

// Two threads meet where a handshake puts them: Pause() waits until
// Resume() has been called, and Wait() until Pause() has been reached.
class vkr_CHandshake {
 public:
  void Pause() {
    m_Reached.store(true, std::memory_order_release);
    while (!m_Resumed.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  void Wait() const {
    while (!m_Reached.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  void Resume() { m_Resumed.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> m_Reached{false}, m_Resumed{false};
};

// A change on one thread while a walk of the space waits inside its job on
// another: reported on the changing thread, by name, and refused.
TEST(MisuseTest, AChangeOnAnotherThreadDuringAWalkIsReported) {
  VKR_TEST_REQUIRE_ASSERTS();
  World W(kEntries);
  const std::vector<unsigned char> Before = W.Save();
  vkr_CTestAssertWatch Watch;
  vkr_CHandshake Meet;
  std::size_t Found = 0;
  std::thread Walker([&] {
    vkr_CMisusingJob Job([&] { Meet.Pause(); });
    W.m_Space->EnumPruned(&Job);
    Found = Job.m_Taken.size();
  });
  Meet.Wait();
  W.m_Entries[5]->Appoint(Vec(100.0f), kIdentity, Vec(1.0f));
  Meet.Resume();
  Walker.join();
  ASSERT_EQ(Watch.GetFired().size(), 1u);
  EXPECT_EQ(Watch.GetFired()[0].m_Expr, std::string("Appoint during a walk of its space"));
  EXPECT_EQ(Found, kEntries);
  EXPECT_EQ(W.Save(), Before);
}

// The allocation hook of the changing thread pauses AppointBatch at its
// first new node.
std::atomic<vkr_CHandshake*> g_PauseInAlloc{nullptr};
vkr_SysNewInfoFuncType g_SavedNewInfo = nullptr;

void* PausingNewInfo(std::size_t Size, const char* File, int Line) {
  if (vkr_CHandshake* Meet = g_PauseInAlloc.exchange(nullptr)) Meet->Pause();
  return g_SavedNewInfo(Size, File, Line);
}

// Every reader of the space, begun on another thread while AppointBatch
// places 2,000 entries into an empty space: reported on the reading thread,
// by name, and refused, without a call of the job or a read of the tree.
TEST(MisuseTest, AWalkOnAnotherThreadDuringAChangeIsReported) {
  VKR_TEST_REQUIRE_ASSERTS();
  struct Reader {
    const char* m_Message;
    void (*m_Run)(World& W, vkr_CTestBoxJob& Job);
  };
  const Reader Readers[] = {
      {"Enum during a change of its space",
       [](World& W, vkr_CTestBoxJob& J) { W.m_Space->Enum(&J); }},
      {"EnumPruned during a change of its space",
       [](World& W, vkr_CTestBoxJob& J) { W.m_Space->EnumPruned(&J); }},
      {"EnumBatch during a change of its space",
       [](World& W, vkr_CTestBoxJob& J) {
         vkr_CEngSpaceJob* Jobs[] = {&J};
         W.m_Space->EnumBatch(Jobs, 1, false);
       }},
      {"EnumReach during a change of its space",
       [](World& W, vkr_CTestBoxJob& J) {
         vkr_CEngSpaceJob* Jobs[] = {&J};
         const vkr_CEngSpaceReach Reaches[] = {WholeReach()};
         W.m_Space->EnumReach(Jobs, Reaches, 1);
       }},
      {"GetTotalBounds during a change of its space",
       [](World& W, vkr_CTestBoxJob&) {
         Vec Min, Max;
         W.m_Space->GetTotalBounds(Min, Max);
       }},
      {"Validate during a change of its space",
       [](World& W, vkr_CTestBoxJob&) { EXPECT_NE(vkr_TestValidate(W.Misc()), ""); }},
      {"GetStats during a change of its space",
       [](World& W, vkr_CTestBoxJob&) { EXPECT_EQ(vkr_TestStats(W.Misc()).m_EntryCount, 0u); }},
      {"VisitNodes during a change of its space",
       [](World& W, vkr_CTestBoxJob&) {
         struct : vkr_CEngMiscSpaceNodeVisitor {
           void VisitNode(const vkr_CEngMiscSpaceNodeView&) override { ADD_FAILURE(); }
         } Visitor;
         W.Misc()->VisitNodes(Visitor);
       }},
      {"a view's Build during a change of its space",
       [](World& W, vkr_CTestBoxJob&) {
         vkr_CEngMiscSpaceView View;
         EXPECT_FALSE(View.Build(*W.Misc()));
       }},
      {"Save during a walk or a change of its space",
       [](World& W, vkr_CTestBoxJob&) {
         vkr_CTestSink Sink;
         const char* Fault = nullptr;
         EXPECT_FALSE(W.m_Space->Save(Fault, &Sink, nullptr, 0));
       }},
  };
  constexpr std::size_t kMoved = 2000;
  for (const Reader& R : Readers) {
    SCOPED_TRACE(R.m_Message);
    World W(0);
    std::vector<EntryPtr> Entries;
    std::vector<vkr_CEngSpaceEntry*> List;
    std::vector<Vec> Pos, Ext;
    for (std::size_t i = 0; i < kMoved; ++i) {
      Entries.push_back(W.m_Space->CreateEntry());
      List.push_back(Entries.back().Get());
      Pos.push_back(World::Pos(i));
      Ext.push_back(Vec(0.25f));
    }
    const std::vector<Quat> Rot(kMoved, kIdentity);
    vkr_CTestAssertWatch Watch;
    vkr_CHandshake Meet;
    g_SavedNewInfo = vkr_SysNewInfoFunc;
    g_PauseInAlloc = &Meet;
    vkr_SysNewInfoFunc = PausingNewInfo;
    std::thread Changer(
        [&] { W.m_Space->AppointBatch(List.data(), Pos.data(), Rot.data(), Ext.data(), kMoved); });
    Meet.Wait();
    vkr_CTestBoxJob Job(Vec(-1e9f), Vec(1e9f));
    R.m_Run(W, Job);
    Meet.Resume();
    Changer.join();
    vkr_SysNewInfoFunc = g_SavedNewInfo;
    ASSERT_EQ(Watch.GetFired().size(), 1u);
    EXPECT_EQ(Watch.GetFired()[0].m_Expr, std::string(R.m_Message));
    EXPECT_TRUE(Job.m_Taken.empty());
    // Once the change is over, the same walk runs.
    vkr_CTestBoxJob After(Vec(-1e9f), Vec(1e9f));
    W.m_Space->Enum(&After);
    EXPECT_EQ(After.m_Taken.size(), kMoved);
    Entries.clear();
  }
}

}  // namespace
