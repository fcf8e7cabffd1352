/*
 * Exercises XMLParser through its public calls and checks three things: the return value, what
 * happens to the out parameters, and the exact lines written to the log. The fixture points the
 * shared logger at full verbosity and remembers how far the log has been read, so newLines() hands
 * back what was logged since it was last called. Reading consumes, so the order of operations and
 * newLines() calls matters in a test. The tests go from unloaded and failed states through
 * queries, building and serialising to node lifetime, where autorelease pools decide when made or
 * detached nodes are freed.
 */
#include "frame/xml_parser.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame/logger.h"
#include "platform/autorelease_pool.h"
#include "support/test_env.h"

namespace {

using Lines = std::vector<std::string>;

// Every level on and every line written at once, so that a test can read
// exactly the lines an operation wrote.
class XMLParserTest : public ::testing::Test {
 protected:
  // The offset is taken last, after the logger is set up, so that lines written by the set-up
  // itself are not counted as a test's output.
  void SetUp() override {
    naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.buffer", "");
    Logger::getInstance()->setVerbosity(6, nullptr);
    seen_ = naxtest::readFile(naxtest::logFilePath()).size();
  }
  void TearDown() override { Logger::freeInstance(); }

  // The lines logged since the last call, without their time stamps:
  // "[DEBUG] XMLParser - ...".
  Lines newLines() {
    // The whole file is read again on each call and only the part past seen_ is kept. The clamp
    // matters if the log has become shorter: substr throws when its start lies beyond the end,
    // while a start equal to the size gives an empty string.
    std::string log = naxtest::readFile(naxtest::logFilePath());
    std::string fresh = log.substr(std::min(seen_, log.size()));
    seen_ = log.size();
    Lines lines;
    std::string::size_type start = 0;
    // A last line without a newline is still returned: end becomes the size, and start then moves
    // one past it and ends the loop.
    while (start < fresh.size()) {
      std::string::size_type end = fresh.find('\n', start);
      if (end == std::string::npos) end = fresh.size();
      std::string line = fresh.substr(start, end - start);
      std::string::size_type tab = line.find('\t');
      // Only the text up to the first tab is dropped, so "stamp\t[DEBUG] x" becomes "[DEBUG] x".
      // Later tabs belong to the message, and a line with no tab is kept whole.
      lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
      start = end + 1;
    }
    return lines;
  }

  // These three build a full expected line, level and class prefix included, so that comparisons
  // can be exact.
  static std::string debug(const std::string& text) { return "[DEBUG] XMLParser - " + text; }
  static std::string fatal(const std::string& text) { return "[FATAL] XMLParser - " + text; }
  static std::string error(const std::string& text) { return "[ERROR] XMLParser - " + text; }

  std::string sandboxPath(const std::string& name) { return naxtest::sandboxDir() + "/" + name; }

