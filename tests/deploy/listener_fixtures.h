// Fixtures shared by the deployment-listener tests: the library initialised
// with a callback that collects every message, the template an install
// session would set, the engine stand-in as a real child process (or a
// test's own engine end of the channel), and the fixed FIFO names cleared
// around each test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "deploy/listener_thread.h"
#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/fifo_pair.h"
#include "deploy/pipes/ipc_channel.h"
#include "deploy/pipes/ipc_impl.h"
#include "deploy/pipes/packet.h"
#include "frame/host_interface.h"
#include "frame/message_object.h"
#include "frame/nax_applet.h"
#include "platform/fifo.h"
#include "platform/process_launch.h"
#include "support/timing.h"
#include "support/test_env.h"

namespace listenertest {

using namespace std::chrono_literals;

inline const std::string kEngine = std::string(NAX_BINARY_DIR) + "/tools/deploy-engine";

// Every text the host callback received, in order.
class Collector {
 public:
  void add(const char* text) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      texts_.push_back(text != nullptr ? text : "");
      threads_.push_back(std::this_thread::get_id());
      hook = hook_;
      arrived_.notify_all();
    }
    if (hook) hook(text != nullptr ? text : "");
  }
  bool waitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_for(hold, limit, [&] { return texts_.size() >= count; });
  }
  std::vector<std::string> texts_copy() {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }
  std::vector<std::thread::id> threads_copy() {
    std::lock_guard<std::mutex> hold(mutex_);
    return threads_;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_.size();
  }
  // Runs on the listener thread after each message is recorded, outside the
  // collector's lock (a test blocks or steers the host there).
  void setHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    hook_ = std::move(hook);
  }
  void reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.clear();
    threads_.clear();
    hook_ = nullptr;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> texts_;
  std::vector<std::thread::id> threads_;
  std::function<void(const std::string&)> hook_;
};

inline Collector& collector() {
  static Collector* instance = new Collector();
  return *instance;
}

inline void collectMessage(const char* xml) { collector().add(xml); }

// One received message: its name and its body's markup, as the host reads them.
struct Received {
  std::string message;
  std::string body;
};

inline std::vector<Received> receivedMessages() {
  std::vector<Received> out;
  for (const std::string& text : collector().texts_copy()) {
    MessageObject parsed(text);
    out.push_back({parsed.message, parsed.xmlData});
  }
  return out;
}

// What startApplet keeps of its own command (source and target swapped).
inline MessageObject sessionTemplate() {
  MessageObject message;
  message.targetType = "applet";
  message.targetID = "InstallerUI";
  message.targetVersion = "2.0";
  message.sourceID = "NAXNative";
  message.sourceVersion = "1.0";
  message.message = "startApplet";
  message.xmlData = "<naxargs><mode>Install</mode><media_path>/Volumes/M</media_path></naxargs>";
  message.windowID = "7";
  return message;
}

inline bool listenerGone(std::chrono::milliseconds limit = 10s) {
  return naxtest::eventually([] { return liveDEListenThreads() == 0; }, limit);
}

inline bool listenerRegistered() {
  return NaxApplet::getInstance()->listenThread != std::thread::id();
}

inline void removeFixedFifos() {
  for (const char* path : {naxpipes::kDeployWoxReadsPath, naxpipes::kDeployWoxWritesPath}) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

inline int threadsOfThisProcess() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The event descriptors open in this process (the channel's wake is one).
inline int eventDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == "anon_inode:[eventfd]") ++count;
  }
  return count;
}

