// Fixtures shared by the message-pipe tests: FIFOs of a test's own in its
// sandbox, the fixed FIFO names in /tmp cleared before and after each test,
// packets with recognisable contents, and a look at the open descriptors.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/fifo_pair.h"
#include "deploy/pipes/ipc_channel.h"
#include "deploy/pipes/msg_pipe.h"
#include "deploy/pipes/packet.h"
#include "platform/fifo.h"
#include "support/test_env.h"

namespace pipetest {

inline const char* const kFixedPaths[] = {
    naxpipes::kDeployWoxReadsPath, naxpipes::kDeployWoxWritesPath,
    naxpipes::kUpdaterWoxReadsPath, naxpipes::kUpdaterWoxWritesPath};

// Whatever stands under the fixed names goes (a FIFO, a planted file or link).
inline void removeFixedPaths() {
  for (const char* path : kFixedPaths) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

// What another local user may have put under a fixed name before the channel
// is opened.
enum class Plant { kRegularFile, kLinkToFifo, kDanglingLink, kFolder, kForeignFifo };

// Only root can give a FIFO to another user.
inline bool plantNeedsRoot(Plant plant) { return plant == Plant::kForeignFifo; }

// Puts that kind of thing at path: a regular file holding "planted", a link to
// a FIFO made at linkTarget, a link to linkTarget left missing, a folder, or a
// FIFO of user 65534. Call it through ASSERT_NO_FATAL_FAILURE.
inline void plantUnder(Plant plant, const char* path, const std::string& linkTarget) {
  namespace fs = std::filesystem;
  switch (plant) {
    case Plant::kRegularFile:
      naxtest::writeFile(path, "planted");
      break;
    case Plant::kLinkToFifo:
      ASSERT_EQ(platform::createFifo(linkTarget.c_str(), 0600), 0);
      fs::create_symlink(linkTarget, path);
      break;
    case Plant::kDanglingLink:
      fs::create_symlink(linkTarget, path);
      break;
    case Plant::kFolder:
      fs::create_directory(path);
      break;
    case Plant::kForeignFifo:
      ASSERT_EQ(platform::createFifo(path, 0666), 0);
      ASSERT_EQ(chown(path, 65534, 65534), 0);
      break;
  }
}

inline bool isFifo(const std::string& path) {
  platform::FileFacts facts;
  return platform::describePath(path.c_str(), &facts) == 0 && facts.isFifo;
}

inline unsigned modeOf(const std::string& path) {
  platform::FileFacts facts;
  EXPECT_EQ(platform::describePath(path.c_str(), &facts), 0) << path;
  return facts.mode;
}

// The descriptors open in this process right now.
inline std::set<std::string> openDescriptors() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    names.insert(entry.path().filename().string());
  }
  // The listing's own descriptor was open while it ran; it is gone by now.
  std::set<std::string> live;
  for (const std::string& name : names) {
    std::error_code ec;
    if (std::filesystem::exists("/proc/self/fd/" + name, ec)) live.insert(name);
  }
  return live;
}

inline bool descriptorIsOpen(int fd) {
  std::error_code ec;
  return fd >= 0 && std::filesystem::exists("/proc/self/fd/" + std::to_string(fd), ec);
}

inline Packet makePacket(PACKET_ID id, const char* text) {
  Packet packet;
  packet.mid = id;
  std::strncpy(packet.m_data.msgBuffer, text, kPacketTextSize - 1);
  return packet;
}

// A packet whose every field says who sent it and which one it is, so that a
// record put together from two writes shows.
inline Packet stampedPacket(std::uint32_t sender, std::uint32_t serial) {
  Packet packet;
  packet.mid = static_cast<PACKET_ID>(100 + sender);
  packet.m_data.statusCode = static_cast<std::int16_t>(sender);
  packet.m_data.reserved = serial;
  packet.m_data.progressType = sender;
  packet.m_data.payloadProgress = serial;
  packet.m_data.totalProgress = sender;
  std::memset(packet.m_data.msgBuffer, 'a' + static_cast<int>(sender % 26), kPacketTextSize);
  return packet;
}

inline bool isWellStamped(const Packet& packet, std::uint32_t* sender, std::uint32_t* serial) {
  std::uint32_t who = static_cast<std::uint32_t>(packet.mid) - 100;
  if (packet.m_data.statusCode != static_cast<std::int16_t>(who) ||
      packet.m_data.progressType != who || packet.m_data.totalProgress != who ||
      packet.m_data.payloadProgress != packet.m_data.reserved) {
    return false;
  }
  char fill = static_cast<char>('a' + static_cast<int>(who % 26));
  for (char c : packet.m_data.msgBuffer) {
    if (c != fill) return false;
  }
  *sender = who;
  *serial = packet.m_data.reserved;
  return true;
}

// A FIFO of the test's own in the sandbox, with a write end (read-write,
// non-blocking, so it never waits) and a read end in the requested mode
// (opened after the write end, so a blocking open returns at once).
class SandboxFifo {
 public:
  explicit SandboxFifo(platform::FifoOpenMode readMode, const char* name = "channel.fifo")
      : path_(naxtest::sandboxDir() + "/" + name) {
    EXPECT_EQ(platform::createFifo(path_.c_str(), 0600), 0);
    EXPECT_EQ(platform::openFifo(path_.c_str(), platform::FifoOpenMode::kReadWriteNonBlocking,
                                 &writer.fd),
              0);
    EXPECT_EQ(platform::openFifo(path_.c_str(), readMode, &reader.fd), 0);
  }
  ~SandboxFifo() {
    reader.TryClose();
    writer.TryClose();
    platform::removePath(path_.c_str());
  }
  SandboxFifo(const SandboxFifo&) = delete;
  SandboxFifo& operator=(const SandboxFifo&) = delete;

  const std::string& path() const { return path_; }

  MsgPipe reader;
  MsgPipe writer;

 private:
  std::string path_;
};

// Clears the fixed FIFO names and the channel's state around every test, so
// that no test sees another's FIFOs, instance or wake.
class FixedFifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    naxpipes::clearChannelWake();
    removeFixedPaths();
  }
  void TearDown() override {
    IPC_Terminate_Channel();
    naxpipes::clearChannelWake();
    removeFixedPaths();
  }
};

}  // namespace pipetest
