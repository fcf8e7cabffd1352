// Messages to the host: the serialised command document (child order,
// escaping, the body embedded as markup) and the sending through the stored
// callback.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frame/host_callback_holder.h"
#include "frame/message_object.h"

namespace {

// The callback receives only the text, with no context argument, so it records into globals. Equal
// indexes in the two vectors belong to the same call, and SendToHost clears both before each test.
std::vector<std::string> g_received;
std::vector<std::thread::id> g_threads;
void recordingCallback(const char* xml) {
  // Stored as a std::string, so the text is copied and stays valid after the callback returns.
  g_received.push_back(xml);
  g_threads.push_back(std::this_thread::get_id());
}

// Leaves isAsync and enableLog at their defaults, false and true. targetType is "applet" so that
// the change sendAsync makes to it can be seen.
MessageObject sample() {
  MessageObject msg;
  msg.targetType = "applet";
  msg.targetID = "UI";
  msg.targetVersion = "2";
  msg.sourceID = "NAX";
  msg.sourceVersion = "1";
  msg.message = "naxui_test";
  msg.xmlData = "<body><a>1</a></body>";
  msg.windowID = "w";
  return msg;
}

// The names of the root's children, in order.
std::vector<std::string> childNames(const std::string& document) {
  std::vector<std::string> names;
  std::size_t at = document.find("<command>");
  // Relies on the writer's two-space indent: a grandchild has four spaces before its "<" and does
  // not match. Without a <command>, the search starts at npos and the list stays empty.
  while ((at = document.find("\n  <", at)) != std::string::npos) {
    // Steps over the newline, the two spaces and the "<", to the first character of the name.
    at += 4;
    if (document[at] == '/') continue;  // a closing tag
    // Stopping at either character handles <x> and <x/> alike.
    std::size_t end = document.find_first_of(">/", at);
    names.push_back(document.substr(at, end - at));
  }
  return names;
}

// The body is embedded as elements, not as escaped text, so its single line is spread over three
// and indented below xmlData.
TEST(MessageToXml, WritesTheChildrenInTheProtocolsOrder) {
  EXPECT_EQ(MessageObject::toXMLString(sample()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<command>\n"
            "  <message>naxui_test</message>\n"
            "  <sourceID>NAX</sourceID>\n"
            "  <targetID>UI</targetID>\n"
            "  <targetType>applet</targetType>\n"
            "  <targetVersion>2</targetVersion>\n"
            "  <sourceVersion>1</sourceVersion>\n"
            "  <isAsync>false</isAsync>\n"
            "  <enableLog>true</enableLog>\n"
            "  <xmlData>\n"
            "    <body>\n"
            "      <a>1</a>\n"
            "    </body>\n"
            "  </xmlData>\n"
            "  <windowID>w</windowID>\n"
            "</command>\n");
}

TEST(MessageToXml, KeepsTheOrderForARecordParsedFromAnotherOrder) {
  MessageObject parsed(
      "<command><windowID>w</windowID><enableLog>false</enableLog><isAsync>true</isAsync>"
      "<xmlData><x/></xmlData><sourceVersion>1</sourceVersion><targetVersion>2</targetVersion>"
      "<targetType>t</targetType><targetID>T</targetID><sourceID>S</sourceID>"
      "<message>m</message></command>");
  std::vector<std::string> want = {"message",       "sourceID",      "targetID", "targetType",
                                   "targetVersion", "sourceVersion", "isAsync",  "enableLog",
                                   "xmlData",       "windowID"};
  std::string text = MessageObject::toXMLString(parsed);
  EXPECT_EQ(childNames(text), want) << text;
  // childNames compares names only, so this checks that the parsed flag values, both unlike the
  // defaults, are written too.
  EXPECT_NE(text.find("<isAsync>true</isAsync>\n  <enableLog>false</enableLog>"),
            std::string::npos);
}

struct BodyCase {
  // Used as the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char* label;
  std::string body;
  std::string expectedXmlData;  // as a reader of the message gets it back
};

class MessageBody : public ::testing::TestWithParam<BodyCase> {};

// Checked by parsing the message again, because the writer indents the body and its text would not
// match the input directly.
TEST_P(MessageBody, IsEmbeddedAsItsRootElementOrLeftEmpty) {
  MessageObject msg = sample();
  msg.xmlData = GetParam().body;
  MessageObject back(MessageObject::toXMLString(msg));
  EXPECT_EQ(back.xmlData, GetParam().expectedXmlData);
}

// Attributes, entities and empty elements survive. The declaration, comment and processing
// instruction outside the root are dropped. A body that does not parse as XML leaves xmlData
// empty; it is not carried as escaped text.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MessageBody,
    ::testing::Values(
        BodyCase{"WellFormed", "<r><a x=\"1\">t &amp; u</a><b/></r>",
                 "<r><a x=\"1\">t &amp; u</a><b/></r>"},
        BodyCase{"OnlyTheRootIsCarried",
                 "<?xml version=\"1.0\"?><!-- before --><r><a/></r><?pi after?>", "<r><a/></r>"},
        BodyCase{"PlainWords", "just some words", ""},
        BodyCase{"Empty", "", ""},
        BodyCase{"NotWellFormed", "<r><a></r>", ""}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.label); });

