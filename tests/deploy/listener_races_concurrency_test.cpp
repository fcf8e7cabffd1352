// The host's thread beside a busy listener: the callback replaced by a
// repeated initializeApplet, the template replaced by an install session's
// start, and requests written to the FIFO the listener acknowledges on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "deploy/de_requests.h"
#include "listener_fixtures.h"

namespace {

using namespace std::chrono_literals;
using listenertest::collector;
using listenertest::EngineChild;

constexpr int kPackets = 300;

std::string floodScenario() {
  std::string scenario;
  for (int i = 0; i < kPackets; ++i) scenario += "payload P" + std::to_string(i) + "\n";
  return scenario + "finished 0\n";
}

std::atomic<int> g_first{0};
std::atomic<int> g_second{0};
void firstCallback(const char*) { ++g_first; }
void secondCallback(const char*) { ++g_second; }

class ListenerRaces : public listenertest::ListenerTest {};

TEST_F(ListenerRaces, TheCallbackIsReplacedWhileTheListenerPosts) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  ASSERT_TRUE(engine.play(floodScenario()));
  bool useFirst = true;
  while (liveDEListenThreads() > 0) {
    initializeApplet(useFirst ? firstCallback : secondCallback, nullptr);
    useFirst = !useFirst;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(engine.wait(30s), 0);
  // Every message went to exactly one of the callbacks (the collector may
  // have had the first few).
  EXPECT_EQ(g_first + g_second + static_cast<int>(collector().count()), kPackets + 1);
}

TEST_F(ListenerRaces, TheTemplateIsReplacedWhileTheListenerCopiesIt) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  ASSERT_TRUE(engine.play(floodScenario()));
  int serial = 0;
  while (liveDEListenThreads() > 0) {
    // Each template is consistent in itself, so a copy made during a
    // replacement would show as a mix of two.
    MessageObject next = listenertest::sessionTemplate();
    const std::string mark = "T" + std::to_string(++serial) + std::string(200, 'x');
    next.targetID = next.windowID = next.targetVersion = mark;
    NaxApplet::getInstance()->setReplyTemplate(next);
    // A host replaces the template now and then, not in a tight loop that
    // would starve the listener's copies.
    std::this_thread::sleep_for(200us);
  }
  EXPECT_EQ(engine.wait(30s), 0);
  const std::vector<std::string> texts = collector().texts_copy();
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kPackets + 1));
  for (const std::string& text : texts) {
    MessageObject got(text);
    EXPECT_EQ(got.targetID, got.windowID);
    EXPECT_EQ(got.targetID, got.targetVersion);
  }
}

TEST_F(ListenerRaces, RequestsAndAcknowledgementsReachTheEngineWhole) {
  // The engine prompts for one disk after another while the host's thread
  // sends requests: the listener's acknowledgements and the host's requests
  // share one FIFO, and the engine must read every record whole.
  constexpr int kEach = 150;
  std::string scenario;
  for (int i = 0; i < kEach; ++i) scenario += "disk d\n";
  for (int i = 0; i < kEach; ++i) scenario += "wait-request 3 10\n";
  scenario += "finished 0\n";
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  ASSERT_TRUE(engine.play(scenario));
  ASSERT_TRUE(collector().waitFor(1, 5s));
  for (int i = 0; i < kEach; ++i) sendMessageToDE(kID_Install);
  EXPECT_EQ(engine.wait(30s), 0);
  ASSERT_TRUE(listenertest::listenerGone());

  const std::string record = engine.record();
  auto count = [&](const std::string& line) {
    int n = 0;
    for (std::size_t at = record.find(line); at != std::string::npos;
         at = record.find(line, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("\nreceived 1 Acknowledgment to Deployment Engine\\n\n"), kEach);
  EXPECT_EQ(count("\nreceived 3 Request to Install to Deployment Engine\\n\n"), kEach);
  EXPECT_EQ(count("\nreceived "), 2 * kEach);
}

}  // namespace