  // Byte offset into the log file up to which newLines() has already reported.
  std::size_t seen_ = 0;
};

// Spelled out in full because the fixture's debug() is a protected member and cannot be called at
// namespace scope.
const char kNotInitialized[] = "[DEBUG] XMLParser - XML Not initialized";

TEST_F(XMLParserTest, EveryOperationOnAnUnloadedParserFailsWithItsLines) {
  XMLParser parser;
  // isInitialized() asks silently, while isNotInitialized() logs a line when it answers true.
  // Operations that show this line followed by their own are therefore expected to log twice.
  EXPECT_FALSE(parser.isInitialized());
  EXPECT_TRUE(newLines().empty());
  EXPECT_TRUE(parser.isNotInitialized());
  EXPECT_EQ(newLines(), (Lines{kNotInitialized}));

  EXPECT_FALSE(parser.nodeExistsXQuery("//a/b"));
  EXPECT_EQ(newLines(),
            (Lines{kNotInitialized, debug("Error in nodeExistsXQuery for query - //a/b")}));

  // A recognisable starting value shows that a failed call leaves the out parameter alone. The
  // same device is used for lists, counts and markup throughout.
  std::string value = "untouched";
  EXPECT_FALSE(parser.stringValueForXQuery("//a/b", &value));
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(newLines(),
            (Lines{kNotInitialized, debug("Error in stringValueForXQuery for query - //a/b")}));

  EXPECT_EQ(parser.getNodeForXQuery("//a/b"), nullptr);
  EXPECT_EQ(newLines(),
            (Lines{kNotInitialized, debug("Error in getNodeForXQuery for query - //a/b")}));

  std::vector<std::string> values{"kept"};
  int count = 7;
  EXPECT_FALSE(parser.stringValueListForXQuery("//a/b", &values, &count));
  EXPECT_EQ(values, (std::vector<std::string>{"kept"}));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(newLines(),
            (Lines{kNotInitialized, debug("Error in stringValueListForXQuery - //a/b")}));

  // getRootNode and getXMLString log their own line only, without the "not initialized" line in
  // front of it.
  XMLElement* root = nullptr;
  EXPECT_FALSE(parser.getRootNode(&root));
  EXPECT_EQ(newLines(), (Lines{debug("Error in getRootNode")}));

  std::string xml = "untouched";
  EXPECT_FALSE(parser.getXMLString(&xml));
  EXPECT_EQ(xml, "untouched");
  EXPECT_EQ(newLines(), (Lines{debug("Error in getXMLString")}));

  // Writing from an unloaded parser reports failure by its return value alone: no log line, and no
  // file is created.
  EXPECT_FALSE(parser.writeXMLToFile(sandboxPath("never.xml")));
  EXPECT_FALSE(naxtest::pathExists(sandboxPath("never.xml")));
  EXPECT_TRUE(newLines().empty());

  // A second, loaded parser supplies a valid node, so the failures that follow come from the state
  // of the parser being called and not from its argument.
  XMLParser other;
  ASSERT_TRUE(other.initWithXMLString("<a>text</a>"));
  ASSERT_TRUE(other.getRootNode(&root));
  EXPECT_FALSE(parser.getNodeXMLString(root, &xml));
  EXPECT_EQ(newLines(), (Lines{kNotInitialized, debug("Error in getNodeXMLString")}));
  EXPECT_FALSE(parser.getNodeFirstChildString(root, &xml));
  EXPECT_EQ(newLines(), (Lines{kNotInitialized, debug("Error in getNodeFirstChildString")}));
  EXPECT_EQ(xml, "untouched");
}

TEST_F(XMLParserTest, ASecondLoadIsRefusedAndTheFirstDocumentStays) {
  std::string path = sandboxPath("second.xml");
  // The file is readable and well formed, so the refusal of the path load below can only come from
  // the parser being loaded already.
  naxtest::writeFile(path, "<b>from file</b>");
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<a>first</a>"));
  EXPECT_TRUE(parser.isInitialized());
  EXPECT_FALSE(parser.isNotInitialized());
  // Discards whatever has been logged so far, so that the next comparison sees the refusal alone.
  newLines();
  const std::string refusal =
      fatal("Error Description : XML is already initialized, tring to initilize again.");
  EXPECT_FALSE(parser.initWithXMLString("<b>second</b>"));
  EXPECT_EQ(newLines(), (Lines{refusal}));
  EXPECT_FALSE(parser.initWithXMLPath(path));
  EXPECT_EQ(newLines(), (Lines{refusal}));
  std::string value;
  EXPECT_TRUE(parser.stringValueForXQuery("/a", &value));
  EXPECT_EQ(value, "first");
}

TEST_F(XMLParserTest, LoadsFromAFileAndRefusesUnreadableOrMalformedOnes) {
  std::string good = sandboxPath("good.xml");
  naxtest::writeFile(
      good, "<?xml version=\"1.0\"?>\n<PayloadInfo>\n  <Streams>s</Streams>\n</PayloadInfo>\n");
  // The successful load has a parser of its own, since a loaded one would refuse the later loads
  // for a different reason. The other parser is shared by the failing loads, which must each leave
  // it unloaded.
  XMLParser loaded;
  ASSERT_TRUE(loaded.initWithXMLPath(good));
  EXPECT_TRUE(newLines().empty());
  std::string value;
  EXPECT_TRUE(loaded.stringValueForXQuery("//PayloadInfo/Streams", &value));
  EXPECT_EQ(value, "s");

  std::string missing = sandboxPath("missing.xml");
  XMLParser parser;
  EXPECT_FALSE(parser.initWithXMLPath(missing));
  Lines lines = newLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            fatal("ERROR invalid xml file path. Could not read data from path " + missing));
  // rfind with a start of 0 can match only at index 0, which makes it a prefix test. The rest of
  // the line is the system's own wording, so only a fragment of it is checked.
  EXPECT_EQ(lines[1].rfind(fatal("Error Description "), 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("No such file"), std::string::npos) << lines[1];

  // A folder exists but cannot be read as a file, and it is reported with the same first line as a
  // missing path.
  EXPECT_FALSE(parser.initWithXMLPath(naxtest::sandboxDir()));
  lines = newLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], fatal("ERROR invalid xml file path. Could not read data from path " +
                            naxtest::sandboxDir()));

  std::string broken = sandboxPath("broken.xml");
  naxtest::writeFile(broken, "<PayloadInfo>\n<Streams>s</Stream>\n</PayloadInfo>\n");
  EXPECT_FALSE(parser.initWithXMLPath(broken));
  lines = newLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], fatal("Error in initWithXMLPath " + broken));
  EXPECT_EQ(lines[1].rfind(fatal("Error Description line 2: "), 0), 0u) << lines[1];
  // Refused, not repaired: the parser is still unloaded and takes another load.
  EXPECT_FALSE(parser.isInitialized());
  EXPECT_TRUE(parser.initWithXMLString("<ok/>"));
}

