// A write whose reader has gone must be an error for the caller, never a
// SIGPIPE that kills the host.
#include <gtest/gtest.h>

#include <pthread.h>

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

// The pipe-only write, on a thread that leaves SIGPIPE open and on one that
// blocks it itself: EPIPE, no signal of its own left behind, the thread's
// mask as it was, and a SIGPIPE the thread already had pending kept for it.
TEST_F(WriteWithoutReader, PipeOnlyWriteGivesEpipeAndKeepsTheThreadsSignals) {
  struct Case {
    const char* name;
    bool blockFirst;
    bool pendingFirst;
  } cases[] = {{"open", false, false}, {"blocked", true, false}, {"pending", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(c.blockFirst ? SIG_BLOCK : SIG_UNBLOCK, &pipeSignal, &before);
    if (c.pendingFirst) pthread_kill(pthread_self(), SIGPIPE);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const char record[] = "record";
    EXPECT_EQ(platform::writePipeOnce(ends[1], record, sizeof record), -EPIPE);
    close(ends[1]);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), c.pendingFirst ? 1 : 0);
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGPIPE), c.blockFirst ? 1 : 0);
    if (c.pendingFirst) {
      const timespec noWait{0, 0};
      EXPECT_EQ(sigtimedwait(&pipeSignal, nullptr, &noWait), SIGPIPE);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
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
    if (ends == pipeEnds) {
      EXPECT_EQ(platform::writePipeOnce(ends[1], "xyz", 3), 3);
      EXPECT_EQ(read(ends[0], got, 3), 3);
      EXPECT_STREQ(got, "xyz");
    }
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
