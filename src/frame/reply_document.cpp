/*
 * Gathers reply elements under one root; a failed add or attach sets incomplete_, which stays set
 * and makes text() refuse the document.
 */
#include "frame/reply_document.h"

// Succeeds at most once per object, since the parser takes one document.
bool ReplyDocument::begin() {
  return parser_.initWithRootElement("result") && parser_.getRootNode(&root_);
}

bool ReplyDocument::add(const char* name, const std::string& value, XMLElement* parent) {
  bool added = parser_.addChildToNode(name, value, parent ? parent : root_);
  if (!added) incomplete_ = true;
  return added;
}

bool ReplyDocument::addNumber(const char* name, int value, XMLElement* parent) {
  return add(name, std::to_string(value), parent);
}

XMLElement* ReplyDocument::makeElement(const char* name) {
  XMLElement* element = nullptr;
  // Failure leaves incomplete_ alone, so callers must test for null: as a parent, null would put
  // children under the root.
  if (!parser_.createNodeWithNameAndValue(name, "", &element)) return nullptr;
  return element;
}

bool ReplyDocument::attach(XMLElement* child, XMLElement* parent) {
  bool attached = parser_.addChildToNode(child, parent ? parent : root_);
  if (!attached) incomplete_ = true;
  return attached;
}

bool ReplyDocument::text(std::string* out) {
  if (incomplete_) return false;
  return parser_.getXMLString(out);
}
