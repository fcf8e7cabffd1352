// Dispatch through the command table: exact names, first registration wins,
// one pool per handler call, no exception escapes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "frame/logger.h"
#include "frame/message_object.h"
#include "frame/nax_applet.h"
#include "frame/reply.h"
#include "frame/xml_parser.h"
#include "platform/autorelease_pool.h"
#include "support/test_env.h"

namespace {

// Starts at a value that is no real depth, so the pool test fails if its handler never ran.
int g_poolDepthInHandler = -1;

// Handlers return a string that the caller owns; run() releases it with std::free.
char* replyFirst(MessageObject*) { return duplicateReplyString("<first/>"); }
char* replySecond(MessageObject*) { return duplicateReplyString("<second/>"); }
char* echoData(MessageObject* msg) { return duplicateReplyString(msg->xmlData.c_str()); }
char* throwing(MessageObject*) { throw std::runtime_error("handler broke"); }
// An int is not a std::exception, so a dispatcher catching only that type would let this one
// escape.
char* throwingOther(MessageObject*) { throw 42; }
// Leaves an element in the command's pool; the pool must free it (ASan's leak
// checker fails this test otherwise).
char* leavesElement(MessageObject*) {
  g_poolDepthInHandler = platform::poolDepth();
  XMLParser parser;
  XMLElement* element = nullptr;
  parser.createNodeWithNameAndValue("orphan", "never attached", &element);
  return duplicateReplyString("<done/>");
}

class AppletDispatchTest : public ::testing::Test {
 protected:
  // TearDown frees the instance, so every test fetches it and registers its handlers again.
  // applet_ must not be used after that.
  void SetUp() override {
    applet_ = NaxApplet::getInstance();
    applet_->registerMethod("test_first", replyFirst);
    applet_->registerMethod("test_echo", echoData);
    applet_->registerMethod("test_throws", throwing);
    applet_->registerMethod("test_throws_other", throwingOther);
    applet_->registerMethod("test_pool", leavesElement);
  }
  void TearDown() override { NaxApplet::freeInstance(); }

  std::string run(const std::string& name, const std::string& data = "") {
    MessageObject msg;
    msg.message = name;
    msg.xmlData = data;
    char* reply = applet_->executeMethod(&msg);
    // A null reply becomes a visible text, since building a std::string from null is undefined.
    // The copy is made before the reply is freed, and std::free accepts null.
    std::string text = reply ? reply : "(null)";
    std::free(reply);
    return text;
  }

  NaxApplet* applet_ = nullptr;
};

TEST_F(AppletDispatchTest, RunsTheRegisteredHandler) {
  EXPECT_EQ(run("test_echo", "<naxargs><a>1</a></naxargs>"), "<naxargs><a>1</a></naxargs>");
}

TEST_F(AppletDispatchTest, FirstRegistrationWins) {
  // SetUp already bound this name to replyFirst. The second registration still returns true, so
  // the result does not tell a caller that its handler was ignored.
  EXPECT_TRUE(applet_->registerMethod("test_first", replySecond));
  EXPECT_EQ(run("test_first"), "<first/>");
}

TEST_F(AppletDispatchTest, NamesMatchExactly) {
  // Covers a change of case, a trailing and a leading space, a mere prefix and the empty name;
  // each must miss the table.
  for (const char* name : {"TEST_FIRST", "test_first ", " test_first", "test_firs", ""}) {
    EXPECT_EQ(run(name), "<error>Error method not found.</error>") << '"' << name << '"';
  }
}

TEST_F(AppletDispatchTest, HandlerRunsInAPoolThatIsReleasedAfterwards) {
  int before = platform::poolDepth();
  EXPECT_EQ(run("test_pool"), "<done/>");
  // Exactly one pool deeper than the caller: from depth 0 the handler sees 1, and the depth is 0
  // again once the call returns.
  EXPECT_EQ(g_poolDepthInHandler, before + 1);
  EXPECT_EQ(platform::poolDepth(), before);
}

TEST_F(AppletDispatchTest, ThrowingHandlerGetsTheGenericErrorReply) {
  int before = platform::poolDepth();
  EXPECT_EQ(run("test_throws"), "<error>Error occured in nax</error>");
  EXPECT_EQ(run("test_throws_other"), "<error>Error occured in nax</error>");
  // Both throwing calls must drop their pool as well; if neither did, the depth would be before +
  // 2.
  EXPECT_EQ(platform::poolDepth(), before);
}

TEST_F(AppletDispatchTest, TraceLinesSurroundTheHandler) {
  naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.trace", "");
  Logger::getInstance()->setVerbosity(4, nullptr);
  run("test_first");
  Logger::freeInstance();
  std::string log = naxtest::readFile(naxtest::logFilePath());
  // The word "end" sits between the two dashes of the closing line, so this search cannot match
  // that line by mistake.
  std::size_t begin = log.find("\t[TRACE] NAXNative - executeMethod - test_first.\n");
  std::size_t end = log.find("\t[TRACE] NAXNative - end executeMethod - test_first.\n");
  ASSERT_NE(begin, std::string::npos) << log;
  // Needed before the comparison: npos is the largest size_t, so a missing closing line would
  // otherwise pass as coming after the first.
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(begin, end);
}

}  // namespace
