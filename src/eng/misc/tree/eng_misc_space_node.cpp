// Node storage: the node record's lifetime, and the free list through which
// the space recycles nodes, last in, first out. Node memory is released only
// by FreeNode and FreeAll, as entries and the space are destroyed.
#include "tree/eng_misc_space_tree.h"
#include "velkor/eng_misc/space.h"

vkr_CEngMiscSpaceNode::vkr_CEngMiscSpaceNode()
    : m_EntryRoot(nullptr), m_BrLo(nullptr), m_BrHi(nullptr), m_Parent(nullptr) {}

vkr_CEngMiscSpaceNode::~vkr_CEngMiscSpaceNode() = default;

// Returns null when the free list is empty and the allocation hook yields no
// memory; insertion then leaves the entry out of the tree.
vkr_CEngMiscSpaceNode* vkr_CEngMiscSpace::NewNode() {
  vkr_CEngMiscSpaceNode* Node = m_FreeNodeList;
  if (Node) {
    m_FreeNodeList = Node->m_BrLo;
  } else {
    Node = VKR_ENG_MISC_NEW vkr_CEngMiscSpaceNode();
  }
  if (Node) ++m_NodeCount;
  return Node;
}

void vkr_CEngMiscSpace::DeleteNode(vkr_CEngMiscSpaceNode* Node) {
  --m_NodeCount;
  Node->m_BrLo = m_FreeNodeList;
  m_FreeNodeList = Node;
}

void vkr_CEngMiscSpace::FreeNode() {
  if (vkr_CEngMiscSpaceNode* Node = m_FreeNodeList) {
    m_FreeNodeList = Node->m_BrLo;
    delete Node;
  }
}

void vkr_CEngMiscSpace::FreeAll() {
  while (m_FreeNodeList) FreeNode();
}
