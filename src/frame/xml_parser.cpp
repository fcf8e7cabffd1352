#include "frame/xml_parser.h"

#include <utility>

#include "frame/logger.h"
#include "platform/autorelease_pool.h"
#include "platform/file_contents.h"
#include "platform/files.h"

// No operation opens an autorelease pool of its own: every temporary of the
// XML layer is freed before the call returns, and the only objects handed to a
// pool (made elements, detached nodes) must outlive the call, so they go to
// the caller's.

namespace {

constexpr const char* kComponent = "XMLParser";
constexpr unsigned kWrittenFileMode = 0644;
constexpr const char* kUtf8 = "UTF-8";

Logger* logger() { return Logger::getInstance(); }

const char* text(const std::string& s) { return s.c_str(); }

bool isUtf8Name(std::string encoding) {
  for (char& c : encoding) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return encoding == "UTF-8" || encoding == "UTF8";
}

// Text that can be handed on as UTF-8: valid, and without NUL, which no XML
// text holds (a UTF-16 serialisation would be full of them).
bool isHandableText(const std::string& s) {
  return s.find('\0') == std::string::npos && platform::isValidUtf8(s);
}

// True when text, read as UTF-8 as a reader of it reads it, is the document
// whose UTF-8 serialisation is utf8.
bool readsAsDocument(const std::string& text, const std::string& utf8) {
  std::string error;
  platform::XmlDocument* read = platform::parseXmlText(text, &error);
  std::string again;
  const bool same =
      read != nullptr && platform::serializeDocument(read, kUtf8, &again) && again == utf8;
  platform::freeXmlDocument(read);
  return same;
}

// The node a pool holds after deleteNode or createNodeWithNameAndValue has
// gone back into a tree: the tree owns it again.
void adoptedByTree(XMLNode* node) { platform::poolForget(node); }

}  // namespace

XMLParser::~XMLParser() { platform::freeXmlDocument(document_); }

bool XMLParser::isInitialized() const { return document_ != nullptr; }

bool XMLParser::isNotInitialized() const {
  if (document_ != nullptr) return false;
  logger()->debug(kComponent, "XML Not initialized");
  return true;
}

bool XMLParser::initWithXMLPath(const std::string& path) {
  if (document_ != nullptr) {
    logger()->fatal(kComponent,
                    "Error Description : XML is already initialized, tring to initilize again.");
    return false;
  }
  std::string bytes;
  std::string error;
  if (!platform::readWholeFile(path, &bytes, &error)) {
    logger()->fatal(kComponent, "ERROR invalid xml file path. Could not read data from path %s",
                    text(path));
    logger()->fatal(kComponent, "Error Description %s", text(error));
    return false;
  }
  platform::XmlDocument* document = platform::parseXmlBytes(bytes, &error);
  if (document == nullptr) {
    logger()->fatal(kComponent, "Error in initWithXMLPath %s", text(path));
    logger()->fatal(kComponent, "Error Description %s", text(error));
    return false;
  }
  document_ = document;
  return true;
}

bool XMLParser::initWithXMLString(const std::string& xml) {
  if (document_ != nullptr) {
    logger()->fatal(kComponent,
                    "Error Description : XML is already initialized, tring to initilize again.");
    return false;
  }
  std::string error;
  platform::XmlDocument* document = platform::parseXmlText(xml, &error);
  if (document == nullptr) {
    logger()->debug(kComponent, "Error in initWithXMLString, error description - %s", text(error));
    return false;
  }
  document_ = document;
  return true;
}

bool XMLParser::initWithRootElement(const std::string& name) {
  if (document_ != nullptr) {
    logger()->fatal(kComponent,
                    "Error Description : XML is already initialized, tring to initilize again.");
    return false;
  }
  platform::XmlDocument* document = platform::newDocument(name);
  if (document == nullptr) {
    logger()->debug(kComponent, "Error in initWithXMLString, error description - %s",
                    "not an element name");
    return false;
  }
  document_ = document;
  return true;
}

bool XMLParser::fileText(std::string* data) {
  // Always UTF-8, whatever the document declares; the document itself keeps
  // its declared encoding for later serialisations.
  return document_ != nullptr && platform::serializeDocument(document_, kUtf8, data);
}

bool XMLParser::writeXMLToFile(const std::string& path, platform::FileDurability durability) {
  std::string data;
  if (path.empty() || !fileText(&data)) return false;
  return platform::writeFileReplacing(path, data.data(), data.size(), kWrittenFileMode, nullptr,
                                      durability);
}

bool XMLParser::writeXMLToFile(const platform::OwnFolder& folder, const std::string& name,
                               platform::FileDurability durability) {
  std::string data;
  if (!fileText(&data)) return false;
  return folder.writeFileReplacing(name, data.data(), data.size(), kWrittenFileMode, durability,
                                   nullptr);
}