TEST_F(XMLParserTest, StringLoadsRefuseEmptyAndMalformedText) {
  // The inputs are empty text, an unclosed element, a mismatched end tag, text without markup, and
  // two root elements. Each takes a fresh parser and must give exactly one debug line.
  for (const char* text : {"", "<a>", "<a></b>", "not xml", "<a/><b/>"}) {
    SCOPED_TRACE(text);
    XMLParser parser;
    EXPECT_FALSE(parser.initWithXMLString(text));
    EXPECT_FALSE(parser.isInitialized());
    Lines lines = newLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = debug("Error in initWithXMLString, error description - ");
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    // The line must be longer than its prefix, so an empty error description would fail here.
    EXPECT_GT(lines[0].size(), prefix.size());
  }
}

TEST_F(XMLParserTest, HostileDocumentsTakeTheErrorPathInBoundedMemory) {
  std::string secret = sandboxPath("secret.txt");
  naxtest::writeFile(secret, "TOP-SECRET-CONTENT");
  // Builds nested entities: a is 10 characters, and each of the ten names b to k refers ten times
  // to the one before. Expanding b gives 100 characters and k would give 10 to the power 11, from
  // a very short source.
  std::string laughs = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
  char previous = 'a';
  for (char name = 'b'; name <= 'k'; ++name) {
    laughs += std::string("<!ENTITY ") + name + " \"";
    for (int i = 0; i < 10; ++i) laughs += std::string("&") + previous + ";";
    laughs += "\">";
    previous = name;
  }
  laughs += "]><l>&k;</l>";
  // An external entity that names the file written above. Its marker text makes it possible to
  // tell afterwards whether any of that file reached the log.
  std::string xxe = "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>";
  std::string laughsFile = sandboxPath("laughs.xml");
  std::string xxeFile = sandboxPath("xxe.xml");
  naxtest::writeFile(laughsFile, laughs);
  naxtest::writeFile(xxeFile, xxe);

  // ru_maxrss is the peak of the process and does not fall when memory is freed, so even a short
  // spike between the two readings is counted.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (const std::string& text : {laughs, xxe}) {
    XMLParser parser;
    EXPECT_FALSE(parser.initWithXMLString(text));
    Lines lines = newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("entity"), std::string::npos) << lines[0];
  }
  // The same two documents come in through the file loader, which logs the path first and the
  // reason second, where the string loader puts all of it on one line.
  for (const std::string& path : {laughsFile, xxeFile}) {
    XMLParser parser;
    EXPECT_FALSE(parser.initWithXMLPath(path));
    Lines lines = newLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], fatal("Error in initWithXMLPath " + path));
    EXPECT_NE(lines[1].find("entity"), std::string::npos) << lines[1];
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Linux reports ru_maxrss in kilobytes, which makes this limit 64 MiB of growth.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024);
  EXPECT_EQ(naxtest::readFile(naxtest::logFilePath()).find("TOP-SECRET"), std::string::npos);
}

TEST_F(XMLParserTest, QueriesThatMatchNothing) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<naxargs><payloadid>p</payloadid></naxargs>"));
  newLines();
  // For the calls that need a single node, no match is a failure: they return false or null and
  // log one line.
  EXPECT_FALSE(parser.nodeExistsXQuery("//naxargs/mode"));
  EXPECT_EQ(newLines(),
            (Lines{debug("Node count < 0 in nodeExistsXQuery for query - //naxargs/mode")}));
  std::string value = "untouched";
  EXPECT_FALSE(parser.stringValueForXQuery("//naxargs/mode", &value));
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(newLines(),
            (Lines{debug("Node count < 0 in stringValueForXQuery for query - //naxargs/mode")}));
  EXPECT_EQ(parser.getNodeForXQuery("//naxargs/mode"), nullptr);
  EXPECT_EQ(newLines(),
            (Lines{debug("Node count < 0 in getNodeForXQuery for query - //naxargs/mode")}));
  // The list query treats no match as success: it appends nothing, sets the count to 0 and logs
  // nothing. Callers have to look at the count to tell an empty result from a filled one.
  std::vector<std::string> values{"a"};
  int count = 9;
  EXPECT_TRUE(parser.stringValueListForXQuery("//naxargs/mode", &values, &count));
  EXPECT_EQ(values, (std::vector<std::string>{"a"}));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(newLines().empty());
  EXPECT_TRUE(parser.nodeExistsXQuery("//naxargs/payloadid"));
  EXPECT_TRUE(newLines().empty());
}

