// Starting a child joined by two pipes, and one without a channel: what the
// child is given (argument vector, descriptors), packets both ways, the end of
// the exchange, and programs that cannot be started.
#include "deploy/pipes/spawn_child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "deploy/pipes/basic_exception.h"
#include "pipe_fixtures.h"
#include "platform/process_launch.h"
#include "support/test_env.h"
#include "utils/launch_children.h"

namespace {

using launchtest::awaitFile;
using launchtest::splitArgv;

constexpr const char kShell[] = "/bin/sh";

// Records its open descriptors and its argument vector, then copies every
// byte from its channel's read descriptor to its write descriptor. Run as
// /bin/sh -c kEchoChild sh OUT, so the two descriptor texts are $2 and $3.
// (The shell keeps a copy of a redirected output while a command of a list
// runs; "exec >" redirects its own output for good, so the listing shows only
// what the child was given.)
constexpr const char kEchoChild[] =
    "exec >\"$1.fds\"; ls /proc/$$/fd; exec >&2; "
    "cat /proc/$$/cmdline > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; "
    "eval \"exec cat <&$2 >&$3\"";

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The wake event that record transfers wait on is made on first use and
    // kept until the library is finalised.
    naxpipes::channelWakeDescriptor();
    before_ = pipetest::openDescriptors();
  }
  void TearDown() override {
    EXPECT_TRUE(launchtest::noChildLeft()) << "a child was left running or a zombie";
    EXPECT_EQ(pipetest::openDescriptors(), before_) << "a descriptor was left open";
  }

  // The message of what SpawnWithMsgPipes throws; "" when it returns.
  static std::string spawnFailure(MsgPipes& pipes, const char* path, const char* const* argv) {
    try {
      int pid = SpawnWithMsgPipes(pipes, path, argv);
      waitpid(pid, nullptr, 0);
    } catch (const QORV::BasicException& e) {
      return e.message;
    }
    return "";
  }

  static int exitStatusOf(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::string out_ = naxtest::sandboxDir() + "/child";
  std::set<std::string> before_;
};

