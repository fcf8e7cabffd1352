// ReplyDocument: the one builder of a command's multi-value reply, a "result"
// document whose children appear in the order they are added.
//
// Usage: begin(); add leaves and inner elements; text(). When begin() or the
// making of a tested element fails, the handler logs "Error in generating
// xml" and answers the generic error reply; a partly built document is dropped.
// A leaf or attachment that cannot be added (a value XML cannot carry: not
// UTF-8, or holding a control character, U+FFFE or U+FFFF) makes text() fail,
// so that a reply never lacks an element silently.
#pragma once

#include <string>

#include "frame/xml_parser.h"

class ReplyDocument {
 public:
  ReplyDocument() = default;
  ReplyDocument(const ReplyDocument&) = delete;
  ReplyDocument& operator=(const ReplyDocument&) = delete;

  // Starts the empty document "<result/>" and takes its root; false when it
  // cannot.
  bool begin();
  XMLElement* root() const { return root_; }
  // The document, for utilities that append their own fragment to the root.
  XMLParser* parser() { return &parser_; }

  // Appends <name>value</name> to parent (the root when null); false (and
  // text() fails later) when it cannot be made or added.
  bool add(const char* name, const std::string& value, XMLElement* parent = nullptr);
  // Appends <name>number</name>, the number as "%d" decimal text.
  bool addNumber(const char* name, int value, XMLElement* parent = nullptr);

  // A new empty element, not yet attached (owned by the command's pool until
  // attach); null when it cannot be made.
  XMLElement* makeElement(const char* name);
  // Attaches child as the last child of parent (the root when null); false
  // (and text() fails later) when it cannot.
  bool attach(XMLElement* child, XMLElement* parent = nullptr);

  // The serialised document; false when it cannot be serialised or an add or
  // attach failed.
  bool text(std::string* out);

 private:
  XMLParser parser_;
  XMLElement* root_ = nullptr;
  bool incomplete_ = false;
};