TEST_F(XMLParserTest, StringValuesFollowTheXPathDataModel) {
  XMLParser parser;
  // The value of an element joins all the text below it. For payload that is "A" from id, then "B"
  // and the CDATA text "<C>" from name, giving "AB<C>". The indentation between the elements does
  // not show up, and &amp; is resolved to a plain ampersand.
  ASSERT_TRUE(parser.initWithXMLString(
      "<naxargs>\n  <mode/>\n  <payload>\n    <id>A</id>\n    <name>B<![CDATA[<C>]]></name>\n"
      "  </payload>\n  <v a='attr'>x &amp; y</v>\n</naxargs>"));
  struct Case {
    const char* query;
    const char* value;
  } cases[] = {
      {"//naxargs/mode", ""},     {"//naxargs/payload", "AB<C>"}, {"//naxargs/v", "x & y"},
      {"//naxargs/v/@a", "attr"}, {"//naxargs/payload/id", "A"},
  };
  for (const Case& c : cases) {
    // An empty element is a match with an empty value, so the call must succeed and overwrite
    // "before" with "".
    std::string value = "before";
    EXPECT_TRUE(parser.stringValueForXQuery(c.query, &value)) << c.query;
    EXPECT_EQ(value, c.value) << c.query;
  }
}

TEST_F(XMLParserTest, StringValueListsAppendInDocumentOrder) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(
      "<r><naxargs><deployArgs><arg>1</arg><arg>2</arg></deployArgs></naxargs>"
      "<deep><naxargs><deployArgs><arg>3</arg></deployArgs></naxargs></deep></r>"));
  // The list is appended to, not replaced, while the count covers this call alone: two values plus
  // three matches make five entries, and count is 3.
  std::vector<std::string> values{"x", "y"};
  int count = -1;
  EXPECT_TRUE(parser.stringValueListForXQuery("//naxargs/deployArgs/arg", &values, &count));
  EXPECT_EQ(values, (std::vector<std::string>{"x", "y", "1", "2", "3"}));
  EXPECT_EQ(count, 3);
  // The count pointer may be null. This call appends the same three values again, taking the list
  // from 5 to 8. A null list, by contrast, is refused.
  EXPECT_TRUE(parser.stringValueListForXQuery("//naxargs/deployArgs/arg", &values, nullptr));
  EXPECT_EQ(values.size(), 8u);
  EXPECT_FALSE(parser.stringValueListForXQuery("//naxargs/deployArgs/arg", nullptr, &count));
}

TEST_F(XMLParserTest, ListQueryErrorsAndValuelessResultsAreLoggedAtError) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r><a>1</a></r>"));
  newLines();
  std::vector<std::string> values;
  int count = 5;
  // The bracket is left open, so the expression itself is invalid. That returns false and keeps
  // the old count, unlike a valid query that matches nothing.
  EXPECT_FALSE(parser.stringValueListForXQuery("//a[", &values, &count));
  EXPECT_EQ(count, 5);
  Lines lines = newLines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix =
      error("Node count < 0 in getNodeForXQuery for query - //a[. or got error ");
  EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), prefix.size());

  // The xml namespace node of every element has no node of its own here.
  EXPECT_TRUE(parser.stringValueListForXQuery("/r/namespace::* | /r/a", &values, &count));
  // The query selects two nodes, but the namespace node at position 0 is logged and skipped. The
  // count gives the values stored, not the nodes matched, so it is 1.
  EXPECT_EQ(values, (std::vector<std::string>{"1"}));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(newLines(),
            (Lines{error("stringValueListForXQuery - /r/namespace::* | /r/a - NULL at 0")}));
}

TEST_F(XMLParserTest, PathsMatchAtAnyDepthFirstInDocumentOrder) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(
      "<root><x><y><PayloadInfo><Streams>deep</Streams></PayloadInfo></y></x>"
      "<PayloadInfo><Streams>shallow</Streams></PayloadInfo></root>"));
  // The match nested deeper wins because its start tag comes earlier in the text; depth plays no
  // part. getNodeForXQuery must pick the same node.
  std::string value;
  EXPECT_TRUE(parser.stringValueForXQuery("//PayloadInfo/Streams", &value));
  EXPECT_EQ(value, "deep");
  XMLNode* node = parser.getNodeForXQuery("//PayloadInfo/Streams");
  ASSERT_NE(node, nullptr);
  std::string text;
  EXPECT_TRUE(parser.getNodeXMLString(node, &text));
  EXPECT_EQ(text, "deep");
}

