#include <gtest/gtest.h>
#include <libxml/globals.h>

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
// in and outside the subset.
std::string randomMarkup(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "<a>", "</a>", "<b>", "</b>", "<c/>", "<a/>", "x",    " ",     "\n",    "\t",   "]]>",
      "]",   ">",    "<",   "&",    ";",    "&amp;", "&lt;", "&#13;", "&#x9;", "&#0;", "&gt",
      "=",   "\"",   "/",   "<a ",  "&#65", "a",     "</",   "<!--",  "-->",   "\r"};
  std::string markup = "<a>";
  const int count = static_cast<int>(random() % 12);
  for (int i = 0; i < count; ++i) markup += pieces[random() % pieces.size()];
  if (random() % 4 != 0) markup += "</a>";
  return markup;
}

// Whatever the reader builds, the parser accepts and builds alike.
TEST(XmlPlainElement, NeverAcceptsWhatTheParserRefusesNorBuildsADifferentTree) {
  std::mt19937 random(20261227);
  int accepted = 0;
  for (int round = 0; round < 40000; ++round) {
    const std::string markup = randomMarkup(random);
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

namespace {

// One child of a plain document: a text, or markup for the body.
struct Child {
  std::string name;
  std::string content;
  bool isMarkup;
};

// What building the document and serialising it gives; "" when a child
// cannot be built.
std::string builtAndSerialised(const std::string& rootName, const std::vector<Child>& children) {
  XmlDocument* document = platform::newDocument(rootName);
  XmlNode* root = platform::rootElement(document);
  for (const Child& child : children) {
    XmlNode* element = platform::newElement(child.name, child.isMarkup ? "" : child.content);
    EXPECT_TRUE(platform::appendChild(root, element));
    if (child.isMarkup && !child.content.empty()) {
      std::string error;
      XmlDocument* body = platform::parseXmlText(child.content, &error);
      EXPECT_NE(body, nullptr) << child.content;
      if (body == nullptr) continue;
      EXPECT_TRUE(platform::appendChild(element, platform::rootElement(body)));
      platform::freeXmlDocument(body);
    }
  }
  std::string out;
  EXPECT_TRUE(platform::serializeDocument(document, "UTF-8", &out));
  platform::freeXmlDocument(document);
  return out;
}

bool written(const std::string& rootName, const std::vector<Child>& children, std::string* out) {
  platform::PlainDocumentWriter writer(rootName);
  for (const Child& child : children) {
    if (child.isMarkup) {
      writer.addMarkup(child.name, child.content);
    } else {
      writer.addText(child.name, child.content);
    }
  }
  return writer.finish(out);
}

std::string nested(int depth, const std::string& inner) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<d>";
    close = "</d>" + close;
  }
  return open + inner + close;
}

TEST(XmlPlainDocument, WritesWhatSerialisingTheBuiltDocumentGives) {
  const std::vector<std::vector<Child>> cases = {
      {},
      {{"message", "naxui_progressUpdate", false}, {"targetVersion", "", false},
       {"xmlData", "<progress><payloadid>{7A1C}</payloadid><total_progress>5.000000</total_progress>"
                   "</progress>", true},
       {"windowID", "1", false}},
      {{"t", "a<b>&c\r\n\td \"q\" 'a'", false}, {"xmlData", "", true}},
      {{"xmlData", "<r>x<a><b/></a>y</r>", true}},
      {{"xmlData", "<r><a><b>1</b><c/></a><d>&#13;&lt;</d></r>", true}},
      // Deeper than libxml2 indents.
      {{"xmlData", nested(32, "<e/>"), true}},
      {{"xmlData", nested(32, "x"), true}},
  };
  for (const std::vector<Child>& children : cases) {
    std::string text;
    ASSERT_TRUE(written("command", children, &text));
    EXPECT_EQ(text, builtAndSerialised("command", children));
  }
}

TEST(XmlPlainDocument, LeavesAnythingElseToTheDocument) {
  const std::vector<std::vector<Child>> cases = {
      {{"t", "caf\xC3\xA9", false}},
      {{"t", "\x01", false}},
      {{"t", std::string("a\0b", 3), false}},
      {{"ns:t", "x", false}},
      {{"xmlData", "<a b=\"1\"/>", true}},
      {{"xmlData", "<a>", true}},
      {{"t", "x", false}, {"xmlData", "<a><!-- c --></a>", true}},
  };
  for (const std::vector<Child>& children : cases) {
    std::string text = "untouched";
    EXPECT_FALSE(written("command", children, &text));
    EXPECT_EQ(text, "untouched");
  }
  std::string text;
  EXPECT_FALSE(written("1command", {}, &text));
}

// A host that changed libxml2's output settings on its thread gets libxml2's
// own output, never the default form.
TEST(XmlPlainDocument, ChangedOutputSettingsOfLibxml2AreLeftToTheDocument) {
  const std::vector<Child> children = {{"xmlData", "<r><a/></r>", true}};
  std::string text;
  ASSERT_TRUE(written("command", children, &text));
  const char* savedIndent = xmlTreeIndentString;
  xmlTreeIndentString = "\t";
  EXPECT_FALSE(written("command", children, &text));
  xmlTreeIndentString = savedIndent;
  xmlSaveNoEmptyTags = 1;
  EXPECT_FALSE(written("command", children, &text));
  xmlSaveNoEmptyTags = 0;
  xmlIndentTreeOutput = 0;
  EXPECT_FALSE(written("command", children, &text));
  xmlIndentTreeOutput = 1;
  EXPECT_TRUE(written("command", children, &text));
}

// Documents assembled at random from texts and the markup pieces above.
TEST(XmlPlainDocument, RandomPlainDocumentsAreWrittenAsSerialised) {
  const std::vector<std::string> texts = {"", "x", "a b", "<&>", "\r", "\n\t", "]]>", "1.000000"};
  const std::vector<std::string> bodies = {
      "<a/>", "<a>x</a>", "<a><b/>\n<c>t</c></a>", "<a> <b> </b> </a>", "<a>x<b><c/></b></a>",
      "<p><q><r>deep</r></q><s/></p>", "<a>&#32;<b/>&#x9;</a>"};
  std::mt19937 random(1227);
  for (int round = 0; round < 2000; ++round) {
    std::vector<Child> children;
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      if (random() % 3 == 0) {
        children.push_back({"b" + std::to_string(i), bodies[random() % bodies.size()], true});
      } else {
        children.push_back({"t" + std::to_string(i), texts[random() % texts.size()], false});
      }
    }
    std::string text;
    ASSERT_TRUE(written("root", children, &text));
    ASSERT_EQ(text, builtAndSerialised("root", children)) << round;
  }
}

}  // namespace

namespace {

// The same random markup as a body: whatever the reader takes, the writer
// writes as the built document serialises.
TEST(XmlPlainDocument, RandomMarkupBodiesAreWrittenAsSerialised) {
  std::mt19937 random(271226);
  for (int round = 0; round < 20000; ++round) {
    const std::vector<Child> children = {{"message", "m", false}, {"xmlData", randomMarkup(random), true}};
    std::string text;
    if (!written("command", children, &text)) continue;
    ASSERT_EQ(text, builtAndSerialised("command", children)) << children[1].content;
  }
}

}  // namespace