TEST_F(SpawnTest, TheChildFindsItsChannelAsItsLastTwoArgumentsAndNothingElseOpen) {
  const char* argv[] = {"-c", kEchoChild, "sh", out_.c_str(), nullptr};
  {
    MsgPipes pipes;
    int pid = SpawnWithMsgPipes(pipes, kShell, argv);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(splitArgv(awaitFile(out_)),
              (std::vector<std::string>{kShell, "-c", kEchoChild, "sh", out_, "3", "4"}));
    // Standard input closed; output and error shared; the channel at 3 and 4.
    EXPECT_EQ(naxtest::readFile(out_ + ".fds"), "1\n2\n3\n4\n");
    EXPECT_GE(pipes.readEnd.fd, 0);
    EXPECT_GE(pipes.writeEnd.fd, 0);
    EXPECT_FALSE(platform::isNonBlocking(pipes.readEnd.fd));
    EXPECT_FALSE(platform::isNonBlocking(pipes.writeEnd.fd));
    EXPECT_NE(fcntl(pipes.readEnd.fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(pipes.writeEnd.fd, F_GETFD) & FD_CLOEXEC, 0);
    pipes.writeEnd.TryClose();
    EXPECT_EQ(exitStatusOf(pid), 0);
  }
}

TEST_F(SpawnTest, PacketsGoToTheChildAndComeBackWholeUntilTheParentCloses) {
  const char* argv[] = {"-c", kEchoChild, "sh", out_.c_str(), nullptr};
  MsgPipes pipes;
  int pid = SpawnWithMsgPipes(pipes, kShell, argv);
  for (std::uint32_t serial = 0; serial < 20; ++serial) {
    Packet sent = pipetest::stampedPacket(serial % 3, serial);
    pipes.writeEnd.Write(&sent, sizeof sent);
    Packet received;
    ASSERT_EQ(pipes.Read(received), sent.mid) << serial;
    std::uint32_t sender = 0;
    std::uint32_t echoed = 0;
    ASSERT_TRUE(pipetest::isWellStamped(received, &sender, &echoed)) << serial;
    EXPECT_EQ(echoed, serial);
  }
  // The child's input ends with the parent's write end; so does its output.
  pipes.writeEnd.TryClose();
  Packet after;
  EXPECT_EQ(pipes.Read(after), kID_Invalid);
  EXPECT_EQ(exitStatusOf(pid), 0);
}

TEST_F(SpawnTest, ArgumentsWithShellCharactersReachTheChildUnchanged) {
  const std::string marker = naxtest::sandboxDir() + "/injected";
  const std::string semicolon = "x; touch " + marker;
  const std::string substitution = "$(touch " + marker + ")";
  const char* argv[] = {"-c",
                        launchtest::kRecordArgv,
                        "sh",
                        out_.c_str(),
                        "two words",
                        "'quoted'",
                        semicolon.c_str(),
                        substitution.c_str(),
                        "",
                        nullptr};
  MsgPipes pipes;
  int pid = SpawnWithMsgPipes(pipes, kShell, argv);
  EXPECT_EQ(exitStatusOf(pid), 0);
  EXPECT_EQ(splitArgv(awaitFile(out_)),
            (std::vector<std::string>{kShell, "-c", launchtest::kRecordArgv, "sh", out_,
                                      "two words", "'quoted'", semicolon, substitution, "", "3",
                                      "4"}));
  EXPECT_FALSE(naxtest::pathExists(marker));
}

TEST_F(SpawnTest, EndsHeldBeforeAreClosedWhenTheNewOnesAreStored) {
  MsgPipes pipes;
  pipes.readEnd.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pipes.writeEnd.fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const char* argv[] = {"-c", "exit 0", nullptr};
  int pid = SpawnWithMsgPipes(pipes, kShell, argv);
  EXPECT_EQ(exitStatusOf(pid), 0);
  // Only the two new ends are open beside what the test had.
  std::set<std::string> now = pipetest::openDescriptors();
  EXPECT_EQ(now.size(), before_.size() + 2);
  EXPECT_TRUE(now.count(std::to_string(pipes.readEnd.fd)));
  EXPECT_TRUE(now.count(std::to_string(pipes.writeEnd.fd)));
}

TEST_F(SpawnTest, AProgramThatCannotBeRunThrowsInTheCallerAndLeavesNothingBehind) {
  const std::string plain = naxtest::sandboxDir() + "/plain.txt";
  naxtest::writeFile(plain, "text\n");
  const std::string garbage = naxtest::sandboxDir() + "/garbage";
  naxtest::writeFile(garbage, "\x01\x02\x03\x04");
  chmod(garbage.c_str(), 0755);
  struct Case {
    const char* label;
    const char* path;
  } cases[] = {{"missing", "/nonexistent/program"},
               {"no execute permission", plain.c_str()},
               {"a folder", "/tmp"},
               {"not a program", garbage.c_str()},
               {"no path", nullptr}};
  const char* argv[] = {"arg", nullptr};
  for (const Case& c : cases) {
    MsgPipes pipes;
    int keptRead = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pipes.readEnd.fd = keptRead;
    EXPECT_EQ(spawnFailure(pipes, c.path, argv), "Exec failed") << c.label;
    EXPECT_EQ(pipes.readEnd.fd, keptRead) << c.label << ": the pipes must stay as they were";
    EXPECT_EQ(pipes.writeEnd.fd, MsgPipe::g_invalidVal) << c.label;
    EXPECT_TRUE(pipetest::descriptorIsOpen(keptRead)) << c.label;
  }
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());
}

// --- without a channel ------------------------------------------------------

TEST_F(SpawnTest, NoConnectionStartsTheProgramWithItsArgumentsAndReapsIt) {
  const char* argv[] = {"-c", launchtest::kRecordArgv, "sh", out_.c_str(), "a b", "c;d", nullptr};
  ASSERT_TRUE(SpawnNoConnection(kShell, argv));
  EXPECT_EQ(splitArgv(awaitFile(out_)),
            (std::vector<std::string>{kShell, "-c", launchtest::kRecordArgv, "sh", out_, "a b",
                                      "c;d"}));
  EXPECT_TRUE(naxtest::eventually([] { return platform::reaperPendingCount() == 0; }));
}

TEST_F(SpawnTest, NoConnectionAnswersFalseForWhatCannotBeStarted) {
  const char* argv[] = {nullptr};
  EXPECT_FALSE(SpawnNoConnection(nullptr, argv));
  EXPECT_FALSE(SpawnNoConnection("/nonexistent/program", argv));
  EXPECT_FALSE(SpawnNoConnection("/tmp", nullptr));
  // A null argument list is no arguments.
  const std::string program = naxtest::sandboxDir() + "/record";
  naxtest::writeFile(program, "#!/bin/sh\ncat /proc/$$/cmdline > " + out_ + ".tmp && mv " +
                                  out_ + ".tmp " + out_ + "\n");
  chmod(program.c_str(), 0755);
  EXPECT_TRUE(SpawnNoConnection(program.c_str(), nullptr));
  EXPECT_EQ(splitArgv(awaitFile(out_)), (std::vector<std::string>{kShell, program}));
}

}  // namespace
