// Plain markup as libxml2 nodes, built from the plain tree without a parser:
// message bodies are mostly such markup, written by the library itself a
// moment before, and a parser's round (context reset, input buffers, SAX
// callbacks, a document of its own) costs several times what building the few
// nodes does.
#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/xml_document.h"
#include "platform/xml_library_start_libxml2.h"
#include "platform/xml_node_link_libxml2.h"
#include "platform/xml_plain_tree.h"

namespace platform {
namespace {

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

xmlNodePtr newNode(const PlainTree::Node& node) {
  if (node.isText()) {
    return xmlNewDocTextLen(nullptr, xml(node.text.data()), static_cast<int>(node.text.size()));
  }
  // The element takes the copied name over.
  xmlChar* name = xmlStrndup(xml(node.name.data()), static_cast<int>(node.name.size()));
  return name != nullptr ? xmlNewNodeEatName(nullptr, name) : nullptr;
}

}  // namespace

XmlNode* parsePlainElement(const std::string& markup) {
  ensureXmlLibraryStarted();
  PlainTree tree;
  if (!readPlainTree(markup, &tree)) return nullptr;
  // Every child comes after its parent, so one pass makes every node and
  // links it below the node already made for its parent.
  std::vector<int> parent(tree.nodes.size(), -1);
  std::vector<xmlNodePtr> made(tree.nodes.size(), nullptr);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    made[i] = newNode(tree.nodes[i]);
    if (made[i] == nullptr) {
      // Everything made so far hangs below the root.
      if (i > 0) xmlFreeNode(made[0]);
      return nullptr;
    }
    if (i > 0) linkAsLastChild(made[static_cast<std::size_t>(parent[i])], made[i]);
    for (int child = tree.nodes[i].firstChild; child >= 0;
         child = tree.nodes[static_cast<std::size_t>(child)].nextSibling) {
      parent[static_cast<std::size_t>(child)] = static_cast<int>(i);
    }
  }
  return made[0];
}

}  // namespace platform