// The engine stand-in as a child process.
class EngineChild {
 public:
  EngineChild() = default;
  ~EngineChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      reap(true, &status);
    }
  }
  EngineChild(const EngineChild&) = delete;
  EngineChild& operator=(const EngineChild&) = delete;

  // Starts the engine with the engine's command line and extra arguments.
  bool start(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {kEngine,
                                     "--deploymentFile=" + naxtest::sandboxDir() + "/deploy.xml",
                                     "--userWOXPath=" + naxtest::sandboxDir(), "--step-ms=0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    int pid = -1;
    if (platform::spawnProgram(kEngine, argv, platform::LaunchSetup(), &pid) != 0) return false;
    pid_ = pid;
    return true;
  }
  // Plays the scenario text (written to the sandbox), recording to record().
  bool play(const std::string& scenario) {
    naxtest::writeFile(scenarioPath(), scenario);
    return start({"--scenario=" + scenarioPath(), "--record=" + recordPath()});
  }
  // The exit status, or -1 when it did not end within the limit.
  int wait(std::chrono::milliseconds limit = 10s) {
    int status = -1;
    naxtest::eventually([&] { return reap(false, &status); }, limit);
    return status;
  }
  std::string record() const { return naxtest::readFile(recordPath()); }

  static std::string scenarioPath() { return naxtest::sandboxDir() + "/scenario.txt"; }
  static std::string recordPath() { return naxtest::sandboxDir() + "/engine.record"; }

 private:
  bool reap(bool block, int* status) {
    if (pid_ <= 0) return true;
    int raw = 0;
    pid_t done = -1;
    do {
      done = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return false;
    pid_ = -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
  }
  pid_t pid_ = -1;
};

// The engine's end of the channel opened by the test itself, in this process
// (an IPCImpl of its own, beside the process's instance that the listener uses).
class OwnEngineEnd {
 public:
  OwnEngineEnd() = default;
  OwnEngineEnd(const OwnEngineEnd&) = delete;
  OwnEngineEnd& operator=(const OwnEngineEnd&) = delete;

  void open() { ASSERT_TRUE(channel_.Initialize_IPC_Channel(kCaller_Deploy)); }
  void send(const Packet& packet) { channel_.pipes.writeEnd.Write(&packet, sizeof packet); }
  // One write of the bytes as they are: a part of a record, or its rest.
  void sendRaw(const void* bytes, std::size_t length) {
    channel_.pipes.writeEnd.RawWrite(bytes, length);
  }
  // Closes the engine's ends, as an engine that goes away does.
  void close() {
    channel_.pipes.writeEnd.TryClose();
    channel_.pipes.readEnd.TryClose();
  }
  // One record from the library, waiting up to limit.
  bool receive(Packet* packet, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (channel_.pipes.readEnd.Read(*packet) != kID_Invalid) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      platform::waitReadable(channel_.pipes.readEnd.fd, -1,
                             static_cast<int>(std::min<long long>(left.count(), 20)));
    }
  }

 private:
  IPCImpl channel_;
};

inline Packet packetOf(PACKET_ID id, const char* text = "") {
  Packet packet;
  packet.mid = id;
  std::strncpy(packet.m_data.msgBuffer, text, kPacketTextSize - 1);
  return packet;
}

inline Packet progressOf(std::uint32_t type, const char* text, double payload = 0,
                         double total = 0) {
  Packet packet = packetOf(kID_Progress, text);
  packet.m_data.progressType = type;
  packet.m_data.payloadProgress = payload;
  packet.m_data.totalProgress = total;
  return packet;
}

// The library initialised with the collecting callback and the session's
// template; the FIFO names and the channel's state cleared around each test.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kEngine)) << "build the deploy-engine target: " << kEngine;
    naxpipes::clearChannelWake();
    removeFixedFifos();
    collector().reset();
    initializeApplet(collectMessage, nullptr);
    NaxApplet::getInstance()->setReplyTemplate(sessionTemplate());
    naxtest::writeFile(naxtest::sandboxDir() + "/deploy.xml",
                       "<deployment><payload id=\"P1\"/><payload id=\"P2\"/></deployment>");
  }
  void TearDown() override {
    finalizeApplet();
    EXPECT_TRUE(listenerGone());
    IPC_Terminate_Channel();
    naxpipes::clearChannelWake();
    removeFixedFifos();
  }

  std::string log() { return naxtest::readFile(naxtest::logFilePath()); }
  // The log is written in batches; finalizing the logger flushes it.
  std::string flushedLog() {
    finalizeApplet();
    return log();
  }
};

}  // namespace listenertest
