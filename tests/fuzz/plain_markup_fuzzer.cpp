// Feeds arbitrary bytes as markup to the plain markup reader and checks it
// against the parser: whatever the reader takes, the parser takes too and
// builds the same tree, and the plain document writer writes exactly what
// serialising the document built with the parsed markup gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/xml_document.h"

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: plain markup: %s\n", what);
  std::abort();
}

// The document <command><message>m</message><xmlData>node</xmlData></command>
// serialised; takes node over.
std::string serialisedWith(platform::XmlNode* node) {
  platform::XmlDocument* document = platform::newDocument("command");
  platform::XmlNode* root = platform::rootElement(document);
  platform::appendChild(root, platform::newElement("message", "m"));
  platform::XmlNode* data = platform::newElement("xmlData", "");
  platform::appendChild(root, data);
  platform::appendChild(data, node);
  std::string out;
  check(platform::serializeDocument(document, "UTF-8", &out), "the document does not serialise");
  platform::freeXmlDocument(document);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string markup(reinterpret_cast<const char*>(data), size);
  platform::XmlNode* plain = platform::parsePlainElement(markup);
  platform::PlainDocumentWriter writer("command");
  writer.addText("message", "m");
  writer.addMarkup("xmlData", markup);
  std::string written;
  const bool wrote = writer.finish(&written);
  check(wrote == (plain != nullptr || markup.empty()), "the writer and the reader disagree");
  if (plain == nullptr) return 0;

  std::string error;
  platform::XmlDocument* parsed = platform::parseXmlText(markup, &error);
  check(parsed != nullptr, "the parser refuses what the plain reader built");
  platform::XmlNode* root = platform::rootElement(parsed);
  platform::detachNode(root);
  platform::freeXmlDocument(parsed);
  const std::string expected = serialisedWith(root);
  check(serialisedWith(plain) == expected, "the plain reader built another tree");
  check(written == expected, "the writer wrote another text");
  return 0;
}
