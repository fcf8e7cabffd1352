// Starting programs: the argument vector as the program receives it, the paths
// that cannot be started, reaping without touching other children, the
// descriptors a program gets, the bring-to-front wait and the bundle road.
// Every program here is a real child process.
#include "utils/launch_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/pipes/pipe_fixtures.h"
#include "platform/process_launch.h"
#include "platform/process_launch_front.h"
#include "support/test_env.h"
#include "utils/launch_children.h"
#include "utils/log_lines.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the host's own
// child gets the same environment.
extern char** environ;

namespace {

using launchtest::awaitFile;
using launchtest::kRecordArgv;
using utilstest::countOf;
using utilstest::logText;
using utilstest::utilsLine;

constexpr const char kShell[] = "/bin/sh";

// Gives the launch tests a work folder, DEBUG logging and a closing check that no child is left.
// That check counts children of any origin, so a test that starts a process without the library
// has to wait for it itself.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utilstest::enableUnbufferedLogging();
    Logger::getInstance()->setVerbosity(5, nullptr);  // the DEBUG lines too
    work_ = naxtest::sandboxDir() + "/work";
    naxtest::makeDirs(work_);
  }
  void TearDown() override {
    // Done here rather than in the test body, because TearDown also runs after a failed ASSERT and
    // so keeps scripted answers out of the next test.
    platform::setFrontProcessOpsForTesting(nullptr);
    // Polls for up to ten seconds, so a program that is still sleeping when the test body ends
    // gets time to finish and be collected.
    EXPECT_TRUE(launchtest::noChildLeft()) << "a launched program was not reaped";
  }

  // A shebang script in the sandbox, executable.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = work_ + "/" + name;
    naxtest::writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // Arguments for /bin/sh that record the whole argument vector into out.
  static std::vector<std::string> recorder(const std::string& out,
                                           const std::vector<std::string>& extra = {}) {
    // After -c and the script, "sh" becomes $0 and out becomes $1, where the script looks for its
    // output name. The extra arguments therefore start at index 4 of the list.
    std::vector<std::string> args{"-c", kRecordArgv, "sh", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::string work_;
};

// --- the argument vector --------------------------------------------------

TEST_F(LaunchTest, EveryArgumentReachesTheProgramUnchangedAndInOrder) {
  // This file appears if a shell evaluates one of the tricky arguments, whichever form of
  // substitution or chaining it uses.
  const std::string marker = work_ + "/injected";
  const std::vector<std::string> tricky = {
      "two words", "it's \"quoted\"", "a; touch " + marker, "$(touch " + marker + ")",
      "`touch " + marker + "`", "*", "", "line\nbreak", "back\\slash", "$HOME", "-c",
      "| cat >" + marker, "&& exit 3"};
  const std::string out = work_ + "/argv";
  std::vector<std::string> args = recorder(out, tricky);

  ASSERT_TRUE(utilLaunchTask(kShell, args));

  // The program's own path comes first in its argument vector, ahead of the arguments passed by
  // the caller.
  std::vector<std::string> expected{kShell};
  expected.insert(expected.end(), args.begin(), args.end());
  // If the program never writes its file, awaitFile gives "", which splits into an empty vector,
  // so the comparison fails instead of hanging.
  EXPECT_EQ(launchtest::splitArgv(awaitFile(out)), expected);
  EXPECT_FALSE(naxtest::pathExists(marker)) << "an argument was run as a command";

  std::string log = logText();
  EXPECT_EQ(countOf(log, utilsLine("DEBUG", "Launch Process at path /bin/sh")), 1) << log;
  EXPECT_EQ(countOf(log, utilsLine("DEBUG", "Launch Process With Arg 0 : -c")), 1) << log;
  EXPECT_EQ(countOf(log, utilsLine("DEBUG", "Launch Process With Arg 4 : two words")), 1) << log;
  // The empty argument is the seventh tricky one, so its index is 4 + 6 = 10. It must be logged
  // and not skipped, though nothing follows the colon.
  EXPECT_EQ(countOf(log, utilsLine("DEBUG", "Launch Process With Arg 10 : ")), 1) << log;
  // Four recorder arguments and thirteen tricky ones make 17 lines; the program's path is not
  // counted as an argument.
  EXPECT_EQ(countOf(log, "Launch Process With Arg "), static_cast<int>(args.size()));
  EXPECT_EQ(countOf(log, utilsLine("INFO", "Launch Process With Task ")), 1) << log;
  EXPECT_EQ(countOf(log, "Launching process"), 0) << "utilLaunchTask never waits";
}

TEST_F(LaunchTest, NoArgumentsGiveTheProgramOnlyItsName) {
  const std::string out = work_ + "/argv";
  // The output path is written into the script's body, since the launch passes no argument that
  // could carry it.
  std::string program = script("record", "cat /proc/$$/cmdline > " + out + ".tmp && mv " + out +
                                             ".tmp " + out);
  ASSERT_TRUE(utilLaunchTask(program, {}));
  // The kernel runs the script's interpreter with the script as its argument.
  EXPECT_EQ(launchtest::splitArgv(awaitFile(out)),
            (std::vector<std::string>{"/bin/sh", program}));
  EXPECT_EQ(countOf(logText(), "Launch Process With Arg "), 0);
}

// --- paths that cannot be started -----------------------------------------

TEST_F(LaunchTest, PathsThatCannotBeStartedAnswerFalseAndLeaveNothingBehind) {
  const std::string plain = work_ + "/plain.txt";
  naxtest::writeFile(plain, "not a program\n");
  const std::string garbage = work_ + "/garbage";
  naxtest::writeFile(garbage, "\x01\x02\x03 not an executable");
  // With the execute bit set, permission is not the obstacle; the content is, having neither a
  // binary header nor a #! line.
  chmod(garbage.c_str(), 0755);
  const std::string dangling = work_ + "/dangling";
  std::filesystem::create_symlink(work_ + "/nowhere", dangling);

  // The cases split at existence. An empty path, or one that leads to nothing, fails before
  // anything is logged; an existing path that cannot be run logs the task line and then fails in
  // the launch itself.
  struct Case {
    const char* label;
    std::string path;
    bool bringToFront;
    bool logsTask;  // got as far as the task road
  } cases[] = {
      {"empty path", "", false, false},
      {"empty path, to front", "", true, false},
      {"nothing there", work_ + "/missing", false, false},
      {"dangling link", dangling, true, false},
      {"a folder", work_, false, true},
      {"a folder, to front", work_, true, true},
      {"no execute permission", plain, false, true},
      {"not a program", garbage, true, true},
  };
  // One snapshot serves all eight cases, so a descriptor left open by any of the failures shows in
  // the comparison after the loop.
  const std::set<std::string> before = pipetest::openDescriptors();
  for (const Case& c : cases) {
    const std::string logBefore = logText();
    EXPECT_FALSE(utilLaunchProcess(c.path, {"arg"}, c.bringToFront)) << c.label;
    const std::string added = logText().substr(logBefore.size());
    if (c.logsTask) {
      EXPECT_EQ(countOf(added, utilsLine("INFO", "Launch Process With Task ")), 1) << c.label;
      // No waiting for the front follows a failed launch, even in the cases that ask for it.
      EXPECT_EQ(countOf(added, "Launching process"), 0) << c.label;
    } else {
      EXPECT_EQ(added, "") << c.label << ": no log line";
    }
  }
  EXPECT_EQ(pipetest::openDescriptors(), before);
  // Checked without polling: once a failed launch has returned, not even a zombie may remain.
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());
  EXPECT_EQ(platform::reaperPendingCount(), 0);
}

