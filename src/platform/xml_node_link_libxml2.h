// Linking a node into a tree by hand. Internal to src/platform/.
#pragma once

#include <libxml/tree.h>

namespace platform {

// Makes child, which is in no tree, the last child of parent. xmlAddChild
// would merge a text child into a text sibling and free the node the caller
// still holds.
inline void linkAsLastChild(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

}  // namespace platform
