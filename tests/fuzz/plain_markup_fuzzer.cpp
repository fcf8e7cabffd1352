// Feeds arbitrary bytes as markup to the plain markup reader and checks it
// against the parser: whatever the reader takes, the parser takes too and
// builds the same tree, and the plain document writer writes exactly what
// serialising the document built with the parsed markup gives. The same
// bytes as an element's text: the one check of what XML carries decides for
// both ways of making an element, the parser reads what they write, the
// plain writer writes what libxml2 serialises, and the text made carriable
// is carried.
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

void checkAsText(const std::string& text) {
  const bool carried = platform::isXmlText(text);
  const std::string replaced = platform::toXmlText(text);
  check(platform::isXmlText(replaced), "the replaced text is not carried");
  check(!carried || replaced == text, "a carried text was changed");

  platform::XmlNode* element = platform::newElement("message", text);
  check((element != nullptr) == carried, "newElement and the check disagree");
  std::string markup;
  check(platform::appendElementMarkup("message", text, &markup) == carried,
        "appendElementMarkup and the check disagree");

  // Between tags as they stand (markup characters and a CDATA end aside,
  // which mean something else there), the parser takes what the check does.
  if (text.find_first_of("<&") == std::string::npos && text.find("]]>") == std::string::npos) {
    std::string error;
    platform::XmlDocument* raw = platform::parseXmlText("<a>" + text + "</a>", &error);
    check((raw != nullptr) == carried, "the parser and the check disagree on a text");
    platform::freeXmlDocument(raw);
  }
  if (!carried) return;

  std::string error;
  platform::XmlDocument* read = platform::parseXmlText(markup, &error);
  check(read != nullptr, "the parser refuses an element's markup");
  std::string value;
  check(platform::nodeStringValue(platform::rootElement(read), &value) && value == text,
        "the element's markup reads back as another text");
  platform::freeXmlDocument(read);

  platform::PlainDocumentWriter writer("command");
  writer.addText("message", text);
  std::string written;
  if (!writer.finish(&written)) {
    platform::releaseDetachedNode(element);
    return;
  }
  platform::XmlDocument* document = platform::newDocument("command");
  platform::appendChild(platform::rootElement(document), element);
  std::string expected;
  check(platform::serializeDocument(document, "UTF-8", &expected),
        "the document does not serialise");
  platform::freeXmlDocument(document);
  check(written == expected, "the writer wrote another text for a text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string markup(reinterpret_cast<const char*>(data), size);
  checkAsText(markup);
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