// --- running on, and reaping ----------------------------------------------

TEST_F(LaunchTest, TheCallReturnsAtOnceAndTheEndedProgramIsReaped) {
  const std::string out = work_ + "/done";
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(utilLaunchTask(kShell, {"-c", "sleep 2; echo done > " + out}));
  // The program sleeps for 2 s, so a call that waited for it could not come in under this limit.
  EXPECT_LT(naxtest::secondsSince(start), 1.5) << "the launch must not wait for the program";
  std::vector<launchtest::ChildProcess> running = launchtest::childrenOfThisProcess();
  // The sleep started by the shell is a child of the shell, not of this process, so one entry is
  // expected.
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running[0].state, 'Z');

  EXPECT_EQ(awaitFile(out), "done\n");
  EXPECT_TRUE(launchtest::noChildLeft()) << "the ended program stayed a zombie";
  EXPECT_TRUE(naxtest::eventually([] { return platform::reaperPendingCount() == 0; }));
}

TEST_F(LaunchTest, ManyProgramsEndingTogetherAreAllReaped) {
  for (int i = 0; i < 40; ++i) {
    // Half end at once and half after 0.1 s with status 3; a program's own exit status does not
    // turn its launch into a failure. Standard signals do not queue, so endings this close
    // together need not bring one SIGCHLD each.
    ASSERT_TRUE(utilLaunchTask(kShell, {"-c", i % 2 == 0 ? "exit 0" : "sleep 0.1; exit 3"}));
  }
  EXPECT_TRUE(launchtest::noChildLeft());
  EXPECT_TRUE(naxtest::eventually([] { return platform::reaperPendingCount() == 0; }));
}

