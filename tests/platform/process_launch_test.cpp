// A program's standard output handed to a descriptor of ours, and waiting for
// one program on the calling thread: its exit status, an end by a signal, a
// wait interrupted by a signal, a host that ignores SIGCHLD, and the reaper
// busy with other programs meanwhile. Every program is a real child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/process_launch.h"
#include "utils/launch_children.h"

namespace {

constexpr const char kShell[] = "/bin/sh";

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// A pipe whose ends close with the object.
struct Pipe {
  Pipe() { EXPECT_EQ(platform::createPipePair(fds), 0); }
  ~Pipe() {
    closeWrite();
    if (fds[0] >= 0) ::close(fds[0]);
  }
  void closeWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// Runs `sh -c script` with its standard output into a pipe; the output read
// to its end and the waited-for status.
struct Outcome {
  std::string output;
  int waitResult = -1;
  int status = -100;
};
Outcome runCaptured(const std::string& script, const std::vector<int>& handedOn = {}) {
  Pipe out;
  platform::LaunchSetup setup;
  setup.standardOutput = out.fds[1];
  setup.closeStandardInput = true;
  setup.handedOn = handedOn;
  int pid = -1;
  Outcome outcome;
  if (platform::spawnProgram(kShell, {"sh", "-c", script}, setup, &pid) != 0) return outcome;
  out.closeWrite();
  outcome.output = readAll(out.fds[0]);
  outcome.waitResult = platform::waitForProgram(pid, &outcome.status);
  return outcome;
}

class ProcessLaunchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(launchtest::noChildLeft()) << "a program was left behind";
  }
};

struct CapturedCase {
  const char* name;
  const char* script;
  const char* output;
  int status;
};

TEST_F(ProcessLaunchTest, TheProgramWritesIntoTheGivenDescriptorAndItsStatusIsCollected) {
  const std::vector<CapturedCase> cases = {
      {"two lines, status 3", "printf 'a\\nb\\n'; exit 3", "a\nb\n", 3},
      {"nothing, status 0", "exit 0", "", 0},
      {"status 255", "echo x; exit 255", "x\n", 255},
      {"ended by a signal", "echo before; kill -TERM $$", "before\n", -1},
      // Standard input is closed: a read finds no descriptor.
      {"no standard input", "read line 2>/dev/null || echo no-input", "no-input\n", 0},
  };
  for (const CapturedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = runCaptured(c.script);
    EXPECT_EQ(outcome.waitResult, 0);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.status, c.status);
  }
}

TEST_F(ProcessLaunchTest, StandardOutputAndHandedOnDescriptorsStayApart) {
  Pipe handed;
  Pipe out;
  platform::LaunchSetup setup;
  setup.standardOutput = out.fds[1];
  setup.handedOn = {handed.fds[1]};
  int pid = -1;
  ASSERT_EQ(platform::spawnProgram(kShell, {"sh", "-c", "echo out; echo handed >&3"}, setup, &pid),
            0);
  out.closeWrite();
  handed.closeWrite();
  EXPECT_EQ(readAll(out.fds[0]), "out\n");
  EXPECT_EQ(readAll(handed.fds[0]), "handed\n");
  int status = -100;
  EXPECT_EQ(platform::waitForProgram(pid, &status), 0);
  EXPECT_EQ(status, 0);
}

TEST_F(ProcessLaunchTest, TheReaperBusyWithOtherProgramsNeverTakesTheWaitedOne) {
  for (int i = 0; i < 3; ++i) {
    int other = -1;
    ASSERT_EQ(platform::spawnDetachedProgram(kShell, {"sh", "-c", "exit 0"}, &other), 0);
  }
  int held = -1;
  ASSERT_EQ(platform::spawnDetachedProgram(kShell, {"sh", "-c", "sleep 0.3"}, &held), 0);
  // Ours ends while the reaper is awake for the others.
  Outcome outcome = runCaptured("echo mine; exit 7");
  EXPECT_EQ(outcome.waitResult, 0);
  EXPECT_EQ(outcome.status, 7);
  EXPECT_EQ(outcome.output, "mine\n");
}

void onAlarm(int) {}

TEST_F(ProcessLaunchTest, AWaitInterruptedByASignalGoesOn) {
  struct sigaction quiet {};
  quiet.sa_handler = onAlarm;  // no SA_RESTART: waitpid sees EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &quiet, &previous), 0);
  itimerval every50ms{{0, 50000}, {0, 50000}};
  itimerval off{};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every50ms, nullptr), 0);
  Outcome outcome = runCaptured("sleep 0.4; exit 5");
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(outcome.waitResult, 0);
  EXPECT_EQ(outcome.status, 5);
}

TEST_F(ProcessLaunchTest, AHostThatIgnoresSigchldLosesTheStatus) {
  Outcome outcome;
  {
    launchtest::IgnoringSigchld ignoring;
    ASSERT_TRUE(ignoring.active());
    outcome = runCaptured("echo gone; exit 0");
  }
  EXPECT_EQ(outcome.output, "gone\n");
  EXPECT_EQ(outcome.waitResult, ECHILD);
  EXPECT_EQ(outcome.status, -100) << "no status is made up";
}

TEST_F(ProcessLaunchTest, OnlyAChildOfOursCanBeWaitedFor) {
  int status = -100;
  EXPECT_EQ(platform::waitForProgram(0, &status), EINVAL);
  EXPECT_EQ(platform::waitForProgram(-1, &status), EINVAL);
  EXPECT_EQ(platform::waitForProgram(1, &status), ECHILD);
  EXPECT_EQ(status, -100);
}

}  // namespace
