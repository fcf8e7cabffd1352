// The plain document writer: libxml2's pretty-printed form of the plainest
// documents (xml_document.h), written directly. Most messages to the host are
// such documents; building one only to serialise it costs several times what
// writing its text does.
//
// The form is libxml2's for a tree of elements and texts: every element on a
// line of its own, indented two spaces a level (never more than 30 levels'
// worth), while an element holds elements only; an element holding a text has
// everything inside it written as it stands, without line breaks or indent;
// an empty element is "<name/>"; in text "<", ">", "&" and carriage returns
// are escaped.
#include <libxml/globals.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/xml_document.h"
#include "platform/xml_library_start_libxml2.h"
#include "platform/xml_names.h"
#include "platform/xml_plain_tree.h"
#include "platform/xml_text_escape.h"

namespace platform {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// libxml2 indents by at most 60 characters.
constexpr int kMaxIndentLevels = 30;

// The settings libxml2 writes with on this thread are its defaults; a host
// that changed them gets libxml2's own output.
bool defaultOutputSettings() {
  ensureXmlLibraryStarted();
  return xmlIndentTreeOutput != 0 && xmlTreeIndentString != nullptr &&
         std::strcmp(xmlTreeIndentString, "  ") == 0 && xmlSaveNoEmptyTags == 0;
}

bool isPlainText(const std::string& text) {
  for (char c : text) {
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r')) return false;
  }
  return true;
}

void appendIndent(int level, std::string* out) {
  out->append(static_cast<std::size_t>(2 * std::min(level, kMaxIndentLevels)), ' ');
}

// The element at index of tree, written at level: formatted (on lines of
// their own) while no element on the way holds a text.
void appendElement(const PlainTree& tree, int index, int level, bool formatted,
                   std::string* out) {
  const PlainTree::Node& node = tree.nodes[static_cast<std::size_t>(index)];
  out->push_back('<');
  out->append(node.name);
  if (node.firstChild < 0) {
    out->append("/>");
    return;
  }
  bool holdsText = false;
  for (int child = node.firstChild; child >= 0;
       child = tree.nodes[static_cast<std::size_t>(child)].nextSibling) {
    if (tree.nodes[static_cast<std::size_t>(child)].isText()) holdsText = true;
  }
  const bool formatChildren = formatted && !holdsText;
  out->push_back('>');
  if (formatChildren) out->push_back('\n');
  for (int child = node.firstChild; child >= 0;
       child = tree.nodes[static_cast<std::size_t>(child)].nextSibling) {
    const PlainTree::Node& inner = tree.nodes[static_cast<std::size_t>(child)];
    if (inner.isText()) {
      appendEscapedText(inner.text, out);
      continue;
    }
    if (formatChildren) appendIndent(level + 1, out);
    appendElement(tree, child, level + 1, formatChildren, out);
    if (formatChildren) out->push_back('\n');
  }
  if (formatChildren) appendIndent(level, out);
  out->append("</");
  out->append(node.name);
  out->push_back('>');
}

}  // namespace

PlainDocumentWriter::PlainDocumentWriter(const std::string& rootName)
    : plain_(isAsciiName(rootName) && defaultOutputSettings()), rootName_(rootName) {}

void PlainDocumentWriter::addText(const std::string& name, const std::string& text) {
  if (!plain_) return;
  if (!isAsciiName(name) || !isPlainText(text)) {
    plain_ = false;
    return;
  }
  appendIndent(1, &children_);
  children_.push_back('<');
  children_.append(name);
  if (text.empty()) {
    children_.append("/>\n");
    return;
  }
  children_.push_back('>');
  appendEscapedText(text, &children_);
  children_.append("</").append(name).append(">\n");
}

void PlainDocumentWriter::addMarkup(const std::string& name, const std::string& markup) {
  if (!plain_) return;
  if (markup.empty()) {
    addText(name, markup);
    return;
  }
  PlainTree tree;
  if (!isAsciiName(name) || !readPlainTree(markup, &tree)) {
    plain_ = false;
    return;
  }
  appendIndent(1, &children_);
  children_.push_back('<');
  children_.append(name).append(">\n");
  appendIndent(2, &children_);
  appendElement(tree, 0, 2, true, &children_);
  children_.push_back('\n');
  appendIndent(1, &children_);
  children_.append("</").append(name).append(">\n");
}

bool PlainDocumentWriter::finish(std::string* out) {
  if (!plain_) return false;
  std::string text;
  text.reserve(sizeof kDeclaration + 2 * rootName_.size() + children_.size() + 8);
  text.append(kDeclaration);
  text.push_back('<');
  text.append(rootName_);
  if (children_.empty()) {
    text.append("/>\n");
  } else {
    text.append(">\n").append(children_).append("</").append(rootName_).append(">\n");
  }
  out->swap(text);
  return true;
}

}  // namespace platform
