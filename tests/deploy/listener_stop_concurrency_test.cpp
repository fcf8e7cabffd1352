// finalizeApplet while the listener runs: it is woken wherever it waits (the
// channel's open, a receive, the rest of a record, the host's callback),
// waited for a bounded time, and never touches the destroyed applet, logger
// or callback afterwards.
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
using naxtest::secondsSince;

// A gate the host's callback waits at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Marks the arrival and waits until opened or limit.
  void pass(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait_for(hold, limit, [this] { return open_; });
  }
  bool waitArrival(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [this] { return arrived_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool arrived_ = false;
};

class ListenerStop : public listenertest::ListenerTest {
 protected:
  // After a finalize the library starts afresh; a new deployment must work,
  // so the wake was cleared and the channel let go.
  void expectANewDeploymentWorks() {
    collector().reset();
    initializeApplet(listenertest::collectMessage, nullptr);
    ASSERT_TRUE(startDEListenThread());
    OwnEngineEnd engine;
    engine.open();
    engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "again"));
    engine.send(packetOf(kID_DeploymentFinished, "0"));
    ASSERT_TRUE(listenertest::listenerGone());
    EXPECT_EQ(collector().count(), 2u);
  }
};

TEST_F(ListenerStop, FinalizeWakesAListenerWaitingInTheOpen) {
  ASSERT_TRUE(startDEListenThread());
  ASSERT_TRUE(naxtest::eventually(
      [] { return std::filesystem::exists(naxpipes::kDeployWoxWritesPath); }, 5s));
  std::this_thread::sleep_for(50ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(finalizeApplet(), 0);
  EXPECT_LT(secondsSince(start), 1.0);
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_EQ(collector().count(), 0u);
  const std::string log = naxtest::readFile(naxtest::logFilePath());
  EXPECT_EQ(log.find("Could not open the deployment channel"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not end within"), std::string::npos) << log;
  expectANewDeploymentWorks();
}

// Where the listener waits in a receive: for the next packet, or, when the
// engine stalls in the middle of a record, for that record's rest.
struct ReceiveWait {
  const char* label;
  std::size_t bytesOfARecord;  // written before the stall; 0: none
};

void PrintTo(const ReceiveWait& c, std::ostream* out) { *out << c.label; }

class ListenerStopInAReceive : public ListenerStop,
                               public ::testing::WithParamInterface<ReceiveWait> {};

TEST_P(ListenerStopInAReceive, FinalizeWakesTheListener) {
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P1"));
  ASSERT_TRUE(collector().waitFor(1, 5s));
  const Packet cut = progressOf(KID_PROGRESS_PAYLOAD_ID, "cut");
  if (GetParam().bytesOfARecord > 0) engine.sendRaw(&cut, GetParam().bytesOfARecord);
  std::this_thread::sleep_for(200ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(finalizeApplet(), 0);
  EXPECT_LT(secondsSince(start), 1.0);
  EXPECT_EQ(liveDEListenThreads(), 0);
  // The wake is no invalid packet: no exit message was made of it.
  EXPECT_EQ(collector().count(), 1u);
  const std::string log = naxtest::readFile(naxtest::logFilePath());
  EXPECT_EQ(log.find("did not end within"), std::string::npos) << log;
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "late"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(collector().count(), 1u);
  engine.close();
  expectANewDeploymentWorks();
}

INSTANTIATE_TEST_SUITE_P(Waits, ListenerStopInAReceive,
                         ::testing::Values(ReceiveWait{"ForAPacket", 0},
                                           ReceiveWait{"ForTheRestOfARecord", 1000}),
                         [](const ::testing::TestParamInfo<ReceiveWait>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(ListenerStop, FinalizeWaitsForTheCallbackAndPostsNothingAfterIt) {
  Gate gate;
  collector().setHook([&](const std::string&) { gate.pass(10s); });
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  for (int i = 0; i < 5; ++i) engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P"));
  ASSERT_TRUE(gate.waitArrival(5s));

  std::future<int> finalizing = std::async(std::launch::async, [] { return finalizeApplet(); });
  EXPECT_EQ(finalizing.wait_for(300ms), std::future_status::timeout)
      << "finalize waits for the listener inside the callback";
  gate.open();
  ASSERT_EQ(finalizing.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(finalizing.get(), 0);
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_EQ(collector().count(), 1u) << "queued packets are not relayed after the stop";
  collector().setHook(nullptr);
  engine.close();
  expectANewDeploymentWorks();
}

TEST_F(ListenerStop, ACallbackThatOutlastsTheWaitIsLeftToEndOnItsOwn) {
  Gate gate;
  collector().setHook([&](const std::string&) { gate.pass(10s); });
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P"));
  ASSERT_TRUE(gate.waitArrival(5s));

  const int eventsWhileRunning = listenertest::eventDescriptors();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(finalizeApplet(), 0);
  const double waited = secondsSince(start);
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 4.0);
  EXPECT_EQ(liveDEListenThreads(), 1);
  const std::string log = naxtest::readFile(naxtest::logFilePath());
  EXPECT_NE(log.find("[WARN] NAXNative - Deployment listener did not end within 2000 ms; it ends "
                     "on its own"),
            std::string::npos)
      << log;

  // The listener may still wait on the channel's wake: it stays open.
  EXPECT_EQ(listenertest::eventDescriptors(), eventsWhileRunning);

  // The applet and the logger are gone; the listener leaves without them,
  // and without waiting for another packet. The wake goes with it.
  gate.open();
  ASSERT_TRUE(listenertest::listenerGone());
  EXPECT_EQ(collector().count(), 1u);
  EXPECT_EQ(listenertest::eventDescriptors(), eventsWhileRunning - 1);
  collector().setHook(nullptr);
  engine.close();
  expectANewDeploymentWorks();
}

TEST_F(ListenerStop, FinalizeFromInsideTheCallbackDoesNotWaitForItself) {
  std::atomic<int> finalizeResult{-1};
  std::atomic<double> finalizeSeconds{-1};
  collector().setHook([&](const std::string&) {
    auto start = std::chrono::steady_clock::now();
    finalizeResult = finalizeApplet();
    finalizeSeconds = secondsSince(start);
  });
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P"));
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "Q"));
  ASSERT_TRUE(listenertest::listenerGone());
  EXPECT_EQ(finalizeResult.load(), 0);
  EXPECT_LT(finalizeSeconds.load(), 1.0);
  EXPECT_EQ(collector().count(), 1u);
  collector().setHook(nullptr);
  engine.close();
  expectANewDeploymentWorks();
}

}  // namespace
