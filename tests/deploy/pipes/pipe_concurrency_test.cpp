// The channel with two threads: the WOX side's open waits for the other side,
// the wake releases a waiting open or receive, sends are not held up by them,
// records arrive whole whether they were written in parts or by two threads
// at once, and the instance survives a send racing its termination.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/channel_failure.h"
#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/ipc_channel.h"
#include "deploy/pipes/ipc_impl.h"
#include "pipe_fixtures.h"
#include "support/timing.h"

namespace {

using namespace std::chrono_literals;
using pipetest::FixedFifoTest;

// Opening as the WOX side on a thread of its own; the message of what it
// threw, or "" when it opened.
std::future<std::string> openWoxSideAsync() {
  return std::async(std::launch::async, []() -> std::string {
    try {
      IPC_Initialize_Channel(kCaller_WOXDeploy);
    } catch (const QORV::BasicException& e) {
      return std::string(e.message) + " / " + naxpipes::lastChannelFailure();
    }
    return "";
  });
}

class ChannelThreadsTest : public FixedFifoTest {};

TEST_F(ChannelThreadsTest, TheWoxSideWaitsInItsOpenUntilTheEngineOpensItsWriteEnd) {
  std::future<std::string> opening = openWoxSideAsync();
  EXPECT_EQ(opening.wait_for(300ms), std::future_status::timeout);
  // Both FIFOs were made before the wait began.
  EXPECT_TRUE(pipetest::isFifo(naxpipes::kDeployWoxReadsPath));
  EXPECT_TRUE(pipetest::isFifo(naxpipes::kDeployWoxWritesPath));

  IPCImpl engine;
  ASSERT_TRUE(engine.Initialize_IPC_Channel(kCaller_Deploy));
  ASSERT_EQ(opening.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(opening.get(), "");

  Packet sent = pipetest::makePacket(kID_RestartRequest, "restart");
  engine.pipes.writeEnd.Write(&sent, sizeof sent);
  Packet received;
  EXPECT_EQ(IPC_Recv_Data(&received), kID_RestartRequest);
}

TEST_F(ChannelThreadsTest, TheWakeReleasesAnOpenWaitingForTheEngine) {
  std::future<std::string> opening = openWoxSideAsync();
  ASSERT_EQ(opening.wait_for(300ms), std::future_status::timeout);
  auto start = std::chrono::steady_clock::now();
  naxpipes::wakeChannelWaiters();
  ASSERT_EQ(opening.wait_for(5s), std::future_status::ready);
  EXPECT_LT(naxtest::secondsSince(start), 1.0);
  EXPECT_EQ(opening.get(),
            std::string("Pipe Initialization failed / woken while opening ") +
                naxpipes::kDeployWoxReadsPath);
  IPCImpl* instance = IPCImpl::Get_IPC_Instance();
  EXPECT_EQ(instance->pipes.readEnd.fd, -1);
  EXPECT_EQ(instance->pipes.writeEnd.fd, -1);
}

TEST_F(ChannelThreadsTest, AWakeBeforeTheOpenStopsItAtOnceUntilCleared) {
  naxpipes::wakeChannelWaiters();
  std::future<std::string> opening = openWoxSideAsync();
  ASSERT_EQ(opening.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(opening.get(),
            std::string("Pipe Initialization failed / woken before opening ") +
                naxpipes::kDeployWoxReadsPath);

  naxpipes::clearChannelWake();
  IPCImpl engine;
  ASSERT_TRUE(engine.Initialize_IPC_Channel(kCaller_Deploy));
  std::future<std::string> again = openWoxSideAsync();
  ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(again.get(), "");
}

TEST_F(ChannelThreadsTest, TheWakeReleasesAReceiveWaitingForAPacket) {
  // Given back first, as finalizeApplet gives it back: the receive's wait
  // makes a new one, and the wake reaches it there.
  naxpipes::channelWakeDescriptor();
  naxpipes::releaseChannelWake();
  IPCImpl engine;
  ASSERT_TRUE(engine.Initialize_IPC_Channel(kCaller_Deploy));
  ASSERT_TRUE(IPC_Initialize_Channel(kCaller_WOXDeploy));
  std::future<PACKET_ID> receiving = std::async(std::launch::async, [] {
    Packet packet = pipetest::makePacket(kID_Error, "stale");
    return IPC_Recv_Data(&packet);
  });
  ASSERT_EQ(receiving.wait_for(300ms), std::future_status::timeout);
  naxpipes::wakeChannelWaiters();
  ASSERT_EQ(receiving.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(receiving.get(), kID_Invalid);
}

TEST_F(ChannelThreadsTest, ASendDoesNotWaitForTheOpenOfTheReadEnd) {
  std::future<std::string> opening = openWoxSideAsync();
  ASSERT_EQ(opening.wait_for(300ms), std::future_status::timeout);
  auto start = std::chrono::steady_clock::now();
  IPC_Send_Data(pipetest::makePacket(kID_Pause, "Request to pause to Deployment Engine\n"));
  EXPECT_LT(naxtest::secondsSince(start), 1.0);
  naxpipes::wakeChannelWaiters();
  opening.wait();
}

TEST_F(ChannelThreadsTest, ARecordWrittenInPartsIsReadWhole) {
  IPCImpl engine;
  ASSERT_TRUE(engine.Initialize_IPC_Channel(kCaller_Deploy));
  ASSERT_TRUE(IPC_Initialize_Channel(kCaller_WOXDeploy));
  const Packet sent = pipetest::stampedPacket(2, 41);
  std::thread writer([&] {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&sent);
    for (std::size_t at = 0; at < sizeof sent; at += 1000) {
      std::size_t part = std::min<std::size_t>(1000, sizeof sent - at);
      engine.pipes.writeEnd.RawWrite(bytes + at, part);
      std::this_thread::sleep_for(20ms);
    }
  });
  Packet received;
  PACKET_ID id = IPC_Recv_Data(&received);
  writer.join();
  std::uint32_t sender = 0, serial = 0;
  EXPECT_EQ(id, sent.mid);
  EXPECT_TRUE(pipetest::isWellStamped(received, &sender, &serial));
  EXPECT_EQ(serial, 41u);
}

// The host's thread and the listener write the same FIFO at once, while the
// engine reads it slowly: every record must arrive whole, and in each
// writer's order. One writer goes through IPC_Send_Data, the other writes on
// the same end directly, so the end itself must keep them apart.
TEST_F(ChannelThreadsTest, RecordsOfTwoWritersNeverInterleave) {
  IPCImpl engine;
  ASSERT_TRUE(engine.Initialize_IPC_Channel(kCaller_Deploy));
  ASSERT_TRUE(IPC_Initialize_Channel(kCaller_WOXDeploy));
  MsgPipe& sharedEnd = IPCImpl::Get_IPC_Instance()->pipes.writeEnd;
  constexpr std::uint32_t kPerWriter = 300;
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (std::uint32_t sender = 0; sender < 2; ++sender) {
    writers.emplace_back([&, sender] {
      while (!go.load()) std::this_thread::yield();
      for (std::uint32_t serial = 0; serial < kPerWriter; ++serial) {
        Packet packet = pipetest::stampedPacket(sender, serial);
        if (sender == 0) {
          IPC_Send_Data(packet);
        } else {
          sharedEnd.Write(&packet, sizeof packet);
        }
      }
    });
  }
  go = true;
  std::map<std::uint32_t, std::uint32_t> next;
  std::uint32_t received = 0, broken = 0, outOfOrder = 0;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (received < 2 * kPerWriter && std::chrono::steady_clock::now() < deadline) {
    Packet packet;
    if (engine.pipes.Read(packet) == kID_Invalid) {  // the engine's end does not wait
      std::this_thread::sleep_for(1ms);
      continue;
    }
    // A slow reader keeps the FIFO close to full, where the kernel takes a
    // record in parts.
    if (received % 8 == 0) std::this_thread::sleep_for(2ms);
    std::uint32_t sender = 0, serial = 0;
    if (!pipetest::isWellStamped(packet, &sender, &serial)) {
      ++broken;
      continue;
    }
    if (serial != next[sender]) ++outOfOrder;
    next[sender] = serial + 1;
    ++received;
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(broken, 0u);
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(received, 2 * kPerWriter);
}

TEST_F(ChannelThreadsTest, SendsRacingTheOpeningAndTerminationOfTheInstanceAreSafe) {
  std::atomic<bool> stop{false};
  std::atomic<int> round{0};
  // Nobody reads what the host sends here, so it sends a few records per
  // round only: a full FIFO would turn every send into a bounded wait for room
  // and the race into a crawl.
  constexpr int kSendsPerRound = 4;
  std::thread host([&] {
    int seenRound = -1;
    int sent = 0;
    while (!stop.load()) {
      int now = round.load();
      if (now != seenRound) {
        seenRound = now;
        sent = 0;
      }
      if (sent < kSendsPerRound) {
        IPC_Send_Data(pipetest::makePacket(kID_Resume, "resume"));
        ++sent;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int r = 0; r < 50; ++r) {
    round.store(r);
    ASSERT_TRUE(IPC_Initialize_Channel(kCaller_Deploy));
    Packet packet;
    IPC_Recv_Data(&packet);
    IPC_Terminate_Channel();
  }
  stop = true;
  host.join();
}

TEST_F(ChannelThreadsTest, TheInstanceIsMadeOnceWhenThreadsAskAtTheSameMoment) {
  IPC_Terminate_Channel();
  ASSERT_EQ(IPCImpl::sInstance, nullptr);
  std::atomic<bool> go{false};
  std::vector<IPCImpl*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = IPCImpl::Get_IPC_Instance();
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  for (IPCImpl* instance : seen) EXPECT_EQ(instance, seen[0]);
}

}  // namespace
