#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/xml_document.h"

namespace {

using platform::XmlDocument;
using platform::XmlNode;

// The whole pretty-printed document that holds node below a root, so that
// trees are compared as a reader of a message sees them.
std::string asDocument(XmlNode* node) {
  XmlDocument* document = platform::newDocument("xmlData");
  EXPECT_TRUE(platform::appendChild(platform::rootElement(document), node));
  std::string out;
  EXPECT_TRUE(platform::serializeDocument(document, "UTF-8", &out));
  platform::freeXmlDocument(document);
  return out;
}

// What the parser makes of markup, in the same form; "" when it refuses it.
std::string parsedAsDocument(const std::string& markup) {
  std::string error;
  XmlDocument* parsed = platform::parseXmlText(markup, &error);
  if (parsed == nullptr) return "";
  XmlNode* root = platform::rootElement(parsed);
  EXPECT_TRUE(platform::detachNode(root));
  platform::freeXmlDocument(parsed);
  return asDocument(root);
}

TEST(XmlPlainElement, BuildsWhatTheParserBuildsForPlainMarkup) {
  const std::vector<std::string> cases = {
      "<progress><payloadid>{7A1C2E54-0000-4D3B-9A11-000000000005}</payloadid>"
      "<payload_progress>0.500000</payload_progress><total_progress>5.000000</total_progress>"
      "</progress>",
      "<a/>",
      "<a></a>",
      "<a>text</a>",
      "<A.b-c_9>x</A.b-c_9>",
      "<_a><b/><c></c></_a>",
      // Whitespace beside element children goes, beside text it stays.
      "<a>\n  <b>x</b>\n  <c/>\n</a>",
      "<a> \t\n</a>",
      "<a> x <b/> y </a>",
      // References become their characters; whitespace made of references
      // beside elements goes as well.
      "<a>&amp;&lt;&gt;&quot;&apos;&#13;&#10;&#x41;&#0065;</a>",
      "<a>&#32;<b/>&#x20;&#13;</a>",
      "<a>]]&gt; ]> ] >]</a>",
      "<a><b><c><d>deep</d></c></b></a>",
      "<a>&lt;b&gt;not an element&lt;/b&gt;</a>",
  };
  for (const std::string& markup : cases) {
    SCOPED_TRACE(markup);
    XmlNode* plain = platform::parsePlainElement(markup);
    ASSERT_NE(plain, nullptr);
    const std::string expected = parsedAsDocument(markup);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(asDocument(plain), expected);
  }
}

TEST(XmlPlainElement, LeavesEverythingElseToTheParser) {
  const std::string deep = [] {
    std::string open, close;
    for (int i = 0; i < 33; ++i) {
      open += "<d>";
      close += "</d>";
    }
    return open + close;
  }();
  const std::vector<std::string> cases = {
      // Well-formed, but outside the plain subset.
      "<a b=\"1\"/>", "<a >x</a>", "<a>x</a >", "<a><!-- c --></a>", "<a><![CDATA[x]]></a>",
      "<a><?pi x?></a>", "<?xml version=\"1.0\"?><a/>", "<a>\r\n</a>", "<a>caf\xC3\xA9</a>",
      "<a>&#233;</a>", "<a>&#0;</a>", "<xml/>", "<XMLa/>", "<ns:a xmlns:ns=\"u\"/>", " <a/>",
      "<a/>\n", "<a/><!-- after -->", "<a>\x01</a>", deep,
      // Refused by the parser too.
      "", "<", "<a>", "<a></b>", "<a>x", "<a>]]></a>", "<a>&bogus;</a>", "<a>&#x;</a>", "<a>&#;</a>",
      "<a>&amp</a>", "<a/><b/>", "<1a/>", "<a>x</a>y", "<a><</a>", std::string("<a>\0</a>", 8),
  };
  for (const std::string& markup : cases) {
    SCOPED_TRACE(markup);
    EXPECT_EQ(platform::parsePlainElement(markup), nullptr);
  }
}

// Markup assembled at random from pieces that are tags, references and text
// in and outside the subset: whatever the reader builds, the parser accepts
// and builds alike.
TEST(XmlPlainElement, NeverAcceptsWhatTheParserRefusesNorBuildsADifferentTree) {
  const std::vector<std::string> pieces = {
      "<a>", "</a>", "<b>", "</b>", "<c/>", "<a/>", "x",    " ",     "\n",    "\t",   "]]>",
      "]",   ">",    "<",   "&",    ";",    "&amp;", "&lt;", "&#13;", "&#x9;", "&#0;", "&gt",
      "=",   "\"",   "/",   "<a ",  "&#65", "a",     "</",   "<!--",  "-->",   "\r"};
  std::mt19937 random(20261227);
  int accepted = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string markup = "<a>";
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) markup += pieces[random() % pieces.size()];
    if (random() % 4 != 0) markup += "</a>";
    XmlNode* plain = platform::parsePlainElement(markup);
    if (plain == nullptr) continue;
    ++accepted;
    SCOPED_TRACE(markup);
    const std::string expected = parsedAsDocument(markup);
    ASSERT_FALSE(expected.empty()) << "the parser refuses what the plain reader built";
    ASSERT_EQ(asDocument(plain), expected);
  }
  // The pieces make enough plain markup for the comparison to mean something.
  EXPECT_GT(accepted, 2000);
}

}  // namespace
