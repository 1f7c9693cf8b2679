#include "space_probe.h"

#include <cstring>
#include <sstream>
#include <unordered_set>

namespace {

using Vec = vkr_CUtilVec3<float>;

const Vec kEmptyMin(3.4028235e38f);
const Vec kEmptyMax(-3.4028235e38f);

bool SameBits(const Vec& a, const Vec& b) {
  // Bounds are stored exactly as computed, so even NaNs would compare equal.
  return std::memcmp(&a, &b, sizeof(Vec)) == 0 || a == b;
}

std::string Describe(const char* What, const void* Rec) {
  std::ostringstream Out;
  Out << What << " at " << Rec;
  return Out.str();
}

}  // namespace

vkr_CEngMiscSpace* vkr_CEngMiscSpaceProbe::Space(vkr_CEngSpace* Space) {
  return static_cast<vkr_CEngMiscSpace*>(Space);
}

vkr_CEngMiscSpaceEntry* vkr_CEngMiscSpaceProbe::AsEntry(vkr_CEngSpaceEntry* E) {
  return static_cast<vkr_CEngMiscSpaceEntry*>(E);
}

std::size_t vkr_CEngMiscSpaceProbe::FreeCount(const vkr_CEngMiscSpace* Space) {
  std::size_t Count = 0;
  for (const Node* N = Space->m_FreeNodeList; N; N = N->m_BrLo) ++Count;
  return Count;
}

namespace {

template <class F>
void ForEachNode(const vkr_CEngMiscSpaceNode* N, const F& Visit) {
  if (!N) return;
  Visit(N);
  ForEachNode(N->m_BrLo, Visit);
  ForEachNode(N->m_BrHi, Visit);
}

std::size_t Depth(const vkr_CEngMiscSpaceNode* N) {
  if (!N) return 0;
  const std::size_t Lo = Depth(N->m_BrLo), Hi = Depth(N->m_BrHi);
  return 1 + (Lo > Hi ? Lo : Hi);
}

}  // namespace

std::size_t vkr_CEngMiscSpaceProbe::TreeNodeCount(const vkr_CEngMiscSpace* Space) {
  std::size_t Count = 0;
  ForEachNode(Space->m_RootNode, [&](const Node*) { ++Count; });
  return Count;
}

std::size_t vkr_CEngMiscSpaceProbe::TreeDepth(const vkr_CEngMiscSpace* Space) {
  return Depth(Space->m_RootNode);
}

namespace {

// Walks an entry tree, checking links and bounds; returns the first fault.
std::string CheckEntryTree(const vkr_CEngMiscSpaceEntry* E, const vkr_CEngMiscSpaceNode* N,
                           const vkr_CEngMiscSpaceEntry* Parent, std::size_t& Count);

}  // namespace

std::size_t vkr_CEngMiscSpaceProbe::TreeEntryCount(const vkr_CEngMiscSpace* Space) {
  std::size_t Count = 0;
  ForEachNode(Space->m_RootNode, [&](const Node* N) {
    std::size_t Here = 0;
    CheckEntryTree(N->m_EntryRoot, N, nullptr, Here);
    Count += Here;
  });
  return Count;
}

namespace {

std::string CheckEntryTree(const vkr_CEngMiscSpaceEntry* E, const vkr_CEngMiscSpaceNode* N,
                           const vkr_CEngMiscSpaceEntry* Parent, std::size_t& Count) {
  using I = vkr_CEngMiscSpaceProbe;
  if (!E) return {};
  ++Count;
  if (I::EntryNode(E) != N) return Describe("entry with wrong m_Node", E);
  if (I::EntryParent(E) != Parent) return Describe("entry with wrong m_EntryParent", E);
  if (I::EntryCnt(E) < 0) return Describe("entry with negative weight", E);
  Vec Pos, Ext;
  vkr_CUtilQuat<float> Rot;
  E->GetBox(Pos, Rot, Ext);
  const Vec EntryExt = I::CalcEntryExt(E);
  Vec Min = Pos - EntryExt, Max = Pos + EntryExt;
  for (const vkr_CEngMiscSpaceEntry* C : {I::EntryLeft(E), I::EntryRight(E)}) {
    if (!C) continue;
    std::string Fault = CheckEntryTree(C, N, E, Count);
    if (!Fault.empty()) return Fault;
    CompSetMin(Min, I::EntryBoundMin(C));
    CompSetMax(Max, I::EntryBoundMax(C));
  }
  if (!SameBits(Min, I::EntryBoundMin(E)) || !SameBits(Max, I::EntryBoundMax(E))) {
    return Describe("entry bounds not the union of its box and children", E);
  }
  return {};
}

}  // namespace

std::string vkr_CEngMiscSpaceProbe::Validate(const vkr_CEngMiscSpace* Space) {
  std::string Fault;
  const Node* Root = Space->m_RootNode;
  if (Root && Root->m_Parent) return Describe("root node with a parent", Root);

  // Post-order check of node links and bounds.
  struct Walker {
    std::string& Fault;
    bool Walk(const Node* N, const Node* Parent) {
      if (N->m_Parent != Parent) return Fail("node with wrong m_Parent", N);
      if (N->m_BrLo && N->m_BrLo == N->m_BrHi) return Fail("node with one child twice", N);
      if (!N->m_EntryRoot && !(N->m_BrLo && N->m_BrHi)) {
        return Fail("node with no entry and fewer than two branches", N);
      }
      Vec Min = kEmptyMin, Max = kEmptyMax;
      if (N->m_EntryRoot) {
        std::size_t Count = 0;
        std::string EntryFault = CheckEntryTree(N->m_EntryRoot, N, nullptr, Count);
        if (!EntryFault.empty()) return Fail(EntryFault);
        Min = EntryBoundMin(N->m_EntryRoot);
        Max = EntryBoundMax(N->m_EntryRoot);
      }
      for (const Node* C : {N->m_BrLo, N->m_BrHi}) {
        if (!C) continue;
        if (!Walk(C, N)) return false;
        CompSetMin(Min, C->m_BoundMin);
        CompSetMax(Max, C->m_BoundMax);
      }
      if (!SameBits(Min, N->m_BoundMin) || !SameBits(Max, N->m_BoundMax)) {
        return Fail("node bounds not the union of its entries and branches", N);
      }
      return true;
    }
    bool Fail(const char* What, const void* Rec) {
      Fault = Describe(What, Rec);
      return false;
    }
    bool Fail(const std::string& What) {
      Fault = What;
      return false;
    }
  };
  if (Root) {
    Walker W{Fault};
    if (!W.Walk(Root, nullptr)) return Fault;
  }

  // The free list must end and share no node with the tree.
  std::unordered_set<const Node*> InTree;
  ForEachNode(Root, [&](const Node* T) { InTree.insert(T); });
  std::size_t Free = 0;
  for (const Node* N = Space->m_FreeNodeList; N; N = N->m_BrLo) {
    if (++Free > InTree.size() + (std::size_t(1) << 28)) return "free list does not end";
    if (InTree.count(N)) return Describe("free node still in the tree", N);
  }
  return {};
}

std::string vkr_CEngMiscSpaceProbe::ValidateEntry(const Entry* E) {
  if (!E->m_Node && (E->m_EntryParent || E->m_EntryLeft || E->m_EntryRight)) {
    return Describe("not-inserted entry with links", E);
  }
  return {};
}