bool XMLParser::nodeExistsXQuery(const std::string& query) {
  if (isNotInitialized()) {
    logger()->debug(kComponent, "Error in nodeExistsXQuery for query - %s", text(query));
    return false;
  }
  std::vector<XMLNode*> nodes;
  std::string error;
  if (!platform::queryNodes(document_, query, &nodes, &error) || nodes.empty()) {
    logger()->debug(kComponent, "Node count < 0 in nodeExistsXQuery for query - %s", text(query));
    return false;
  }
  return true;
}

bool XMLParser::stringValueForXQuery(const std::string& query, std::string* value) {
  if (isNotInitialized()) {
    logger()->debug(kComponent, "Error in stringValueForXQuery for query - %s", text(query));
    return false;
  }
  XMLNode* first = nullptr;
  if (queryFirstNode(query, &first) && first == nullptr) {
    // A namespace node was selected: it has no value to hand out.
    logger()->debug(kComponent,
                    "Error is accessing property value in stringValueForXQuery for query - %s",
                    text(query));
    return false;
  }
  return stringValueForQueriedNode(query, first, value);
}

bool XMLParser::stringValueForQueriedNode(const std::string& query, XMLNode* node,
                                          std::string* value) {
  if (node == nullptr) {
    logger()->debug(kComponent, "Node count < 0 in stringValueForXQuery for query - %s",
                    text(query));
    return false;
  }
  std::string found;
  if (value == nullptr || !platform::nodeStringValue(node, &found)) {
    logger()->debug(kComponent,
                    "Error is accessing property value in stringValueForXQuery for query - %s",
                    text(query));
    return false;
  }
  value->swap(found);
  return true;
}

XMLNode* XMLParser::getNodeForXQuery(const std::string& query) {
  if (isNotInitialized()) {
    logger()->debug(kComponent, "Error in getNodeForXQuery for query - %s", text(query));
    return nullptr;
  }
  XMLNode* first = nullptr;
  queryFirstNode(query, &first);
  return queriedNode(query, first);
}

XMLNode* XMLParser::queriedNode(const std::string& query, XMLNode* node) {
  if (node == nullptr) {
    logger()->debug(kComponent, "Node count < 0 in getNodeForXQuery for query - %s", text(query));
  }
  return node;
}

std::vector<XMLNode*> XMLParser::getChildNodesForXQuery(const std::string& parentQuery,
                                                        const std::vector<std::string>& names) {
  std::vector<XMLNode*> found(names.size(), nullptr);
  if (isNotInitialized()) {
    logger()->debug(kComponent, "Error in getChildNodesForXQuery for query - %s",
                    text(parentQuery));
    return found;
  }
  std::vector<XMLNode*> children;
  std::string error;
  if (!platform::queryNodes(document_, parentQuery + "/*", &children, &error)) return found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (XMLNode* child : children) {
      if (platform::isElementNamed(child, names[i])) {
        found[i] = child;
        break;
      }
    }
  }
  return found;
}

bool XMLParser::queryFirstNode(const std::string& query, XMLNode** first) {
  std::vector<XMLNode*> nodes;
  std::string error;
  if (!platform::queryNodes(document_, query, &nodes, &error) || nodes.empty()) return false;
  // A namespace node is no node of the tree and comes back as null.
  *first = nodes.front();
  return true;
}

bool XMLParser::stringValueListForXQuery(const std::string& query, std::vector<std::string>* values,
                                         int* count) {
  if (isNotInitialized()) {
    logger()->debug(kComponent, "Error in stringValueListForXQuery - %s", text(query));
    return false;
  }
  if (values == nullptr) return false;
  std::vector<XMLNode*> nodes;
  std::string error;
  if (!platform::queryNodes(document_, query, &nodes, &error)) {
    logger()->error(kComponent,
                    "Node count < 0 in getNodeForXQuery for query - %s. or got error %s",
                    text(query), text(error));
    return false;
  }
  int appended = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::string value;
    if (!platform::nodeStringValue(nodes[i], &value)) {
      logger()->error(kComponent, "stringValueListForXQuery - %s - NULL at %d", text(query),
                      static_cast<int>(i));
      continue;
    }
    values->push_back(std::move(value));
    ++appended;
  }
  if (count != nullptr) *count = appended;
  return true;
}

bool XMLParser::getRootNode(XMLElement** root) {
  XMLElement* element = platform::rootElement(document_);
  if (element == nullptr || root == nullptr) {
    logger()->debug(kComponent, "Error in getRootNode");
    return false;
  }
  *root = element;
  return true;
}

bool XMLParser::createNodeWithNameAndValue(const std::string& name, const std::string& value,
                                           XMLElement** element) {
  XMLElement* made = element != nullptr ? platform::newElement(name, value) : nullptr;
  if (made == nullptr) {
    logger()->debug(kComponent, "Error in createNodeWithNameAndValue, XML Not initialized.");
    return false;
  }
  // The caller's pool frees it unless it is attached before the pool ends.
  platform::autorelease(made, platform::releaseDetachedNode);
  *element = made;
  return true;
}