TEST_F(LaunchTest, ChildrenTheLibraryDidNotLaunchAreNeverWaitedFor) {
  // A child of the host's own, started beside the library's programs: its
  // exit status must still be there for the host.
  pid_t own = -1;
  char* argv[] = {const_cast<char*>(kShell), const_cast<char*>("-c"),
                  const_cast<char*>("sleep 0.3; exit 7"), nullptr};
  ASSERT_EQ(posix_spawn(&own, kShell, nullptr, nullptr, argv, environ), 0);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(utilLaunchTask(kShell, {"-c", "exit 0"}));
  // Asks for the reaper's count and not for noChildLeft(), which would also count the host's child
  // and could not succeed before the waitpid below.
  ASSERT_TRUE(naxtest::eventually([] { return platform::reaperPendingCount() == 0; }));
  // Let the host's child end too, while the reaper could still be about.
  ASSERT_TRUE(utilLaunchTask(kShell, {"-c", "sleep 0.6"}));

  int status = 0;
  // Had the reaper collected this child, waitpid would return -1 with ECHILD. The call also
  // removes the child, which TearDown's check needs.
  ASSERT_EQ(waitpid(own, &status, 0), own);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// --- descriptors ------------------------------------------------------------

TEST_F(LaunchTest, TheProgramGetsOnlyTheStandardDescriptors) {
  // A descriptor of the host without close-on-exec, and one with it.
  int inheritable = open("/dev/null", O_RDONLY);
  int closeOnExec = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(inheritable, 0);
  ASSERT_GE(closeOnExec, 0);
  // Taken with both test descriptors open, so they appear on either side of the later comparison
  // and cancel out.
  const std::set<std::string> before = pipetest::openDescriptors();
  const std::string out = work_ + "/fds";

  // "exec >" so that the shell keeps no copy of its output for the listing.
  ASSERT_TRUE(utilLaunchTask(kShell, {"-c", "exec > " + out + ".tmp; ls /proc/$$/fd; exec >&2; mv " +
                                                out + ".tmp " + out}));
  std::string listed = awaitFile(out);
  ASSERT_FALSE(listed.empty());
  std::istringstream numbers(listed);
  // The listing is that of the shell, through $$, so the descriptor that ls opens to read the
  // folder is not in it.
  for (int fd; numbers >> fd;) EXPECT_LE(fd, 2) << "descriptor " << fd << " reached the program";

  // Must come before the comparison: the process descriptor of a launched program is closed only
  // once the reaper is done with it.
  EXPECT_TRUE(launchtest::noChildLeft());
  EXPECT_EQ(pipetest::openDescriptors(), before) << "the launch left a descriptor open";
  close(inheritable);
  close(closeOnExec);
}

// --- bring to front ---------------------------------------------------------

TEST_F(LaunchTest, ARunningProgramIsBroughtToFrontAtOnce) {
  auto start = std::chrono::steady_clock::now();
  // No scripted answers are installed here, so the library's own presence check has to accept a
  // running program that lives for just 0.3 s.
  ASSERT_TRUE(utilLaunchProcess(kShell, {"-c", "sleep 0.3"}, true));
  EXPECT_LT(naxtest::secondsSince(start), 1.0);
  std::string log = logText();
  EXPECT_EQ(countOf(log, utilsLine("INFO", "Launch Process With Task ")), 1) << log;
  // The pid that ends this line and the next is unknown to the test, so the text stops before it.
  EXPECT_EQ(countOf(log, "\t[INFO] Native-Utils - Launching process .... "), 1) << log;
  EXPECT_EQ(countOf(log, "\t[INFO] Native-Utils - Bring to front process .... "), 1) << log;
  EXPECT_EQ(countOf(log, "Failed bring front"), 0) << log;
}

// Scripted answers of the system for the bring-to-front wait.
struct FrontScript {
  int asksBeforeShown;  // -1: never shows up
  // Wins over asksBeforeShown: the first ask already answers that the process is gone.
  bool endsInstead;
  bool raiseWorks;
};
// The scripted functions receive nothing but a pid, so their script and their records have to live
// in globals, which the test sets before each launch.
FrontScript g_script;
int g_asks = 0;
// utilLaunchProcess does not hand out the pid, so it is picked up here to match the log lines that
// end with it.
int g_lastPid = 0;

platform::FrontPresence scriptedPresence(int pid) {
  g_lastPid = pid;
  ++g_asks;
  if (g_script.endsInstead) return platform::FrontPresence::kGone;
  // The ask is counted before this test, so 0 means shown at the first ask, while 3 gives "not
  // yet" three times and shown at the fourth.
  if (g_script.asksBeforeShown >= 0 && g_asks > g_script.asksBeforeShown) {
    return platform::FrontPresence::kShown;
  }
  return platform::FrontPresence::kNotYet;
}
bool scriptedRaise(int) { return g_script.raiseWorks; }
// Handed to the library by address, so it has to outlive each launch that uses it; at namespace
// scope it does.
constexpr platform::FrontProcessOps kScriptedOps{scriptedPresence, scriptedRaise};

TEST_F(LaunchTest, TheBringToFrontWaitIsBoundedAndNeverChangesTheResult) {
  // One warning stands for three outcomes: the process cannot be raised, it ends first, or the
  // time runs out.
  const std::string warn = utilsLine(
      "WARN", "Failed bring front... took much time to Launch Process /bin/sh");
  struct Case {
    const char* label;
    FrontScript script;
    // Three pauses of 0.1 s precede a fourth ask, about 0.3 s; the lower limit of 0.29 leaves a
    // little room for timing. Likewise 9.9 stands for the full 10 s.
    double minSeconds, maxSeconds;
    int expectedAsks;  // 0: about a hundred, every 0.1 s for 10 s
    bool broughtLine, warnLine;
  } cases[] = {
      {"shows up at once", {0, false, true}, 0.0, 0.5, 1, true, false},
      {"shows up at the fourth ask", {3, false, true}, 0.29, 1.5, 4, true, false},
      {"cannot be put in front", {0, false, false}, 0.0, 0.5, 1, true, true},
      {"ends before it shows up", {-1, true, true}, 0.0, 0.5, 1, false, true},
      {"never shows up", {-1, false, true}, 9.9, 11.5, 0, false, true},
  };
  platform::setFrontProcessOpsForTesting(&kScriptedOps);
  for (const Case& c : cases) {
    g_script = c.script;
    // Must restart at zero for each case, because scriptedPresence compares the running count with
    // the script.
    g_asks = 0;
    const std::string before = logText();
    auto start = std::chrono::steady_clock::now();
    // True in all five cases: the program was started, and trouble with the front shows up only as
    // a warning. The real program exits at once, so what the wait sees comes from the script
    // alone.
    EXPECT_TRUE(utilLaunchProcess(kShell, {"-c", "exit 0"}, true)) << c.label;
    double took = naxtest::secondsSince(start);
    EXPECT_GE(took, c.minSeconds) << c.label;
    EXPECT_LT(took, c.maxSeconds) << c.label;
    if (c.expectedAsks > 0) {
      EXPECT_EQ(g_asks, c.expectedAsks) << c.label;
    } else {
      // Ten seconds at 0.1 s apart give 100 pauses and, with one ask before the first pause, at
      // most 101 asks. The lower limit allows for pauses that run long on a busy machine.
      EXPECT_GE(g_asks, 95) << c.label;
      EXPECT_LE(g_asks, 101) << c.label;
    }
    const std::string added = logText().substr(before.size());
    // Each case asks at least once, so this is the pid of the program just launched and not that
    // of the case before.
    const std::string pid = std::to_string(g_lastPid);
    EXPECT_EQ(countOf(added, utilsLine("INFO", "Launching process .... " + pid)), 1) << c.label;
    // Announces the attempt, not its success: when raising fails, both this line and the warning
    // are expected.
    EXPECT_EQ(countOf(added, utilsLine("INFO", "Bring to front process .... " + pid)),
              c.broughtLine ? 1 : 0)
        << c.label << "\n" << added;
    EXPECT_EQ(countOf(added, warn), c.warnLine ? 1 : 0) << c.label << "\n" << added;
  }
}

// --- application bundles ----------------------------------------------------

class BundleTest : public LaunchTest {
 protected:
  // work/Demo.app with its executable, which records its argument vector.
  std::string makeBundle(bool withExecutable) {
    std::string bundle = work_ + "/Demo.app";
    naxtest::makeDirs(bundle + "/Contents/MacOS");
    if (withExecutable) {
      // The executable carries the bundle's name without its extension, Demo for Demo.app, and
      // sits in Contents/MacOS; the launch has to find it from the bundle path alone.
      std::string executable = bundle + "/Contents/MacOS/Demo";
      naxtest::writeFile(executable, "#!/bin/sh\ncat /proc/$$/cmdline > " + out_ + ".tmp && mv " +
                                         out_ + ".tmp " + out_ + "\n");
      chmod(executable.c_str(), 0755);
    }
    return bundle;
  }
  // Spells out the work folder again because member initialisers run before SetUp, when work_ is
  // still empty.
  std::string out_ = naxtest::sandboxDir() + "/work/argv";
};

TEST_F(BundleTest, ABundleBroughtToFrontIsOpenedThroughItsExecutableWithoutTheTaskRoad) {
  std::string bundle = makeBundle(true);
  // The trailing slash must not hide that this is a bundle. The log keeps it as given, whereas the
  // executable's path below has a single slash at that place.
  ASSERT_TRUE(utilLaunchProcess(bundle + "/", {"--open", "two words"}, true));
  // The kernel puts the script's interpreter in front, so the caller's arguments begin at the
  // third entry.
  EXPECT_EQ(launchtest::splitArgv(awaitFile(out_)),
            (std::vector<std::string>{"/bin/sh", bundle + "/Contents/MacOS/Demo", "--open",
                                      "two words"}));
  std::string log = logText();
  EXPECT_EQ(countOf(log, utilsLine("DEBUG", "Launch Process at path " + bundle + "/")), 1) << log;
  EXPECT_EQ(countOf(log, "Launch Process With Task"), 0) << log;
  // The bundle road also skips the wait for the front, so none of that wait's lines may appear.
  EXPECT_EQ(countOf(log, "Launching process"), 0) << log;
}

TEST_F(BundleTest, ABundleThatCannotBeOpenedFailsWithoutFallingBackToATask) {
  std::string bundle = makeBundle(false);
  // The folders of a bundle are there but no executable, so the open fails; the missing task line
  // shows that no second attempt was made on the other road.
  EXPECT_FALSE(utilLaunchProcess(bundle, {}, true));
  EXPECT_EQ(countOf(logText(), "Launch Process With Task"), 0);
}

TEST_F(BundleTest, WithoutBringToFrontABundleIsAFolderOnTheTaskRoad) {
  std::string bundle = makeBundle(true);
  // This bundle has a working executable, so the failure comes from the road taken: without a
  // request for the front, the path is run as it stands, and a folder cannot be executed.
  EXPECT_FALSE(utilLaunchTask(bundle, {}));
  EXPECT_EQ(countOf(logText(), utilsLine("INFO", "Launch Process With Task ")), 1);
  // The executable would have recorded its arguments here; no file means that it was not run.
  EXPECT_FALSE(naxtest::pathExists(out_));
}

}  // namespace
