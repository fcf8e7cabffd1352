// Parsing a "command" text into a MessageObject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/logger.h"
#include "frame/message_object.h"
#include "support/test_env.h"

namespace {

TEST(MessageObject, DefaultsAreDefined) {
  MessageObject msg;
  EXPECT_EQ(msg.message, "");
  EXPECT_FALSE(msg.isAsync);
  EXPECT_TRUE(msg.enableLog);
  // Braces are needed here: with parentheses, this line would declare a function taking a
  // std::string() parameter instead of constructing an object from empty text.
  MessageObject fromEmpty{std::string()};
  EXPECT_TRUE(fromEmpty.enableLog);
  EXPECT_EQ(fromEmpty.xmlData, "");
}

// Both flags are given the opposite of their defaults (isAsync false, enableLog true), so a flag
// that was not read would fail its check. xmlData comes back as markup: the child element with its
// tags, without the xmlData wrapper.
TEST(MessageObject, ReadsEveryFieldInAnyOrder) {
  MessageObject msg(
      "<command><windowID>w1</windowID><xmlData><naxargs><payloadid>{A}</payloadid></naxargs>"
      "</xmlData><enableLog>false</enableLog><isAsync>true</isAsync><sourceVersion>sv"
      "</sourceVersion><targetVersion>tv</targetVersion><targetType>applet</targetType>"
      "<sourceID>ui</sourceID><targetID>NAXNative</targetID><message>nax_getEula</message>"
      "</command>");
  EXPECT_EQ(msg.message, "nax_getEula");
  EXPECT_EQ(msg.targetID, "NAXNative");
  EXPECT_EQ(msg.sourceID, "ui");
  EXPECT_EQ(msg.targetType, "applet");
  EXPECT_EQ(msg.targetVersion, "tv");
  EXPECT_EQ(msg.sourceVersion, "sv");
  EXPECT_EQ(msg.xmlData, "<naxargs><payloadid>{A}</payloadid></naxargs>");
  EXPECT_TRUE(msg.isAsync);
  EXPECT_FALSE(msg.enableLog);
  EXPECT_EQ(msg.windowID, "w1");
}

// Each field is the first element of its name (in no namespace) among the
// children of any "command" element, in document order.
TEST(MessageObject, EachFieldIsTheFirstOfItsNameBelowAnyCommand) {
  // The fields are gathered across both commands. The first one's p:message is in a namespace and
  // its other message lies one level too deep, so "m" comes from the second command. targetID is
  // in both and the first wins, windowID is only in the second, and sourceID, found in neither,
  // stays empty.
  MessageObject msg(
      "<host><command xmlns:p=\"urn:p\"><p:message>prefixed</p:message><targetID>first"
      "</targetID><other><message>deeper</message></other></command><command><message>m"
      "</message><targetID>second</targetID><windowID>w</windowID></command></host>");
  EXPECT_EQ(msg.message, "m");
  EXPECT_EQ(msg.targetID, "first");
  EXPECT_EQ(msg.windowID, "w");
  EXPECT_EQ(msg.sourceID, "");
}

// The texts put into the two flag elements, and the values expected after parsing.
struct FlagCase {
  const char* isAsync;
  const char* enableLog;
  bool expectAsync;
  bool expectLog;
};

class MessageObjectFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(MessageObjectFlags, OnlyExactLowerCaseWordsCount) {
  const FlagCase& c = GetParam();
  MessageObject msg(std::string("<command><isAsync>") + c.isAsync + "</isAsync><enableLog>" +
                    c.enableLog + "</enableLog></command>");
  EXPECT_EQ(msg.isAsync, c.expectAsync);
  EXPECT_EQ(msg.enableLog, c.expectLog);
}

// Only the first row moves the flags off their defaults. Other spellings, empty elements and
// digits all leave isAsync false and enableLog true.
INSTANTIATE_TEST_SUITE_P(Flags, MessageObjectFlags,
                         ::testing::Values(FlagCase{"true", "false", true, false},
                                           FlagCase{"TRUE", "FALSE", false, true},
                                           FlagCase{"True", "False", false, true},
                                           FlagCase{"", "", false, true},
                                           FlagCase{"1", "0", false, true}));

// The logger is a process-wide singleton, so each test sets it up afresh and frees it afterwards.
// The tests judge the parser by what reaches the log file.
class MessageObjectXmlData : public ::testing::Test {
 protected:
  void SetUp() override {
    naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.buffer", "");
    Logger::getInstance()->setVerbosity(4, nullptr);
  }
  void TearDown() override { Logger::freeInstance(); }
  // Matches from the tab before the level to the end of the line, so whatever precedes the level
  // does not matter. The logger is still alive here, so the warning must already have reached the
  // file.
  bool warned() {
    return naxtest::readFile(naxtest::logFilePath())
               .find("\t[WARN] MessageObject - Unable to fetch xmlData properly from the message "
                     "string\n") != std::string::npos;
  }
};

TEST_F(MessageObjectXmlData, MissingElementWarns) {
  MessageObject msg("<command><message>m</message></command>");
  EXPECT_EQ(msg.xmlData, "");
  EXPECT_TRUE(warned());
}

// xmlData is "" both here and when the element is missing; only the warning tells the two cases
// apart.
TEST_F(MessageObjectXmlData, EmptyElementGivesEmptyDataWithoutWarning) {
  MessageObject msg("<command><message>m</message><xmlData></xmlData></command>");
  EXPECT_EQ(msg.xmlData, "");
  EXPECT_FALSE(warned());
}

// With debug lines on, every missing field is named in the protocol's order,
// the warning about xmlData among them.
TEST_F(MessageObjectXmlData, MissingFieldsAreLoggedInOrder) {
  naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.debug", "");
  // SetUp set the verbosity before this file existed, so it is set again now that the file is
  // there.
  Logger::getInstance()->setVerbosity(4, nullptr);
  MessageObject msg("<command><message>m</message><isAsync>true</isAsync></command>");
  EXPECT_TRUE(msg.isAsync);
  // Freed before the log is read. TearDown calls freeInstance again, so a repeated call has to be
  // harmless.
  Logger::freeInstance();
  const std::string log = naxtest::readFile(naxtest::logFilePath());
  std::vector<std::string> missing;
  std::size_t start = 0;
  // Cuts the log into lines and keeps what follows the first " - " of each. The messages contain "
  // - " themselves, as in "for query - //command/targetID", so searching from the line's start
  // keeps them whole. Each line must have the separator, and text after the last newline is
  // ignored.
  for (std::size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', start)) {
    const std::size_t text = log.find(" - ", start) + 3;
    missing.push_back(log.substr(text, end - text));
    start = end + 1;
  }
  const std::string node = "Node count < 0 in stringValueForXQuery for query - //command/";
  // message and isAsync are present and so log nothing. xmlData gives two lines, the failed lookup
  // and then the warning. Comparing the whole list also rules out extra lines.
  EXPECT_EQ(missing, (std::vector<std::string>{
                         node + "targetID", node + "sourceID", node + "targetType",
                         node + "targetVersion", node + "sourceVersion",
                         "Node count < 0 in getNodeForXQuery for query - //command/xmlData",
                         "Unable to fetch xmlData properly from the message string",
                         node + "enableLog", node + "windowID"}));
}

// The whitespace between elements is dropped, even where it precedes naxargs, while the spaces
// within the text of a stay. The ampersand remains &amp; because xmlData is markup, not decoded
// text.
TEST_F(MessageObjectXmlData, IndentedArgumentsGiveTheWholeElement) {
  MessageObject msg(
      "<command>\n  <xmlData>\n    <naxargs>\n      <a>x &amp; y</a>\n    </naxargs>\n"
      "  </xmlData>\n</command>");
  EXPECT_EQ(msg.xmlData, "<naxargs><a>x &amp; y</a></naxargs>");
}

}  // namespace
