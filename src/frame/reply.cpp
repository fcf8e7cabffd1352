/*
 * Builds one-value replies in a short-lived XMLParser, and copies reply text into malloc memory
 * for callers that free it themselves.
 */
#include "frame/reply.h"

#include <cstdlib>
#include <cstring>

#include "frame/logger.h"
#include "frame/xml_parser.h"

char* duplicateReplyString(const char* text) {
  if (text == nullptr) text = "";
  // Counts the NUL: "ok" takes 3 bytes, null text 1.
  std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, size);
  return copy;
}

bool createResultXML(const char* name, const std::string& value, std::string* out) {
  XMLParser parser;
  XMLElement* root = nullptr;
  XMLElement* element = nullptr;
  if (!parser.initWithRootElement("result") || !parser.getRootNode(&root) ||
      !parser.createNodeWithNameAndValue(name ? name : "", value, &element)) {
    Logger::getInstance()->fatal("NAXNative", "Error in generating xml");
    *out = kGenericErrorReply;
    return true;
  }
  // Attaching takes element out of the autorelease pool, so the tree alone frees it.
  parser.addChildToNode(element, root);
  if (!parser.getXMLString(out)) *out = kGenericErrorReply;
  return true;
}
