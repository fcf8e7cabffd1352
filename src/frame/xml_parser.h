// XMLParser: the library's one XML facility. It owns one document (loaded
// from a file or a string, at most once in its life), answers path queries,
// builds and moves nodes, and serialises the document, pretty-printed and in
// UTF-8. Every operation reports by bool or null and logs its failures under
// the component "XMLParser"; none throws.
//
// Ownership: the parser owns its document; nodes handed out belong to the
// document and stay valid while the parser lives and the node stays in the
// tree. An element made by createNodeWithNameAndValue belongs to the calling
// thread's current autorelease pool until it is attached to a parent.
//
// Thread: a parser and its nodes are used by one thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/own_folder.h"
#include "platform/xml_document.h"

using XMLNode = platform::XmlNode;
using XMLElement = platform::XmlNode;

class XMLParser {
 public:
  XMLParser() = default;
  ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  bool isInitialized() const;
  // Logs DEBUG "XML Not initialized" when not loaded.
  bool isNotInitialized() const;

  bool initWithXMLPath(const std::string& path);
  bool initWithXMLString(const std::string& xml);
  // initWithXMLString("<name/>") without parsing: the document is only an
  // empty root element. Logs and fails as initWithXMLString does.
  bool initWithRootElement(const std::string& name);
  // Written atomically in UTF-8; durability as platform::writeFileReplacing.
  bool writeXMLToFile(const std::string& path, platform::FileDurability durability =
                                                   platform::FileDurability::kSurvivesCrash);
  // The same into the file name inside an open folder, every step relative
  // to it (platform::OwnFolder::writeFileReplacing: a link at name is
  // replaced, never followed).
  bool writeXMLToFile(const platform::OwnFolder& folder, const std::string& name,
                      platform::FileDurability durability);

  bool nodeExistsXQuery(const std::string& query);
  bool stringValueForXQuery(const std::string& query, std::string* value);
  XMLNode* getNodeForXQuery(const std::string& query);
  // For a record of fields read at once: the node getNodeForXQuery(
  // parentQuery + "/" + names[i]) would give for every name, with one query
  // for all (the first element child so named, in no namespace, of what
  // parentQuery selects), null where there is none. Logs nothing; hand each
  // node with its query to stringValueForQueriedNode or queriedNode, which
  // log what the single queries log.
  std::vector<XMLNode*> getChildNodesForXQuery(const std::string& parentQuery,
                                               const std::vector<std::string>& names);
  // What stringValueForXQuery(query) gives when query selected node first
  // (null: nothing).
  bool stringValueForQueriedNode(const std::string& query, XMLNode* node, std::string* value);
  // What getNodeForXQuery(query) gives when query selected node first.
  XMLNode* queriedNode(const std::string& query, XMLNode* node);
  bool stringValueListForXQuery(const std::string& query, std::vector<std::string>* values,
                                int* count);

  bool getRootNode(XMLElement** root);
  bool createNodeWithNameAndValue(const std::string& name, const std::string& value,
                                  XMLElement** element);
  bool addChildToNode(const std::string& name, const std::string& value, XMLElement* parent);
  bool addChildToNode(XMLNode* node, XMLElement* parent);
  bool deleteNode(XMLNode* node);
  // Parses xml as initWithXMLString does and appends its root element to
  // parent; logs and fails as initWithXMLString, getRootNode and
  // addChildToNode do.
  bool addXMLStringToNode(const std::string& xml, XMLElement* parent);

  bool getXMLString(std::string* xml);
  bool getNodeXMLString(XMLNode* node, std::string* xml);
  bool getNodeFirstChildString(XMLNode* node, std::string* xml);

 private:
  // The document as a file holds it: pretty-printed UTF-8, whatever it
  // declares. False when there is none or it cannot be serialised.
  bool fileText(std::string* data);
  // True when query selected anything; *first is then the first node, null
  // for a namespace node.
  bool queryFirstNode(const std::string& query, XMLNode** first);

  platform::XmlDocument* document_ = nullptr;
};
