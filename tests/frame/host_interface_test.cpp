// The four host functions, driven the way a host drives them.
#include <gtest/gtest.h>

#include <string>

#include "frame/host_interface.h"
#include "frame/nax_applet.h"
#include "support/test_env.h"

namespace {

const char kNotFound[] = "<error>Error method not found.</error>";

// Sends one command and returns its reply as a string. The caller of processMessage owns the
// reply, so it is copied first and then given back through freeMemory, which answers 1 for a real
// block. A null reply fails both expectations instead of crashing the test.
std::string sendCommand(const char* text) {
  char* reply = processMessage(text);
  EXPECT_NE(reply, nullptr);
  std::string copy = reply ? reply : "";
  EXPECT_EQ(freeMemory(reply), 1);
  return copy;
}

// Finalising writes the buffered lines out; the log is read afterwards.
std::string finalizeAndReadLog() {
  EXPECT_EQ(finalizeApplet(), 0);
  return naxtest::readFile(naxtest::logFilePath());
}

// Starts at the tab that follows the time stamp, so the time need not be known. An empty name
// leaves "with . NO method found" in the line.
std::string notFoundLine(const std::string& name) {
  return "\t[FATAL] NAXNative - executeMethodWithMessage with " + name +
         ". NO method found with this name.\n";
}

// loggedName is empty when no name could be read from the text. logsUnparsable tells whether the
// log must also hold the line about XML that could not be parsed.
struct NotFoundCase {
  const char* label;
  std::string text;
  std::string loggedName;
  bool logsUnparsable;
};

class NotFoundReplyTest : public ::testing::TestWithParam<NotFoundCase> {};

// The applet is initialised first because without that the log stays empty, and finalised before
// the log is searched.
TEST_P(NotFoundReplyTest, AnswersNotFoundAndLogsTheName) {
  const NotFoundCase& c = GetParam();
  ASSERT_EQ(initializeApplet(nullptr, nullptr), 1);
  EXPECT_EQ(sendCommand(c.text.c_str()), kNotFound);
  std::string log = finalizeAndReadLog();
  EXPECT_NE(log.find(notFoundLine(c.loggedName)), std::string::npos) << log;
  // Comparing the presence of the line with the flag also catches a parse complaint where none is
  // due, as for a well-formed command without a message.
  EXPECT_EQ(log.find("[INFO] MessageObject - Unable to initialize MessageObject from XMLString\n") !=
                std::string::npos,
            c.logsUnparsable)
      << log;
}

// Empty text is not reported as unparsable, but broken XML and bytes that are not UTF-8 are. Names
// must match exactly: a capital S or a trailing blank makes startApplet unknown, and the blank is
// kept in the log. A command is found below another element, and the first of two messages counts.
// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    BadCommands, NotFoundReplyTest,
    ::testing::Values(
        NotFoundCase{"empty", "", "", false},
        NotFoundCase{"not_xml", "this is not xml", "", true},
        NotFoundCase{"truncated", "<command><message>nax_getEula</mess", "", true},
        NotFoundCase{"no_message", "<command><targetID>NAXNative</targetID></command>", "", false},
        NotFoundCase{"unknown_name", "<command><message>nax_noSuch</message></command>",
                     "nax_noSuch", false},
        NotFoundCase{"letter_case", "<command><message>StartApplet</message></command>",
                     "StartApplet", false},
        NotFoundCase{"trailing_blank", "<command><message>startApplet </message></command>",
                     "startApplet ", false},
        NotFoundCase{"nested_command",
                     "<outer><command><message>nax_inner</message></command></outer>",
                     "nax_inner", false},
        NotFoundCase{"first_message_wins",
                     "<command><message>nax_first</message><message>nax_second</message></command>",
                     "nax_first", false},
        NotFoundCase{"not_utf8", "<command><message>\xff\xfe</message></command>", "", true}),
    [](const ::testing::TestParamInfo<NotFoundCase>& info) { return info.param.label; });

// Null is handled like empty text: same reply, and an empty name in the log.
TEST(ProcessMessage, NullTextGetsTheNotFoundReply) {
  initializeApplet(nullptr, nullptr);
  EXPECT_EQ(sendCommand(nullptr), kNotFound);
  EXPECT_NE(finalizeAndReadLog().find(notFoundLine("")), std::string::npos);
}

TEST(ProcessMessage, HugeCommandIsAnsweredWithoutCrash) {
  initializeApplet(nullptr, nullptr);
  // The 4 MiB argument surrounds an unknown name, so the whole text has to be taken in although
  // the answer is only the short not-found reply.
  std::string big = "<command><message>nax_big</message><xmlData><naxargs><v>" +
                    std::string(4 * 1024 * 1024, 'x') + "</v></naxargs></xmlData></command>";
  EXPECT_EQ(sendCommand(big.c_str()), kNotFound);
  finalizeApplet();
}

// A command gets its answer even without initializeApplet, but no line about it may reach the log.
TEST(ProcessMessage, WorksBeforeInitializeWithoutLogging) {
  EXPECT_EQ(sendCommand("<command><message>nax_x</message></command>"), kNotFound);
  EXPECT_EQ(finalizeApplet(), 0);
  EXPECT_EQ(naxtest::readFile(naxtest::logFilePath()).find("NO method found"), std::string::npos);
}

TEST(FreeMemory, NullReturnsZero) { EXPECT_EQ(freeMemory(nullptr), 0); }

// Finalising is repeatable: before any initialise, after one, and twice in a row it returns 0.
TEST(FinalizeApplet, ReturnsZeroWithOrWithoutInitialize) {
  EXPECT_EQ(finalizeApplet(), 0);
  initializeApplet(nullptr, nullptr);
  EXPECT_EQ(finalizeApplet(), 0);
  EXPECT_EQ(finalizeApplet(), 0);
}