TEST_F(XMLParserTest, ValuesAreEscapedAndReadBackUnchanged) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<result></result>"));
  XMLElement* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(&root));
  // The value is passed in raw and escaped when serialised. The bytes \xC3\xA9 are one UTF-8
  // character and must pass through unchanged, and double quotes need no escaping inside element
  // text.
  const std::string value = "a < b && c > \"d\" \xC3\xA9";
  ASSERT_TRUE(parser.addChildToNode("success", value, root));
  std::string xml;
  ASSERT_TRUE(parser.getXMLString(&xml));
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n"
            "  <success>a &lt; b &amp;&amp; c &gt; \"d\" \xC3\xA9</success>\n</result>\n");
  XMLParser reread;
  ASSERT_TRUE(reread.initWithXMLString(xml));
  std::string back;
  ASSERT_TRUE(reread.stringValueForXQuery("//result/success", &back));
  EXPECT_EQ(back, value);
}

TEST_F(XMLParserTest, ChildrenAppearInTheOrderAppended) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<result></result>"));
  XMLElement* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(&root));
  {
    // The pool closes before the document is serialised, so the output also shows that attached
    // elements survive the end of the pool.
    platform::AutoreleaseScope pool;
    XMLElement* made = nullptr;
    ASSERT_TRUE(parser.addChildToNode("first", "1", root));
    // An empty value gives an element without text, which leaves "third" as its only child.
    ASSERT_TRUE(parser.createNodeWithNameAndValue("second", "", &made));
    ASSERT_TRUE(parser.addChildToNode(made, root));
    // Here made is already part of the document. The new child still appears in the output because
    // attaching moves the element itself and does not copy it.
    ASSERT_TRUE(parser.addChildToNode("third", "3", made));
  }
  std::string xml;
  ASSERT_TRUE(parser.getXMLString(&xml));
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n  <first>1</first>\n"
            "  <second>\n    <third>3</third>\n  </second>\n</result>\n");
}

TEST_F(XMLParserTest, BuildingFailures) {
  XMLParser parser;
  newLines();
  XMLElement* element = nullptr;
  // A name with spaces is not a valid XML name. The refusal is about the name and not the parser's
  // state, since this same unloaded parser makes "parent" further down.
  EXPECT_FALSE(parser.createNodeWithNameAndValue("not a name", "v", &element));
  EXPECT_EQ(element, nullptr);
  EXPECT_EQ(newLines(),
            (Lines{debug("Error in createNodeWithNameAndValue, XML Not initialized.")}));
  EXPECT_FALSE(parser.addChildToNode("a", "v", nullptr));
  EXPECT_EQ(newLines(), (Lines{debug("Error in createNodeWithNameAndValue, node is null!")}));

  // The parent is never attached to a document, so it is left to this scope to free it.
  platform::AutoreleaseScope pool;
  XMLElement* parent = nullptr;
  ASSERT_TRUE(parser.createNodeWithNameAndValue("parent", "", &parent));
  // Two lines are expected because adding by name and value first makes the element through
  // createNodeWithNameAndValue, and both steps report the failure.
  EXPECT_FALSE(parser.addChildToNode("", "v", parent));
  EXPECT_EQ(newLines(), (Lines{debug("Error in createNodeWithNameAndValue, XML Not initialized."),
                               debug("createNodeWithNameAndValue fails inside addChildToNode!")}));
  EXPECT_FALSE(parser.addChildToNode(nullptr, parent));
  EXPECT_EQ(newLines(), (Lines{debug("Error in addChildToNode, newNode or node is null!")}));
  EXPECT_FALSE(parser.addChildToNode(parent, nullptr));
  EXPECT_EQ(newLines(), (Lines{debug("Error in addChildToNode, newNode or node is null!")}));
  // A node cannot go below itself.
  EXPECT_FALSE(parser.addChildToNode(parent, parent));
  EXPECT_EQ(newLines(),
            (Lines{debug("Error in addChildToNode, node cannot be added to this parent!")}));
}

TEST_F(XMLParserTest, AnUnloadedParserStillBuildsElements) {
  platform::AutoreleaseScope pool;
  XMLParser parser;
  XMLElement* element = nullptr;
  ASSERT_TRUE(parser.createNodeWithNameAndValue("mode", "Install", &element));
  ASSERT_NE(element, nullptr);
  // Making an element needs no document, but reading one back needs a loaded parser. Any loaded
  // one will do, even though the element is not in its document.
  XMLParser other;
  ASSERT_TRUE(other.initWithXMLString("<result/>"));
  std::string text;
  EXPECT_TRUE(other.getNodeXMLString(element, &text));
  EXPECT_EQ(text, "Install");
}

