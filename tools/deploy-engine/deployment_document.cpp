/*
 * Loads the whole file, then parses that same copy, so the returned contents and ids come from one
 * read. Each failing step sets *error and stops.
 */
#include "deploy-engine/deployment_document.h"

#include <fstream>
#include <iterator>

#include "frame/xml_parser.h"

namespace engine {

// The two halves of the query exclude each other: a payload with id A and text B gives only A, and
// an empty id attribute still hides the text.
bool readDeploymentDocument(const std::string& path, std::string* contents,
                            std::vector<std::string>* payloadIds, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  XMLParser document;
  if (!document.initWithXMLString(*contents)) {
    *error = path + " is not an XML document";
    return false;
  }
  // Attribute or text, in document order.
  if (!document.stringValueListForXQuery("//payload/@id | //payload[not(@id)]", payloadIds,
                                         nullptr)) {
    *error = "cannot list the payloads of " + path;
    return false;
  }
  return true;
}

}  // namespace engine