bool XMLParser::addChildToNode(const std::string& name, const std::string& value,
                               XMLElement* parent) {
  if (parent == nullptr) {
    logger()->debug(kComponent, "Error in createNodeWithNameAndValue, node is null!");
    return false;
  }
  // Made and attached at once, the element never passes through the pool;
  // one that cannot be attached goes there, which frees it.
  XMLElement* element = platform::newElement(name, value);
  if (element == nullptr) {
    logger()->debug(kComponent, "Error in createNodeWithNameAndValue, XML Not initialized.");
    logger()->debug(kComponent, "createNodeWithNameAndValue fails inside addChildToNode!");
    return false;
  }
  if (!platform::appendChild(parent, element)) {
    platform::autorelease(element, platform::releaseDetachedNode);
    logger()->debug(kComponent, "Error in addChildToNode, node cannot be added to this parent!");
    return false;
  }
  return true;
}

bool XMLParser::addChildToNode(XMLNode* node, XMLElement* parent) {
  if (node == nullptr || parent == nullptr) {
    logger()->debug(kComponent, "Error in addChildToNode, newNode or node is null!");
    return false;
  }
  if (!platform::appendChild(parent, node)) {
    logger()->debug(kComponent, "Error in addChildToNode, node cannot be added to this parent!");
    return false;
  }
  adoptedByTree(node);
  return true;
}

bool XMLParser::addXMLStringToNode(const std::string& xml, XMLElement* parent) {
  // Most bodies are plain elements the library wrote itself a moment ago:
  // those are built directly instead of going through a parser's round.
  if (XMLElement* element = platform::parsePlainElement(xml)) {
    if (addChildToNode(element, parent)) return true;
    platform::releaseDetachedNode(element);
    return false;
  }
  XMLParser document;
  XMLElement* root = nullptr;
  return document.initWithXMLString(xml) && document.getRootNode(&root) &&
         addChildToNode(root, parent);
}

bool XMLParser::deleteNode(XMLNode* node) {
  if (node == nullptr) {
    logger()->debug(kComponent, "Error in deleteNode, node is null!");
    return true;
  }
  if (!platform::detachNode(node)) return true;  // a document node has no parent to leave
  // Whatever pool held it (a made element never attached, a node deleted
  // before) lets go, so that exactly one release remains.
  platform::poolForget(node);
  if (platform::poolDepth() > 0) {
    // Freed with the current pool, so a caller that still looks at the node
    // until then reads valid memory.
    platform::autorelease(node, platform::releaseDetachedNode);
  } else {
    platform::releaseDetachedNode(node);
  }
  return true;
}

bool XMLParser::getXMLString(std::string* xml) {
  if (document_ == nullptr || xml == nullptr) {
    logger()->debug(kComponent, "Error in getXMLString");
    return false;
  }
  std::string encoding = platform::declaredEncoding(document_);
  if (encoding.empty()) encoding = kUtf8;
  std::string data;
  bool ok = platform::serializeDocument(document_, encoding, &data) && isHandableText(data);
  if (!isUtf8Name(encoding)) {
    std::string utf8;
    const bool utf8Ok = platform::serializeDocument(document_, kUtf8, &utf8) && isHandableText(utf8);
    // The declared encoding gives bytes that are not UTF-8 text (characters
    // outside ASCII, or an encoding libxml2 does not know), or UTF-8 text that
    // is not this document (UTF-7 spells even the markup in a form of its
    // own): the caller gets the document in UTF-8 instead, with a declaration
    // that says so.
    if (!ok || !utf8Ok || !readsAsDocument(data, utf8)) {
      data.swap(utf8);
      ok = utf8Ok;
    }
  }
  if (!ok) {
    logger()->debug(kComponent, "Error in getXMLString");
    return false;
  }
  xml->swap(data);
  return true;
}

bool XMLParser::getNodeXMLString(XMLNode* node, std::string* xml) {
  if (isNotInitialized()) {
    logger()->debug(kComponent, "Error in getNodeXMLString");
    return false;
  }
  if (node == nullptr) {
    logger()->debug(kComponent, "Error in getNodeXMLString, node is null");
    return false;
  }
  std::string markup;
  XMLNode* child = platform::firstChild(node);
  if (child == nullptr || xml == nullptr || !platform::nodeMarkup(child, &markup)) {
    logger()->debug(kComponent, "Error in getNodeXMLString, current node is null");
    return false;
  }
  xml->swap(markup);
  return true;
}

bool XMLParser::getNodeFirstChildString(XMLNode* node, std::string* xml) {
  if (isNotInitialized()) {
    logger()->debug(kComponent, "Error in getNodeFirstChildString");
    return false;
  }
  if (node == nullptr) {
    logger()->debug(kComponent, "Error in getNodeFirstChildString, node is null!");
    return false;
  }
  std::string markup;
  XMLNode* child = platform::firstChild(node);
  if (child == nullptr || xml == nullptr || !platform::nodeMarkup(child, &markup)) {
    logger()->debug(kComponent, "Error in getNodeFirstChildString, curNode is null!");
    return false;
  }
  xml->swap(markup);
  return true;
}