TEST_F(XMLParserTest, DeleteNodeDetachesOnlyThatNode) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(
      "<PayloadInfo><EULAFiles>first</EULAFiles><EULAFiles>second</EULAFiles></PayloadInfo>"));
  newLines();
  // Deleting null returns true, and only the log line shows that there was nothing to delete.
  EXPECT_TRUE(parser.deleteNode(nullptr));
  EXPECT_EQ(newLines(), (Lines{debug("Error in deleteNode, node is null!")}));
  {
    // The open pool keeps the detached node alive until the block ends. Without one the pointer
    // would be invalid as soon as deleteNode returned.
    platform::AutoreleaseScope pool;
    // Two siblings match, and the first is returned. The checks after the block make sure that its
    // twin stays.
    XMLNode* node = parser.getNodeForXQuery("//PayloadInfo/EULAFiles");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(parser.deleteNode(node));
    EXPECT_TRUE(newLines().empty());
    // Still readable until the pool goes.
    std::string text;
    EXPECT_TRUE(parser.getNodeXMLString(node, &text));
    EXPECT_EQ(text, "first");
  }
  std::string xml;
  ASSERT_TRUE(parser.getXMLString(&xml));
  EXPECT_EQ(xml.find("first"), std::string::npos);
  EXPECT_NE(xml.find("<EULAFiles>second</EULAFiles>"), std::string::npos);
  // Deleting the document node changes nothing.
  EXPECT_TRUE(parser.deleteNode(parser.getNodeForXQuery("/")));
  std::string again;
  ASSERT_TRUE(parser.getXMLString(&again));
  EXPECT_EQ(again, xml);
}

TEST_F(XMLParserTest, MovingAnotherDocumentsRootTakesItAway) {
  XMLParser target;
  XMLParser source;
  ASSERT_TRUE(target.initWithXMLString("<command><xmlData/></command>"));
  ASSERT_TRUE(source.initWithXMLString("<naxargs><payloadid>p1</payloadid></naxargs>"));
  XMLElement* sourceRoot = nullptr;
  ASSERT_TRUE(source.getRootNode(&sourceRoot));
  XMLNode* xmlData = target.getNodeForXQuery("//command/xmlData");
  ASSERT_NE(xmlData, nullptr);
  // The element is moved, not copied, even between documents. The source parser is then left
  // without a root, so its queries match nothing and getRootNode fails.
  ASSERT_TRUE(target.addChildToNode(sourceRoot, xmlData));
  std::string value;
  EXPECT_TRUE(target.stringValueForXQuery("//xmlData/naxargs/payloadid", &value));
  EXPECT_EQ(value, "p1");
  EXPECT_FALSE(source.nodeExistsXQuery("//naxargs/payloadid"));
  XMLElement* none = nullptr;
  EXPECT_FALSE(source.getRootNode(&none));
  std::string markup;
  EXPECT_TRUE(target.getNodeFirstChildString(xmlData, &markup));
  // The markup of the first child includes that child's own tags.
  EXPECT_EQ(markup, "<naxargs><payloadid>p1</payloadid></naxargs>");
}

TEST_F(XMLParserTest, NodeTextIsTheFirstChildsMarkup) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(
      "<command>\n  <xmlData>\n    <naxargs>\n      <a>1 &lt; 2</a>\n    </naxargs>\n  </xmlData>\n"
      "  <empty/>\n  <text>x &amp; y</text>\n</command>"));
  newLines();
  std::string text;
  XMLNode* xmlData = parser.getNodeForXQuery("//command/xmlData");
  // The first child of xmlData is the naxargs element and not the line break before it, because
  // blank text between elements is not kept on loading.
  EXPECT_TRUE(parser.getNodeFirstChildString(xmlData, &text));
  EXPECT_EQ(text, "<naxargs><a>1 &lt; 2</a></naxargs>");
  EXPECT_TRUE(parser.getNodeXMLString(xmlData, &text));
  EXPECT_EQ(text, "<naxargs><a>1 &lt; 2</a></naxargs>");
  EXPECT_TRUE(parser.getNodeXMLString(parser.getNodeForXQuery("//command/text"), &text));
  // This is markup, so the ampersand stays escaped, whereas stringValueForXQuery gives "x & y" for
  // the same content.
  EXPECT_EQ(text, "x &amp; y");
  newLines();

  text = "untouched";
  // An element with no children fails in both calls, with a line that differs from the one for a
  // null node, so the log tells the two cases apart.
  XMLNode* empty = parser.getNodeForXQuery("//command/empty");
  EXPECT_FALSE(parser.getNodeXMLString(empty, &text));
  EXPECT_EQ(newLines(), (Lines{debug("Error in getNodeXMLString, current node is null")}));
  EXPECT_FALSE(parser.getNodeFirstChildString(empty, &text));
  EXPECT_EQ(newLines(), (Lines{debug("Error in getNodeFirstChildString, curNode is null!")}));
  EXPECT_FALSE(parser.getNodeXMLString(nullptr, &text));
  EXPECT_EQ(newLines(), (Lines{debug("Error in getNodeXMLString, node is null")}));
  EXPECT_FALSE(parser.getNodeFirstChildString(nullptr, &text));
  EXPECT_EQ(newLines(), (Lines{debug("Error in getNodeFirstChildString, node is null!")}));
  EXPECT_EQ(text, "untouched");
}