// loadData is the XML handed to initializeApplet; id, version and dir are what the applet must
// hold afterwards, empty where the XML gives nothing. An empty warnings list means that no warning
// at all is allowed.
struct LoadDataCase {
  const char* label;
  const char* loadData;
  const char* id;
  const char* version;
  const char* dir;
  std::vector<std::string> warnings;
};

class LoadDataTest : public ::testing::TestWithParam<LoadDataCase> {};

TEST_P(LoadDataTest, ReadsFieldsAndWarnsAboutWhatIsMissing) {
  const LoadDataCase& c = GetParam();
  EXPECT_EQ(initializeApplet(nullptr, c.loadData), 1);
  // The fields are compared before finalising, because finalising discards the applet and its
  // values.
  NaxApplet* applet = NaxApplet::getInstance();
  EXPECT_EQ(applet->appletID, c.id);
  EXPECT_EQ(applet->appletVersion, c.version);
  EXPECT_EQ(applet->appletDIR, c.dir);
  std::string log = finalizeAndReadLog();
  // Counting the warnings shows that there are no others; the searches below only show that the
  // expected ones are present.
  std::size_t warnLines = 0;
  for (std::size_t at = log.find("[WARN]"); at != std::string::npos; at = log.find("[WARN]", at + 1))
    ++warnLines;
  EXPECT_EQ(warnLines, c.warnings.size()) << log;
  for (const std::string& w : c.warnings) {
    EXPECT_NE(log.find("\t[WARN] NAXNative - " + w + "\n"), std::string::npos) << w << "\n" << log;
  }
}

// Null or broken load data gives one general warning. XML that parses gives one for each of the
// three fields it lacks: three without CommandLineArguments, two when only appletDIR is there. The
// nested case shows that CommandLineArguments need not sit directly below the root.
INSTANTIATE_TEST_SUITE_P(
    LoadData, LoadDataTest,
    ::testing::Values(
        LoadDataCase{"null", nullptr, "", "", "",
                     {"No load data specified. The applet may not work properly"}},
        LoadDataCase{"not_xml", "<<garbage", "", "", "",
                     {"Load data is not a valid xml. The applet may not work properly"}},
        LoadDataCase{"no_arguments", "<LoadData><other/></LoadData>", "", "", "",
                     {"Could not fetch Applet ID not present from load data",
                      "Could not fetch Applet Version from load data",
                      "Could not fetch Applet Directory from load data"}},
        LoadDataCase{"nested",
                     "<a><b><CommandLineArguments><appletID>id</appletID><appletVersion>2.0"
                     "</appletVersion><appletDIR>/Applets/x</appletDIR></CommandLineArguments>"
                     "</b></a>",
                     "id", "2.0", "/Applets/x", {}},
        LoadDataCase{"partial",
                     "<L><CommandLineArguments><appletDIR>/d</appletDIR></CommandLineArguments></L>",
                     "", "", "/d",
                     {"Could not fetch Applet ID not present from load data",
                      "Could not fetch Applet Version from load data"}}),
    [](const ::testing::TestParamInfo<LoadDataCase>& info) { return info.param.label; });

TEST(InitializeApplet, RepeatedCallOverwritesOnlyTheValuesItHolds) {
  initializeApplet(nullptr,
                   "<L><CommandLineArguments><appletID>one</appletID><appletVersion>1"
                   "</appletVersion><appletDIR>/first</appletDIR></CommandLineArguments></L>");
  NaxApplet* applet = NaxApplet::getInstance();
  // mediaPath does not come from the load data, so it shows that the second call keeps the same
  // applet and does not reset it.
  applet->mediaPath = "/media/kept";
  initializeApplet(nullptr,
                   "<L><CommandLineArguments><appletID>two</appletID></CommandLineArguments></L>");
  EXPECT_EQ(NaxApplet::getInstance(), applet);
  EXPECT_EQ(applet->appletID, "two");
  EXPECT_EQ(applet->appletVersion, "1");
  EXPECT_EQ(applet->appletDIR, "/first");
  EXPECT_EQ(applet->mediaPath, "/media/kept");
  // find and rfind give different positions only when the text occurs at least twice; if it were
  // missing, both would be npos and the check would fail.
  std::string log = finalizeAndReadLog();
  // The verbosity lines are written again by the second call.
  EXPECT_NE(log.find("Logging Level verbosity Set  to 4"), log.rfind("Logging Level verbosity Set  to 4"));
}

// These lines do not depend on load data: null is enough to get them.
TEST(InitializeApplet, LogsBuildVersionAndVerbosity) {
  initializeApplet(nullptr, nullptr);
  std::string log = finalizeAndReadLog();
  EXPECT_NE(log.find("\t[INFO] NAXNative - Build Version - 1.0.161.0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t[INFO] NAXNative - Logging Level verbosity Set  to 4\n"), std::string::npos);
}

TEST(FinalizeApplet, StartsAfreshAfterwards) {
  initializeApplet(nullptr, "<L><CommandLineArguments><appletID>x</appletID></CommandLineArguments></L>");
  NaxApplet::getInstance()->currentProductID = "product";
  finalizeApplet();
  // The applet is fetched anew after each finalise, as a pointer kept from before would refer to
  // the discarded one. The new one is back at its defaults, with only its name filled in.
  EXPECT_EQ(NaxApplet::getInstance()->currentProductID, "");
  EXPECT_EQ(NaxApplet::getInstance()->appletID, "");
  EXPECT_EQ(NaxApplet::getInstance()->appletName, "NAXNative");
  finalizeApplet();
}

}  // namespace
