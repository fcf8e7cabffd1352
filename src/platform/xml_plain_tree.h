// The plain markup reader shared by the plain element builder and the plain
// document writer (xml_document.h): the tree libxml2's parser, with the
// loading rules of xml_document.h, makes of the simplest markup, read without
// a parser. Internal to src/platform/.
//
// It accepts a strict subset on which the parser's result is certain and
// gives up on anything else, leaving that to the parser: one element and
// nothing around it; printable ASCII, tabs and line feeds only (no carriage
// return, which the parser would normalise); ASCII names (xml_names.h) that
// do not start with "xml" in any case, so no namespaces; no whitespace inside
// tags; no attribute, comment, CDATA section, processing instruction or
// declaration; no reference but the five predefined entities and character
// references to the characters allowed as text or a carriage return; "]]>"
// nowhere in text; at most 32 elements deep and 1 MiB long.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PlainTree {
  struct Node {
    // An element's name (a view into the markup read), empty for a text.
    std::string_view name;
    // A text's characters, references resolved.
    std::string text;
    int firstChild = -1;
    int nextSibling = -1;
    bool isText() const { return name.empty(); }
  };
  // The root element first; every child after its parent. Whitespace-only
  // text beside element children is left out, as loading drops it.
  std::vector<Node> nodes;
};

// True, with the tree in *tree, when markup is in the subset above. The names
// point into markup, which must outlive the tree.
bool readPlainTree(const std::string& markup, PlainTree* tree);

}  // namespace platform