// --- Serialising and writing -------------------------------------------------

TEST_F(XMLParserTest, FilesAreWrittenAsUtf8WhileTheDocumentKeepsItsEncoding) {
  struct Case {
    const char* declared;
    const char* content;      // bytes in the declared encoding
    const char* fileContent;  // what the UTF-8 file holds
    const char* stringDeclaration;
    const char* stringContent;
  } cases[] = {
      // ASCII content: getXMLString serialises in the declared encoding.
      {"ISO-8859-1", "plain", "plain", "ISO-8859-1", "plain"},
      {"utf-8", "caf\xC3\xA9", "caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
      // Latin-1 bytes would not be UTF-8 text: the string comes in UTF-8.
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9", "UTF-8", "caf\xC3\xA9"},
      // UTF-7 bytes are valid UTF-8 but spell the markup in a form of their
      // own ("+ADw-a+AD4-"): the string comes in UTF-8.
      {"UTF-7", "plain", "plain", "UTF-8", "plain"},
      // A character reference is read as the same character: the declared
      // encoding stays.
      {"US-ASCII", "caf&#xE9;", "caf\xC3\xA9", "US-ASCII", "caf&#233;"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    std::string source = sandboxPath("in" + std::to_string(n) + ".xml");
    std::string written = sandboxPath("out" + std::to_string(n) + ".xml");
    // Numbered names give each case its own input and output file.
    ++n;
    naxtest::writeFile(source, std::string("<?xml version=\"1.0\" encoding=\"") + c.declared +
                                   "\"?>\n<a>" + c.content + "</a>\n");
    XMLParser parser;
    ASSERT_TRUE(parser.initWithXMLPath(source));
    ASSERT_TRUE(parser.writeXMLToFile(written));
    // The file declares UTF-8 whatever the source declared, and its bytes are converted to match:
    // \xE9 in Latin-1 becomes \xC3\xA9.
    EXPECT_EQ(naxtest::readFile(written),
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>") + c.fileContent +
                  "</a>\n");
    std::string xml;
    ASSERT_TRUE(parser.getXMLString(&xml));
    // The string keeps the declared name as it was spelled, such as "utf-8", unless the case calls
    // for UTF-8. US-ASCII cannot hold the character E9, so it is written as a reference in
    // decimal, and hexadecimal E9 is 233.
    EXPECT_EQ(xml, std::string("<?xml version=\"1.0\" encoding=\"") + c.stringDeclaration +
                       "\"?>\n<a>" + c.stringContent + "</a>\n");
  }
}

TEST_F(XMLParserTest, WritingReplacesTheFileWholeOrFailsLeavingNothing) {
  std::string folder = sandboxPath("out");
  naxtest::makeDirs(folder);
  std::string path = folder + "/deploy.xml";
  // The old file is much longer than the new document, so any of it left behind after the write
  // would show up in the comparison.
  naxtest::writeFile(path, std::string(10000, 'x'));
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<deploy><a>1</a></deploy>"));
  EXPECT_FALSE(parser.writeXMLToFile(""));
  ASSERT_TRUE(parser.writeXMLToFile(path));
  EXPECT_EQ(naxtest::readFile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<deploy>\n  <a>1</a>\n</deploy>\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // A missing parent folder is not created; the write fails.
  EXPECT_FALSE(parser.writeXMLToFile(folder + "/missing/deploy.xml"));
  std::string blocked = folder + "/blocked";
  // The entry inside keeps the folder from being empty, so it cannot simply be replaced by a file.
  naxtest::makeDirs(blocked + "/inside");
  EXPECT_FALSE(parser.writeXMLToFile(blocked));  // a folder stands there
  std::vector<std::string> names;
  // Lists the whole folder to show that neither the successful write nor the failed ones left an
  // extra file behind. The iteration order is unspecified, hence the sort.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocked", "deploy.xml"}));
  EXPECT_TRUE(newLines().empty());
}

// --- Ownership of made and detached nodes (checked by ASan) ------------------

TEST_F(XMLParserTest, APoolFreesWhatWasNeverAttachedAndNothingElse) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<result><old>o</old></result>"));
  XMLElement* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(&root));
  // An explicit handle is used instead of a scope so that the pool can be released in the middle
  // of the test, with the document still in use afterwards.
  platform::AutoreleasePoolHandle pool = platform::poolCreate();
  XMLElement* orphan = nullptr;
  XMLElement* attached = nullptr;
  XMLElement* deletedTwice = nullptr;
  ASSERT_TRUE(parser.createNodeWithNameAndValue("orphan", "never attached", &orphan));
  ASSERT_TRUE(parser.createNodeWithNameAndValue("attached", "kept", &attached));
  // A child of an orphan goes with its parent and must be freed exactly once.
  ASSERT_TRUE(parser.addChildToNode("child", "of orphan", orphan));
  ASSERT_TRUE(parser.addChildToNode(attached, root));
  ASSERT_TRUE(parser.createNodeWithNameAndValue("deleted", "twice", &deletedTwice));
  // Deleting the same detached node twice succeeds both times, and the pool must still free it
  // only once.
  EXPECT_TRUE(parser.deleteNode(deletedTwice));
  EXPECT_TRUE(parser.deleteNode(deletedTwice));
  platform::poolRelease(pool);
  std::string xml;
  ASSERT_TRUE(parser.getXMLString(&xml));
  EXPECT_NE(xml.find("<attached>kept</attached>"), std::string::npos);
  EXPECT_EQ(xml.find("orphan"), std::string::npos);
}

TEST_F(XMLParserTest, NodesOutliveADocumentDestroyedBeforeThePool) {
  // Created before the parser and released after it, so the pool's nodes have to outlive the
  // document they came from.
  platform::AutoreleasePoolHandle pool = platform::poolCreate();
  XMLElement* orphan = nullptr;
  XMLNode* deleted = nullptr;
  {
    XMLParser parser;
    ASSERT_TRUE(parser.initWithXMLString(
        "<r xmlns:p='urn:p'><p:gone xml:lang='en' p:a='1'>g</p:gone><stay/></r>"));
    XMLElement* root = nullptr;
    ASSERT_TRUE(parser.getRootNode(&root));
    XMLElement* attached = nullptr;
    ASSERT_TRUE(parser.createNodeWithNameAndValue("attached", "a", &attached));
    ASSERT_TRUE(parser.addChildToNode(attached, root));
    ASSERT_TRUE(parser.createNodeWithNameAndValue("orphan", "o", &orphan));
    // Selects the first child element by position, so the query needs no namespace prefix. That
    // element uses the prefix p, declared on its parent r, and therefore depends on something
    // outside itself when it is detached.
    deleted = parser.getNodeForXQuery("/r/*[1]");
    ASSERT_NE(deleted, nullptr);
    EXPECT_TRUE(parser.deleteNode(deleted));
  }
  // The document is gone; the pool still holds the orphan and the deleted
  // node, which must not reach back into it.
  XMLParser reader;
  ASSERT_TRUE(reader.initWithXMLString("<x/>"));
  std::string text;
  EXPECT_TRUE(reader.getNodeXMLString(deleted, &text));
  EXPECT_EQ(text, "g");
  // Frees the orphan and the deleted node when their document no longer exists.
  platform::poolRelease(pool);
}

TEST_F(XMLParserTest, ADeletedNodeCanBeAttachedAgain) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r><a>moved</a><b/></r>"));
  // Declared after the parser, so it closes first. By then the node belongs to the document again,
  // and the pool must leave it alone.
  platform::AutoreleaseScope pool;
  XMLNode* a = parser.getNodeForXQuery("/r/a");
  XMLNode* b = parser.getNodeForXQuery("/r/b");
  ASSERT_TRUE(parser.deleteNode(a));
  ASSERT_TRUE(parser.addChildToNode(a, b));
  std::string value;
  EXPECT_TRUE(parser.stringValueForXQuery("/r/b/a", &value));
  EXPECT_EQ(value, "moved");
}

TEST_F(XMLParserTest, WithoutAPoolDeletedNodesGoAtOnceAndMadeOnesAtThreadEnd) {
  // The test means something only when no pool is open on this thread, so a pool left over from
  // elsewhere stops it here.
  ASSERT_EQ(platform::poolDepth(), 0);
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r><a/><b/></r>"));
  // The node is passed straight on and no pointer is kept, because without a pool it is gone once
  // the call returns.
  EXPECT_TRUE(parser.deleteNode(parser.getNodeForXQuery("/r/a")));
  std::string xml;
  ASSERT_TRUE(parser.getXMLString(&xml));
  EXPECT_EQ(xml.find("<a/>"), std::string::npos);
  // An element made without a pool lives until its thread ends. Using a separate thread brings
  // that moment inside the test, where a leak checker can see the result.
  std::thread other([] {
    XMLParser builder;
    XMLElement* element = nullptr;
    EXPECT_TRUE(
        builder.createNodeWithNameAndValue("unpooled", "freed when the thread ends", &element));
  });
  // The thread has to be joined before its object is destroyed, otherwise std::thread terminates
  // the process.
  other.join();
}

}  // namespace
