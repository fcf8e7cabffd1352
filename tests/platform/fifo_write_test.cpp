// A write whose reader has gone must be an error for the caller, never a
// SIGPIPE that kills the host.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fifo.h"

namespace {

class WriteWithoutReader : public ::testing::Test {
 protected:
  // The default disposition, which would end the process on SIGPIPE.
  void SetUp() override { previous_ = std::signal(SIGPIPE, SIG_DFL); }
  void TearDown() override { std::signal(SIGPIPE, previous_); }
  void (*previous_)(int) = nullptr;
};

TEST_F(WriteWithoutReader, PipeGivesEpipeAndNoSignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const char record[] = "record";
  EXPECT_EQ(platform::writeOnce(ends[1], record, sizeof record), -EPIPE);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  close(ends[1]);
}

TEST_F(WriteWithoutReader, SocketGivesEpipeAndNoSignal) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  close(ends[0]);
  const char record[] = "record";
  EXPECT_EQ(platform::writeOnce(ends[1], record, sizeof record), -EPIPE);
  close(ends[1]);
}

TEST(WriteWithReader, PipeAndSocketStillCarryTheBytes) {
  int pipeEnds[2];
  int socketEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socketEnds), 0);
  for (int* ends : {pipeEnds, socketEnds}) {
    EXPECT_EQ(platform::writeOnce(ends[1], "abc", 3), 3);
    char got[4] = {};
    EXPECT_EQ(read(ends[0], got, 3), 3);
    EXPECT_STREQ(got, "abc");
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