// Unlike xmlData, the other fields are plain text, so markup characters must be escaped on writing
// and decoded on reading: "a<b&c" travels as "a&lt;b&amp;c". The "]]>" is included because XML
// does not allow it literally in element text.
TEST(MessageToXml, EscapesFieldsAndReadsBackTheSame) {
  MessageObject msg = sample();
  msg.message = "a<b&c";
  msg.targetID = "\"quoted\" & <tagged>";
  msg.windowID = "]]>";
  msg.isAsync = true;
  msg.enableLog = false;
  std::string text = MessageObject::toXMLString(msg);
  EXPECT_NE(text.find("<message>a&lt;b&amp;c</message>"), std::string::npos) << text;
  MessageObject back(text);
  EXPECT_EQ(back.message, msg.message);
  EXPECT_EQ(back.sourceID, msg.sourceID);
  EXPECT_EQ(back.targetID, msg.targetID);
  EXPECT_EQ(back.targetType, msg.targetType);
  EXPECT_EQ(back.targetVersion, msg.targetVersion);
  EXPECT_EQ(back.sourceVersion, msg.sourceVersion);
  EXPECT_EQ(back.isAsync, true);
  EXPECT_EQ(back.enableLog, false);
  EXPECT_EQ(back.windowID, msg.windowID);
  EXPECT_EQ(back.xmlData, "<body><a>1</a></body>");
}

// The callback lives in a singleton that outlasts the test, so TearDown removes it to keep later
// tests from sending to it.
class SendToHost : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    g_threads.clear();
  }
  void TearDown() override { HostCallbackHolder::getInstance()->setCallback(nullptr); }
};

TEST_F(SendToHost, WithoutACallbackNothingIsSentButTheRecordIsMarked) {
  HostCallbackHolder::getInstance()->setCallback(nullptr);
  MessageObject msg = sample();
  // sendAsync changes the caller's own record, even when there is no callback. It returns
  // "<undefined/>" whether or not anything was sent, so the result says nothing about delivery;
  // likewise postToHost returns "" in both cases.
  EXPECT_EQ(HostCallbackHolder::getInstance()->sendAsync(msg), "<undefined/>");
  EXPECT_TRUE(msg.isAsync);
  EXPECT_EQ(msg.targetType, "appletSWF");
  EXPECT_EQ(HostCallbackHolder::getInstance()->postToHost(msg), "");
  EXPECT_TRUE(g_received.empty());
}

TEST_F(SendToHost, TheCallbackGetsTheMarkedDocumentOnceOnTheCallingThread) {
  HostCallbackHolder::getInstance()->setCallback(recordingCallback);
  MessageObject msg = sample();
  EXPECT_EQ(HostCallbackHolder::getInstance()->sendAsync(msg), "<undefined/>");
  // An ASSERT, because the lines below index element 0. The callback has already run on this
  // thread when sendAsync returns, so the globals need no locking.
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_threads[0], std::this_thread::get_id());
  MessageObject sent(g_received[0]);
  EXPECT_TRUE(sent.isAsync);
  EXPECT_EQ(sent.targetType, "appletSWF");
  EXPECT_EQ(sent.message, "naxui_test");

  // postToHost sends the record as it is.
  MessageObject plain = sample();
  // Uses a fresh sample because sendAsync has altered msg. The count below is 2 because the
  // earlier send is still recorded.
  EXPECT_EQ(HostCallbackHolder::getInstance()->postToHost(plain), "");
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[1], MessageObject::toXMLString(plain));
  EXPECT_FALSE(plain.isAsync);
}

}  // namespace
