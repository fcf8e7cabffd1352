/*
 * Builds a reply as an XML tree inside one parser. begin makes the result root, which stands in
 * for a null parent, so it must succeed before anything is added; text then turns the tree into a
 * string.
 */
#include "commands/reply_document.h"

bool ReplyDocument::begin() {
  return parser_.initWithXMLString("<result></result>") && parser_.getRootNode(&root_);
}

void ReplyDocument::add(const char* name, const std::string& value, XMLElement* parent) {
  parser_.addChildToNode(name, value, parent ? parent : root_);
}

void ReplyDocument::addNumber(const char* name, int value, XMLElement* parent) {
  add(name, std::to_string(value), parent);
}

// The new element has no place in the reply until attach, so a caller that gives up before then
// leaves the reply without it.
XMLElement* ReplyDocument::makeElement(const char* name) {
  XMLElement* element = nullptr;
  if (!parser_.createNodeWithNameAndValue(name, "", &element)) return nullptr;
  return element;
}

void ReplyDocument::attach(XMLElement* child, XMLElement* parent) {
  parser_.addChildToNode(child, parent ? parent : root_);
}

bool ReplyDocument::text(std::string* out) { return parser_.getXMLString(out); }
