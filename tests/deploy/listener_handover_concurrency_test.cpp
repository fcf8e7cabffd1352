// The end of one deployment and the start of the next: the exit message is
// posted only once the channel is closed and the listener marked gone, so a
// host that starts the next deployment on that message (from its own thread
// while the callback waits for it, or from inside the callback) gets a new
// listener on a free channel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "listener_fixtures.h"

namespace {

using namespace std::chrono_literals;
using listenertest::collector;
using listenertest::OwnEngineEnd;
using listenertest::packetOf;
using listenertest::progressOf;
using listenertest::receivedMessages;

bool isExitMessage(const std::string& text) {
  return text.find("<message>naxui_exitMessage</message>") != std::string::npos;
}

class ListenerHandover : public listenertest::ListenerTest {
 protected:
  // The second deployment: relayed by the new listener, which counts its
  // invalid packets from zero.
  void runSecondDeployment() {
    OwnEngineEnd engine;
    engine.open();
    engine.send(Packet());
    engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "second"));
    engine.send(packetOf(kID_DeploymentFinished, "0"));
    ASSERT_TRUE(listenertest::listenerGone());
    auto got = receivedMessages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].body.find("<payloadid>second</payloadid>"), std::string::npos);
    EXPECT_EQ(got[1].body, "<exit><exit_code>0</exit_code></exit>");
  }
};

TEST_F(ListenerHandover, TheHostsThreadStartsTheNextDeploymentWhileTheExitCallbackWaits) {
  std::promise<void> exitArrived;
  std::promise<void> nextStarted;
  std::shared_future<void> started = nextStarted.get_future().share();
  std::atomic<bool> startedInTime{false};
  collector().setHook([&](const std::string& text) {
    if (!isExitMessage(text)) return;
    exitArrived.set_value();
    // A host that hands the message to its own thread and waits for it.
    startedInTime = started.wait_for(5s) == std::future_status::ready;
  });

  {
    OwnEngineEnd engine;
    ASSERT_TRUE(startDEListenThread());
    engine.open();
    for (int i = 0; i < 3; ++i) engine.send(Packet());  // three invalid packets
    engine.send(packetOf(kID_DeploymentFinished, "0"));
    ASSERT_EQ(exitArrived.get_future().wait_for(5s), std::future_status::ready);

    EXPECT_FALSE(listenertest::listenerRegistered()) << "marked gone before the exit message";
    // The first engine has gone away (its open end would otherwise let the
    // next listener's open return at once, on the old engine).
    engine.close();
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(startDEListenThread());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_TRUE(listenertest::listenerRegistered());
    EXPECT_EQ(liveDEListenThreads(), 2) << "the old listener is still in its last callback";
    nextStarted.set_value();
  }
  ASSERT_TRUE(naxtest::eventually([] { return liveDEListenThreads() == 1; }, 5s));
  EXPECT_TRUE(startedInTime.load());
  collector().reset();
  runSecondDeployment();
}

TEST_F(ListenerHandover, TheCallbackItselfStartsTheNextDeployment) {
  std::promise<void> exitArrived;
  std::promise<void> engineGone;
  std::shared_future<void> gone = engineGone.get_future().share();
  std::atomic<bool> started{false};
  collector().setHook([&](const std::string& text) {
    if (!isExitMessage(text) || started.load()) return;
    exitArrived.set_value();
    if (gone.wait_for(5s) == std::future_status::ready) started = startDEListenThread();
  });
  {
    OwnEngineEnd engine;
    ASSERT_TRUE(startDEListenThread());
    engine.open();
    engine.send(packetOf(kID_DeploymentFinished, "0"));
    ASSERT_EQ(exitArrived.get_future().wait_for(5s), std::future_status::ready);
    // The first engine goes away before the next listener opens.
    engine.close();
    engineGone.set_value();
    ASSERT_TRUE(naxtest::eventually([&] { return started.load(); }, 5s));
  }
  ASSERT_TRUE(naxtest::eventually([] { return liveDEListenThreads() == 1; }, 5s));
  EXPECT_TRUE(listenertest::listenerRegistered());
  collector().reset();
  runSecondDeployment();
}

}  // namespace
