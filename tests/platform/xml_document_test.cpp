/*
 * Exercises the XML wrapper from parsing through queries and node moves to serialising, by
 * comparing returned strings, error texts and markup. Parsing is tried from text and from bytes,
 * with hostile and malformed input checked for a null result, a useful error and nothing on
 * standard error. Node tests follow ownership: a node belongs to its document until detached, a
 * detached or new node belongs to the caller, and appending hands it to the new tree. Several
 * tests free the source document before looking at a moved node, so that a pointer left into the
 * old document would show.
 */
#include "platform/xml_document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace {

using platform::XmlDocument;
using platform::XmlNode;

// Owns a parsed document for the length of a test.
class Document {
 public:
  // Takes ownership of the result of a parse, null included, so a test can wrap the call first and
  // assert on get() afterwards.
  explicit Document(XmlDocument* document) : document_(document) {}
  ~Document() { platform::freeXmlDocument(document_); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  XmlDocument* get() const { return document_; }
  // Frees the document in the middle of a test, to show what outlives it. Clearing the pointer
  // keeps the destructor from freeing it twice; nodes still inside the document are gone after
  // this.
  void reset() {
    platform::freeXmlDocument(document_);
    document_ = nullptr;
  }

 private:
  XmlDocument* document_;
};

// Null can mean a failed query, no match, or a first result that is itself null, and the error
// text is dropped. Callers that care assert on the pointer. The node still belongs to the
// document.
XmlNode* first(XmlDocument* document, const std::string& xpath) {
  std::vector<XmlNode*> nodes;
  std::string error;
  if (!platform::queryNodes(document, xpath, &nodes, &error) || nodes.empty()) return nullptr;
  return nodes.front();
}

// EXPECT is used because ASSERT cannot appear in a function that returns a value; on failure the
// caller's comparison goes on with whatever was written, normally an empty string.
std::string serialized(XmlDocument* document, const std::string& encoding = "UTF-8") {
  std::string out;
  EXPECT_TRUE(platform::serializeDocument(document, encoding, &out));
  return out;
}

std::string markup(XmlNode* node) {
  std::string out;
  EXPECT_TRUE(platform::nodeMarkup(node, &out));
  return out;
}

// On Linux ru_maxrss is in kilobytes and is the peak for the whole process. It does not fall when
// memory is freed, so a difference shows new peaks only.
long maxResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  // Works on the descriptor rather than the stream, so output that bypasses stdio is caught too.
  // The flush comes first, or text buffered earlier would land in the capture file. After dup2,
  // descriptor 2 keeps the file open by itself and the FILE can be closed.
  StderrCapture() : path_(naxtest::sandboxDir() + "/stderr.txt") {
    std::fflush(stderr);
    saved_ = dup(2);
    FILE* file = std::fopen(path_.c_str(), "w");
    dup2(fileno(file), 2);
    std::fclose(file);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Ends the capture before reading, so that buffered output reaches the file. Anything printed
  // after this call goes to the real standard error again.
  std::string text() {
    restore();
    return naxtest::readFile(path_);
  }

 private:
  void restore() {
    // Makes a second call harmless: text() restores first, and the destructor then finds -1 and
    // does nothing.
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Nested entities, ten references per level. lol is 3 bytes, lol1 expands to 10 copies and lol9 to
// 10^9, about 3 GB from a document of under a kilobyte or so.
const char kBillionLaughs[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE lolz [\n"
    " <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
    " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
    " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
    " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
    " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
    " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
    " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
    " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
    "]>\n"
    "<lolz>&lol9;</lolz>\n";

// Documents that must never load, each with a word the refusal names.
struct HostileCase {
  const char* name;
  std::string text;
  // A substring of the expected error, which shows that the refusal came for the intended reason
  // and not for some other fault in the text.
  const char* errorMentions;
};

// Plants the files the documents refer to and builds the texts around their paths, so it has to
// run inside a test. The DTD declares an entity that points at the secret, making a leak possible
// in two steps: load the DTD, then expand &leak;. A missing target file would let a parser fail
// for the wrong reason.
std::vector<HostileCase> hostileCases() {
  std::string secret = naxtest::sandboxDir() + "/secret.txt";
  std::string dtd = naxtest::sandboxDir() + "/evil.dtd";
  naxtest::writeFile(secret, "TOP-SECRET-CONTENT");
  naxtest::writeFile(dtd, "<!ENTITY leak SYSTEM \"file://" + secret + "\">");
  return {
      {"billion laughs", kBillionLaughs, "entity"},
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>",
       "entity"},
      {"external parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><r>&leak;</r>", "entity"},
      {"unparsed entity",
       "<!DOCTYPE r [<!NOTATION n SYSTEM \"x\"><!ENTITY u SYSTEM \"file://" + secret +
           "\" NDATA n>]><r a='u'/>",
       "entity"},
      {"external DTD", "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>&leak;</r>", "DTD"},
      {"public external DTD",
       "<!DOCTYPE r PUBLIC \"-//X//DTD X//EN\" \"http://127.0.0.1:9/x.dtd\"><r/>", "DTD"},
      {"undeclared entity", "<r>&undeclared;</r>", "undeclared"},
  };
}

TEST(XmlDocumentSafety, HostileDocumentsAreRefusedFromTextAndBytes) {
  for (const HostileCase& c : hostileCases()) {
    for (bool asBytes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (asBytes ? " (bytes)" : " (text)"));
      std::string error;
      // One capture per parse; opening its file truncates it, so output from an earlier case
      // cannot be counted here.
      StderrCapture capture;
      XmlDocument* document = asBytes ? platform::parseXmlBytes(c.text, &error)
                                      : platform::parseXmlText(c.text, &error);
      EXPECT_EQ(document, nullptr);
      // Normally frees null. If the expectation above failed, it keeps the accepted document from
      // leaking.
      platform::freeXmlDocument(document);
      EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
      // The refusal itself must not quote the contents of the file that was referred to.
      EXPECT_EQ(error.find("TOP-SECRET"), std::string::npos);
      EXPECT_EQ(capture.text(), "");
    }
  }
}

TEST(XmlDocumentSafety, BillionLaughsIsRefusedInBoundedMemory) {
  // Taken before the first parse. Forty parses follow, 20 rounds through both entry points, and
  // the peak may grow by 64 MiB in total, so a steady leak of more than about 1.6 MiB per parse
  // would fail as well.
  long before = maxResidentKilobytes();
  for (int i = 0; i < 20; ++i) {
    std::string error;
    EXPECT_EQ(platform::parseXmlText(kBillionLaughs, &error), nullptr);
    EXPECT_EQ(platform::parseXmlBytes(kBillionLaughs, &error), nullptr);
  }
  // Expanding lol9 once takes gigabytes; refusing it takes next to nothing.
  EXPECT_LT(maxResidentKilobytes() - before, 64L * 1024);
}

TEST(XmlDocumentSafety, AnInternalSubsetWithoutEntitiesAndThePredefinedEntitiesAreAccepted) {
  std::string error;
  // A DOCTYPE alone is no ground for refusal. The five predefined entities and character
  // references must still work: &#65; is A, and &#x42; is 66 in decimal, which is B.
  Document document(platform::parseXmlText(
      "<!DOCTYPE r [<!ELEMENT r (#PCDATA)>]><r>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;</r>", &error));
  ASSERT_NE(document.get(), nullptr) << error;
  std::string value;
  ASSERT_TRUE(platform::nodeStringValue(platform::rootElement(document.get()), &value));
  EXPECT_EQ(value, "<&>\"'AB");
}

TEST(XmlDocumentParsing, MalformedInputIsRefusedWithTheParserErrorAndNothingPrinted) {
  // Besides broken nesting, these cover two roots, a repeated attribute, a prefix bound to no
  // namespace, a control character, and the first byte of a two-byte UTF-8 sequence with no second
  // one.
  const char* cases[] = {"",          "<a>",         "<a></b>",
                         "just text", "<a/><b/>",    "<a x='1' x='2'/>",
                         "<p:a/>",    "<a>\x01</a>", "<a>\xC3</a>"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    for (bool asBytes : {false, true}) {
      std::string error;
      StderrCapture capture;
      XmlDocument* document =
          asBytes ? platform::parseXmlBytes(text, &error) : platform::parseXmlText(text, &error);
      EXPECT_EQ(document, nullptr);
      platform::freeXmlDocument(document);
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(capture.text(), "");
    }
  }
  std::string error;
  EXPECT_EQ(platform::parseXmlText("<a>\n<b></c>\n</a>", &error), nullptr);
  // rfind with position 0 matches at the start only, so the message has to begin with the line.
  // The mismatched </c> stands on the second line of the text.
  EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
}

TEST(XmlDocumentParsing, WhitespaceBesideElementsIsDropped) {
  std::string error;
  Document document(platform::parseXmlText(
      "<a>\n  <b> padded </b>\n  <!-- note -->\n  <c/>\n  <p>mixed <i>text</i> kept</p>\n</a>",
      &error));
  ASSERT_NE(document.get(), nullptr) << error;
  XmlNode* root = platform::rootElement(document.get());
  // The first child is <b> and not the line break before it. The spaces in " padded " stay because
  // they belong to the element's text, and the spaces around <i> stay because that content is
  // mixed.
  EXPECT_EQ(markup(platform::firstChild(root)), "<b> padded </b>");
  EXPECT_EQ(markup(root), "<a><b> padded </b><!-- note --><c/><p>mixed <i>text</i> kept</p></a>");
}

TEST(XmlDocumentParsing, TextIsUtf8WhateverItsDeclarationSaysWhichIsRemembered) {
  std::string error;
  Document declared(platform::parseXmlText(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>", &error));
  ASSERT_NE(declared.get(), nullptr) << error;
  std::string value;
  ASSERT_TRUE(platform::nodeStringValue(platform::rootElement(declared.get()), &value));
  // The two bytes are one character in UTF-8. Had the declared ISO-8859-1 been obeyed, they would
  // have been read as two characters and come back as four bytes, C3 83 C2 A9.
  EXPECT_EQ(value, "\xC3\xA9");
  EXPECT_EQ(platform::declaredEncoding(declared.get()), "ISO-8859-1");

  Document plain(platform::parseXmlText("<a/>", &error));
  ASSERT_NE(plain.get(), nullptr);
  // No declaration gives an empty string rather than a default such as UTF-8.
  EXPECT_EQ(platform::declaredEncoding(plain.get()), "");
  Document lower(platform::parseXmlText("<?xml version='1.0' encoding = 'utf-8' ?><a/>", &error));
  ASSERT_NE(lower.get(), nullptr);
  // The name is kept as it was written, in lower case, even with single quotes and spaces around
  // the equals sign.
  EXPECT_EQ(platform::declaredEncoding(lower.get()), "utf-8");
}

TEST(XmlDocumentParsing, BytesAreDecodedByTheirDeclaration) {
  std::string error;
  Document latin(platform::parseXmlBytes(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>caf\xE9</a>\n", &error));
  ASSERT_NE(latin.get(), nullptr) << error;
  std::string value;
  ASSERT_TRUE(platform::nodeStringValue(platform::rootElement(latin.get()), &value));
  // E9 is one character in ISO-8859-1 and becomes the two bytes C3 A9 in UTF-8. Serialising in
  // ISO-8859-1 below must turn it back into the single byte.
  EXPECT_EQ(value, "caf\xC3\xA9");
  EXPECT_EQ(platform::declaredEncoding(latin.get()), "ISO-8859-1");
  EXPECT_EQ(serialized(latin.get(), "ISO-8859-1"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>caf\xE9</a>\n");
  EXPECT_EQ(serialized(latin.get()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>caf\xC3\xA9</a>\n");
  // Serialising in another encoding leaves the remembered one alone.
  EXPECT_EQ(platform::declaredEncoding(latin.get()), "ISO-8859-1");
  // An empty name clears the remembered encoding.
  platform::setDeclaredEncoding(latin.get(), "");
  EXPECT_EQ(platform::declaredEncoding(latin.get()), "");

  std::string unknownError;
  // An encoding the parser does not know is an error, even though this document is plain ASCII.
  EXPECT_EQ(
      platform::parseXmlBytes("<?xml version=\"1.0\" encoding=\"x-nothing\"?><a/>", &unknownError),
      nullptr);
  EXPECT_FALSE(unknownError.empty());
}

// A thread keeps its parser state from one document to the next; every
// document still parses as if it were the thread's first, whatever came
// before it (a refused one, another encoding, the other entry point).
TEST(XmlDocumentParsing, EachDocumentOfAThreadParsesAsIfItWereTheFirst) {
  struct Case {
    const char* name;
    std::string text;
    bool asBytes;
  };
  // The checks below address entries by index, so new cases belong at the end. The UTF-16 text has
  // zero bytes in it and needs its length given: 2 for the byte order mark plus 8 characters of 2
  // bytes make 18.
  const std::vector<Case> cases = {
      {"latin1 file", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>", true},
      {"text declaring latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>",
       false},
      {"entity", "<!DOCTYPE r [<!ENTITY x \"y\">]><r>&x;</r>", false},
      {"entity file", "<!DOCTYPE r [<!ENTITY x \"y\">]><r>&x;</r>", true},
      {"bad utf-8", "<a>x\xC3(yyyy</a>", false},
      {"bom text", "\xEF\xBB\xBF<a>b\xC3\xA9</a>", false},
      {"utf-16 file", std::string("\xFF\xFE<\0a\0>\0z\0<\0/\0a\0>\0", 18), true},
      {"plain", "<command><message>m</message></command>", false},
      {"malformed", "<a><b></a>", false},
  };
  // What each case gives: its root's value, or the error.
  auto outcome = [](const Case& c) {
    std::string error;
    XmlDocument* document =
        c.asBytes ? platform::parseXmlBytes(c.text, &error) : platform::parseXmlText(c.text, &error);
    // The error is part of the result, so text left over from an earlier document would make the
    // later comparison fail. A successful parse replaces this with the value and the declared
    // encoding.
    std::string value = "refused: " + error;
    if (document != nullptr) {
      value.clear();
      platform::nodeStringValue(platform::rootElement(document), &value);
      value += " declared " + platform::declaredEncoding(document);
    }
    platform::freeXmlDocument(document);
    return value;
  };
  std::vector<std::string> alone;
  for (const Case& c : cases) {
    // A thread of its own parses nothing before the case.
    std::string result;
    // Joining in the same statement makes result complete before it is read and keeps the captured
    // references valid while the thread runs.
    std::thread([&] { result = outcome(c); }).join();
    alone.push_back(result);
  }
  // Pins some results to known values; without this, baseline and repeat could be wrong in the
  // same way and still agree. The UTF-16 case reports no declared encoding, since a byte order
  // mark is not a declaration.
  EXPECT_EQ(alone[0], "caf\xC3\xA9 declared ISO-8859-1");
  EXPECT_EQ(alone[1], "\xC3\xA9 declared ISO-8859-1");
  EXPECT_EQ(alone[5], "b\xC3\xA9 declared ");
  EXPECT_EQ(alone[6], "z declared ");
  EXPECT_EQ(alone[2].rfind("refused: ", 0), 0u);
  EXPECT_EQ(alone[4].rfind("refused: ", 0), 0u);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      // The middle round runs backwards, so cases meet a different predecessor: case 3 follows
      // case 2 in round 0 and case 4 in round 1. They all run on this one thread, which carries
      // its parser state along.
      const std::size_t i = round == 1 ? cases.size() - 1 - k : k;
      SCOPED_TRACE(std::string(cases[i].name) + " in round " + std::to_string(round));
      EXPECT_EQ(outcome(cases[i]), alone[i]);
    }
  }
}

// Compiled expressions are kept per thread up to a bound; past it, and after
// invalid ones, every expression still selects what it says.
TEST(XmlDocumentQueries, ManyDistinctExpressionsAllSelectWhatTheySay) {
  std::string text = "<r>";
  // The text of the i-th x is i, so a wrong expression being reused would return a visibly wrong
  // number.
  for (int i = 1; i <= 300; ++i) text += "<x>" + std::to_string(i) + "</x>";
  text += "</r>";
  std::string error;
  Document document(platform::parseXmlText(text, &error));
  ASSERT_NE(document.get(), nullptr) << error;
  // The second round asks for the same 300 expressions again, whether they were kept or dropped in
  // between.
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i <= 300; ++i) {
      std::vector<XmlNode*> nodes;
      ASSERT_TRUE(platform::queryNodes(document.get(), "/r/x[" + std::to_string(i) + "]", &nodes,
                                       &error));
      ASSERT_EQ(nodes.size(), 1u);
      std::string value;
      ASSERT_TRUE(platform::nodeStringValue(nodes.front(), &value));
      EXPECT_EQ(value, std::to_string(i));
      // A broken expression after each good one must fail and must not disturb the next query.
      EXPECT_FALSE(platform::queryNodes(document.get(), "//x[", &nodes, &error));
    }
  }
}

TEST(XmlDocumentSerialising, PrettyPrintsWithTwoSpacesAndTheUtf8Declaration) {
  std::string error;
  Document document(
      platform::parseXmlText("<result><a><b>x &amp; &lt;y&gt;</b><c/></a></result>", &error));
  ASSERT_NE(document.get(), nullptr);
  // An element that holds only text stays on one line, since indentation inside it would change
  // its value.
  EXPECT_EQ(serialized(document.get()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<result>\n"
            "  <a>\n"
            "    <b>x &amp; &lt;y&gt;</b>\n"
            "    <c/>\n"
            "  </a>\n"
            "</result>\n");
  // An unknown encoding makes serialising fail without touching the output string.
  std::string untouched = "kept";
  EXPECT_FALSE(platform::serializeDocument(document.get(), "x-no-such-encoding", &untouched));
  EXPECT_EQ(untouched, "kept");
}

TEST(XmlDocumentQueries, SelectInDocumentOrderAndReportErrors) {
  std::string error;
  Document document(platform::parseXmlText(
      "<r><x><PayloadInfo><Streams>1</Streams></PayloadInfo></x>"
      "<PayloadInfo><Streams>2</Streams><Streams>3</Streams></PayloadInfo></r>",
      &error));
  ASSERT_NE(document.get(), nullptr);
  std::vector<XmlNode*> nodes;
  ASSERT_TRUE(platform::queryNodes(document.get(), "//PayloadInfo/Streams", &nodes, &error));
  std::vector<std::string> values;
  for (XmlNode* node : nodes) {
    std::string value;
    ASSERT_TRUE(platform::nodeStringValue(node, &value));
    values.push_back(value);
  }
  // The deeper match comes first because it starts earlier in the document; depth does not count.
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));

  // Finding nothing is a success with an empty result. The vector still holds three nodes from the
  // query above, so this also shows that results replace its contents and are not added to them.
  ASSERT_TRUE(platform::queryNodes(document.get(), "//nothing/here", &nodes, &error));
  EXPECT_TRUE(nodes.empty());

  StderrCapture capture;
  // Not all of these are syntax errors: count() is valid XPath but gives a number instead of
  // nodes, p is a prefix bound to nothing, and bogus() is no known function.
  for (const char* bad : {"///", "//a[", "count(//Streams)", "//p:a", "bogus()"}) {
    SCOPED_TRACE(bad);
    error.clear();
    EXPECT_FALSE(platform::queryNodes(document.get(), bad, &nodes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(nodes.empty());
  }
  EXPECT_EQ(capture.text(), "");

  // Namespace nodes die with the query's result: they come back as null.
  ASSERT_TRUE(platform::queryNodes(document.get(), "/r/namespace::*", &nodes, &error));
  // Every element has at least the built-in xml namespace in scope, so the result is not empty.
  // Callers must be ready for null entries in a successful result.
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes.front(), nullptr);
  std::string value = "untouched";
  EXPECT_FALSE(platform::nodeStringValue(nullptr, &value));
  EXPECT_EQ(value, "untouched");
}

TEST(XmlDocumentNodes, NewElementsKeepTheirTextAsTextAndRefuseBadNames) {
  XmlNode* element = platform::newElement("success", "a<b & \"c\"");
  ASSERT_NE(element, nullptr);
  // The text is taken literally and escaped on output. Quotes need no escaping outside an
  // attribute.
  EXPECT_EQ(markup(element), "<success>a&lt;b &amp; \"c\"</success>");
  // A node that was not appended to a tree still belongs to the caller, who has to release it.
  platform::releaseDetachedNode(element);
  XmlNode* empty = platform::newElement("mode", "");
  ASSERT_NE(empty, nullptr);
  // Empty text makes no text node at all, hence <mode/>.
  EXPECT_EQ(platform::firstChild(empty), nullptr);
  EXPECT_EQ(markup(empty), "<mode/>");
  platform::releaseDetachedNode(empty);
  for (const char* bad : {"", "1a", "a b", "a<b", "\xC3"}) {
    EXPECT_EQ(platform::newElement(bad, "x"), nullptr) << bad;
  }
  EXPECT_EQ(platform::newElement("a", "bad \xFF utf8"), nullptr);
  // The length of 10 keeps the zero byte in the string; without it the string would end at "nul"
  // and be accepted. XML has no way to represent that character.
  EXPECT_EQ(platform::newElement("a", std::string("nul\0inside", 10)), nullptr);
}

TEST(XmlDocumentNodes, AMovedSubtreeKeepsItsNamespacesAfterItsDocumentIsFreed) {
  std::string error;
  Document source(
      platform::parseXmlText("<s xmlns='urn:default' xmlns:p='urn:p' xml:lang='en'>"
                             "<p:item p:k='v' xml:lang='de'><inner>x</inner></p:item></s>",
                             &error));
  Document target(platform::parseXmlText("<t/>", &error));
  ASSERT_NE(source.get(), nullptr) << error;
  ASSERT_NE(target.get(), nullptr);
  XmlNode* item = platform::firstChild(platform::rootElement(source.get()));
  ASSERT_NE(item, nullptr);
  // Moves the item out of the source. The prefix p is declared on <s>, which stays behind, so the
  // declaration has to be carried over for the item to remain valid.
  ASSERT_TRUE(platform::appendChild(platform::rootElement(target.get()), item));
  source.reset();
  std::string out = serialized(target.get());
  // Reading the output again proves the declarations are complete: an undeclared prefix would be
  // refused, as <p:a/> is in the malformed cases.
  Document reread(platform::parseXmlText(out, &error));
  ASSERT_NE(reread.get(), nullptr) << error << "\n" << out;
  std::string value;
  // Matches by local name, because the query has no binding for the prefix p.
  ASSERT_TRUE(platform::nodeStringValue(first(reread.get(), "/t/*[local-name()='item']"), &value));
  EXPECT_EQ(value, "x");
  EXPECT_NE(out.find("xmlns:p=\"urn:p\""), std::string::npos) << out;
  EXPECT_NE(out.find("p:k=\"v\""), std::string::npos) << out;
  EXPECT_NE(out.find("xml:lang=\"de\""), std::string::npos) << out;
}

TEST(XmlDocumentNodes, ADetachedNodeOutlivesItsDocument) {
  std::string error;
  Document source(platform::parseXmlText(
      "<s xmlns:p='urn:p'><p:a xml:id='i1' xml:lang='en'>text</p:a><b/></s>", &error));
  ASSERT_NE(source.get(), nullptr) << error;
  XmlNode* a = platform::firstChild(platform::rootElement(source.get()));
  ASSERT_TRUE(platform::detachNode(a));
  EXPECT_EQ(markup(platform::rootElement(source.get())), "<s xmlns:p=\"urn:p\"><b/></s>");
  source.reset();
  // The detached element now declares p itself, while <s> above kept its own declaration. Reading
  // it after the reset shows that nothing in it points into the freed document.
  EXPECT_EQ(markup(a), "<p:a xmlns:p=\"urn:p\" xml:id=\"i1\" xml:lang=\"en\">text</p:a>");
  Document target(platform::parseXmlText("<t/>", &error));
  // Appending passes the node to the target document, so there is no release afterwards.
  ASSERT_TRUE(platform::appendChild(platform::rootElement(target.get()), a));
  EXPECT_NE(serialized(target.get()).find("<p:a xmlns:p=\"urn:p\""), std::string::npos);
}

TEST(XmlDocumentNodes, ADetachedAttributeOutlivesItsDocument) {
  std::string error;
  Document source(
      platform::parseXmlText("<s xmlns:p='urn:p'><a xml:id='i1' p:k='v' b='c'/></s>", &error));
  ASSERT_NE(source.get(), nullptr) << error;
  std::vector<XmlNode*> attributes;
  ASSERT_TRUE(platform::queryNodes(source.get(), "//a/@*", &attributes, &error));
  // xml:id, p:k and b. The declaration of p is on <s>, and XPath does not count namespace
  // declarations as attributes anyway.
  ASSERT_EQ(attributes.size(), 3u);
  // Detaching one attribute must leave the other pointers in the list usable.
  for (XmlNode* attribute : attributes) ASSERT_TRUE(platform::detachNode(attribute));
  EXPECT_EQ(markup(first(source.get(), "//a")), "<a/>");
  source.reset();
  std::string value;
  ASSERT_TRUE(platform::nodeStringValue(attributes[0], &value));
  EXPECT_EQ(value, "i1");
  // Attributes detached from their element are the caller's to release, just as elements are.
  for (XmlNode* attribute : attributes) platform::releaseDetachedNode(attribute);
}

// Markup written directly parses back to exactly the element newElement
// makes, and is refused where newElement refuses.
TEST(XmlDocumentNodes, ElementMarkupParsesBackToItsText) {
  // Two texts are there for the parser's own rules: "]]>" may not appear unescaped in content, and
  // a literal \r\n would be read back as \n, so the carriage return has to be written as a
  // character reference to survive.
  struct Case {
    const char* name;
    std::string text;
    bool made;
  } cases[] = {
      {"payloadid", "{7A1C2E54-0000}", true},
      {"v", "a & b < c > d ]]> e", true},
      {"v", "line\r\nnext\ttab", true},
      {"v", "caf\xC3\xA9", true},
      {"empty", "", true},
      {"v", "caf\xE9", false},
      {"1bad", "x", false},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    // The prefix shows that markup is added to the string and does not replace it. After a refusal
    // it must be all there is, with no half-written element behind it.
    std::string written = "kept";
    ASSERT_EQ(platform::appendElementMarkup(c.name, c.text, &written), c.made);
    XmlNode* element = platform::newElement(c.name, c.text);
    EXPECT_EQ(element != nullptr, c.made);
    if (!c.made) {
      EXPECT_EQ(written, "kept");
      continue;
    }
    std::string error;
    // Skips the four letters of "kept" to leave the element alone.
    Document parsed(platform::parseXmlText(written.substr(4), &error));
    ASSERT_NE(parsed.get(), nullptr) << error;
    std::string value;
    ASSERT_TRUE(platform::nodeStringValue(platform::rootElement(parsed.get()), &value));
    EXPECT_EQ(value, c.text);
    // Comparing markup with newElement's result ties the two ways of making an element together,
    // beyond the equal text checked above.
    EXPECT_EQ(markup(platform::rootElement(parsed.get())), markup(element));
    platform::releaseDetachedNode(element);
  }
}

TEST(XmlDocumentNodes, AppendRefusesWhatCannotBeAChildThere) {
  std::string error;
  Document document(platform::parseXmlText("<a b='1'><c>text</c></a>", &error));
  ASSERT_NE(document.get(), nullptr);
  XmlNode* a = platform::rootElement(document.get());
  XmlNode* c = platform::firstChild(a);
  XmlNode* text = platform::firstChild(c);
  // Attributes and the document itself come back from a query as XmlNode pointers too, so callers
  // can pass them where they do not belong.
  XmlNode* attribute = first(document.get(), "/a/@b");
  XmlNode* documentNode = first(document.get(), "/");
  ASSERT_NE(attribute, nullptr);
  ASSERT_NE(documentNode, nullptr);
  EXPECT_FALSE(platform::appendChild(c, a));             // its own ancestor
  EXPECT_FALSE(platform::appendChild(c, c));             // itself
  EXPECT_FALSE(platform::appendChild(text, c));          // a text node as parent
  EXPECT_FALSE(platform::appendChild(c, attribute));     // an attribute as child
  EXPECT_FALSE(platform::appendChild(c, documentNode));  // the document as child
  EXPECT_FALSE(platform::appendChild(nullptr, c));
  EXPECT_FALSE(platform::appendChild(a, nullptr));
  EXPECT_FALSE(platform::detachNode(documentNode));
  EXPECT_FALSE(platform::detachNode(nullptr));
  // A refused append must leave both nodes where they were; unlinking the child before checking
  // would show here as missing markup.
  EXPECT_EQ(markup(a), "<a b=\"1\"><c>text</c></a>");
}

// An element joins a tree the same way wherever it comes from: made just
// now, detached from a document that is gone, still in a document, or inside
// a detached subtree; and it leaves where it was.
TEST(XmlDocumentNodes, AnAppendedElementIsTheSameWhereverItCameFrom) {
  // Each make function returns x and leaves its holder, if there is still one, in source or in
  // detachedTop.
  struct Case {
    const char* name;
    // The element to append, with what holds it until then.
    std::function<XmlNode*(std::unique_ptr<Document>*, XmlNode** detachedTop)> make;
    const char* sourceAfter;  // the markup of what held it, "" for nothing
    const char* appended;     // the element as the target serialises it
  } cases[] = {
      {"made", [](std::unique_ptr<Document>*, XmlNode**) { return platform::newElement("x", "v"); },
       "", "<x>v</x>"},
      {"detached, document gone",
       [](std::unique_ptr<Document>* source, XmlNode**) {
         std::string error;
         source->reset(
             new Document(platform::parseXmlText("<s xmlns:p='urn:p'><p:x>v</p:x></s>", &error)));
         XmlNode* x = platform::firstChild(platform::rootElement((*source)->get()));
         EXPECT_TRUE(platform::detachNode(x));
         // Destroys the document while x is already detached, so x comes back without any holder.
         source->reset();
         return x;
       },
       "", "<p:x xmlns:p=\"urn:p\">v</p:x>"},
      {"in a document",
       [](std::unique_ptr<Document>* source, XmlNode**) {
         std::string error;
         source->reset(new Document(
             platform::parseXmlText("<s xmlns:p='urn:p'><p:x>v</p:x><y/></s>", &error)));
         return platform::firstChild(platform::rootElement((*source)->get()));
       },
       "<s xmlns:p=\"urn:p\"><y/></s>", "<p:x xmlns:p=\"urn:p\">v</p:x>"},
      {"inside a detached subtree",
       [](std::unique_ptr<Document>*, XmlNode** detachedTop) {
         *detachedTop = platform::newElement("top", "");
         XmlNode* x = platform::newElement("x", "v");
         EXPECT_TRUE(platform::appendChild(*detachedTop, x));
         // The new y belongs to the detached top from here on and goes when top is released.
         EXPECT_TRUE(platform::appendChild(*detachedTop, platform::newElement("y", "")));
         return x;
       },
       "<top><y/></top>", "<x>v</x>"},
  };
  for (const Case& c : cases) {
    std::string error;
    Document target(platform::parseXmlText("<t><a/></t>", &error));
    std::unique_ptr<Document> source;
    XmlNode* detachedTop = nullptr;
    XmlNode* x = c.make(&source, &detachedTop);
    ASSERT_NE(x, nullptr) << c.name;
    ASSERT_TRUE(platform::appendChild(platform::rootElement(target.get()), x)) << c.name;
    // Falls back from the source's root to the detached top, which is null when nothing holds x
    // any more.
    XmlNode* holder = source ? platform::rootElement(source->get()) : detachedTop;
    EXPECT_EQ(holder != nullptr ? markup(holder) : "", c.sourceAfter) << c.name;
    // Both holders are freed before the target is serialised, so x must not depend on either.
    // Where no detached subtree was made, the release gets null.
    if (source) source.reset();
    platform::releaseDetachedNode(detachedTop);
    const std::string out = serialized(target.get());
    // The exact indentation shows that x was placed after <a/> as an ordinary sibling.
    EXPECT_NE(out.find(std::string("<t>\n  <a/>\n  ") + c.appended + "\n</t>"), std::string::npos)
        << c.name << "\n" << out;
    std::string value;
    ASSERT_TRUE(platform::nodeStringValue(platform::rootElement(target.get()), &value));
    // <a/> is empty, so the root's value consists of x's text alone.
    EXPECT_EQ(value, "v") << c.name;
  }
}

TEST(XmlDocumentNodes, AMovedTextNodeIsNotMergedAway) {
  std::string error;
  Document document(platform::parseXmlText("<a><b>x</b><c>y</c></a>", &error));
  ASSERT_NE(document.get(), nullptr);
  XmlNode* b = first(document.get(), "/a/b");
  XmlNode* y = first(document.get(), "/a/c/text()");
  // Puts y directly after the text "x". Joining the two into one node would leave the caller's
  // pointer to y dangling.
  ASSERT_TRUE(platform::appendChild(b, y));
  // y must still be a node of its own that the caller can use.
  std::string value;
  ASSERT_TRUE(platform::nodeStringValue(y, &value));
  EXPECT_EQ(value, "y");
  // The markup runs together as "xy" although two text nodes lie behind it, and <c> is left empty.
  EXPECT_EQ(markup(platform::rootElement(document.get())), "<a><b>xy</b><c/></a>");
  ASSERT_TRUE(platform::nodeStringValue(b, &value));
  EXPECT_EQ(value, "xy");
}

}  // namespace
