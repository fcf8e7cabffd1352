// nax_launchApplication and nax_launchSuccess through processMessage: the
// argument vector a real launched program receives, the paths that cannot be
// launched, and the launch-status signal as a listener on a private session
// bus (a dbus-daemon of the test's own) receives it; with no bus, or a bus
// that never answers, the command still succeeds after its log line. No
// program is left unreaped and no descriptor stays open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "naxhost/xml_text.h"
#include "pipes/pipe_fixtures.h"
#include "platform/session_bus_fixtures.h"
#include "utils/launch_children.h"

namespace {

using namespace std::chrono_literals;
using bustest::PrivateSessionBus;
using bustest::ReceivedSignal;
using bustest::SignalListener;
using commandtest::hasLine;
using commandtest::kGeneric;
using commandtest::kInvalid;
using commandtest::kSuccess;
using commandtest::naxargs;
using commandtest::send;

constexpr const char kLaunchStatusName[] = "org.naxnative.installer.nax.launch_status";
constexpr const char kBootstrapperObject[] = "org.naxnative.installer.bootstrapper";

// Finalizes the applet before reading, so the session is over once this returns. Tests that check
// more than one thing keep the result in a local instead of calling it again.
std::string logText() {
  finalizeApplet();
  return naxtest::readFile(naxtest::logFilePath());
}

class LaunchCommandsTest : public commandtest::CommandTest {
 protected:
  void SetUp() override {
    // The blank in the folder name puts a space into every path below it, so a launcher that split
    // its path at blanks would fail these tests.
    work_ = naxtest::sandboxDir() + "/work dir";
    naxtest::makeDirs(work_);
    initialize(/*traceLines=*/true);
  }
  // Runs after the test body's locals are gone, so a PrivateSessionBus has already waited for its
  // daemon, which is a child of this process too.
  void TearDown() override {
    commandtest::CommandTest::TearDown();
    EXPECT_TRUE(launchtest::noChildLeft()) << "a launched program was not reaped";
  }

  // An executable script that writes its argument vector, each argument
  // followed by a NUL, to <script>.argv (whole, through a rename).
  std::string argvRecorder(const std::string& name) {
    // The name may include folders, as in "Tool.app/Contents/MacOS/Tool"; they must exist before
    // the call.
    const std::string path = work_ + "/" + name;
    // For a "#!" script the kernel passes the script's path to the interpreter, so $0, and with it
    // the first recorded entry, tells which file was executed. The rename keeps a waiting reader
    // from seeing a half-written list.
    naxtest::writeFile(path,
                       "#!/bin/sh\n"
                       "out=\"$0.argv\"\n"
                       "printf '%s\\0' \"$0\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  // Waits for the file, since the launch reply does not say that the script has finished writing.
  static std::vector<std::string> recordedArgv(const std::string& script) {
    return launchtest::splitArgv(launchtest::awaitFile(script + ".argv"));
  }

  std::string work_;
};

// Builds the argument document. Escaping makes an argument such as "&amp;" travel as "&amp;amp;"
// and read back as the literal text. With withList false the application_args element is absent
// altogether and args is ignored, which differs from an empty list.
std::string launchArguments(const std::string& path, const std::vector<std::string>& args,
                            bool withList = true) {
  std::string inner = "<application_path>" + naxhost::escapeXmlText(path) + "</application_path>";
  if (withList) {
    inner += "<application_args>";
    for (const std::string& arg : args) inner += "<arg>" + naxhost::escapeXmlText(arg) + "</arg>";
    inner += "</application_args>";
  }
  return naxargs(inner);
}

TEST_F(LaunchCommandsTest, ArgumentsReachTheProgramUnchangedAndNoShellRunsThem) {
  const std::string program = argvRecorder("recorder");
  // Two of the arguments would create this file if a shell expanded them; the others would be
  // split, globbed or unquoted and so show up as a changed vector.
  const std::string marker = work_ + "/shell-ran";
  const std::vector<std::string> args = {
      "two words", "a;b", "$(touch " + marker + ")", "`touch " + marker + "`",
      "'single' \"double\"", "x | y && z > " + marker, "*", "<tag>&amp;"};
  EXPECT_EQ(send("nax_launchApplication", launchArguments(program, args)), kSuccess);
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), args.begin(), args.end());
  // Awaiting the record comes before the marker check: a shell would expand the arguments before
  // starting the program, so by now the marker would exist.
  EXPECT_EQ(recordedArgv(program), expected);
  EXPECT_TRUE(launchtest::noChildLeft());
  EXPECT_FALSE(naxtest::pathExists(marker)) << "an argument went through a shell";
}

TEST_F(LaunchCommandsTest, WithoutApplicationArgsTheProgramGetsNoArguments) {
  const std::string program = argvRecorder("recorder");
  EXPECT_EQ(send("nax_launchApplication", launchArguments(program, {}, /*withList=*/false)),
            kSuccess);
  EXPECT_EQ(recordedArgv(program), std::vector<std::string>{program});
}

TEST_F(LaunchCommandsTest, AnApplicationBundleRunsItsExecutable) {
  const std::string bundle = work_ + "/Tool.app";
  naxtest::makeDirs(bundle + "/Contents/MacOS");
  // The recorder carries the bundle's name without ".app" and is the only file in it, so the
  // launcher has to derive Contents/MacOS/Tool from the folder path alone. The record then starts
  // with the inner path, not the bundle's.
  const std::string executable = argvRecorder("Tool.app/Contents/MacOS/Tool");
  EXPECT_EQ(send("nax_launchApplication", launchArguments(bundle, {"--opened"})), kSuccess);
  EXPECT_EQ(recordedArgv(executable), (std::vector<std::string>{executable, "--opened"}));
}

struct BadLaunch {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  // The argument document; "@" stands for the test's work folder.
  std::string xmlData;
  const char* reply;
  std::string line;  // the ERROR line; "@" as above
};

void PrintTo(const BadLaunch& c, std::ostream* out) { *out << c.label; }

// Replaces every "@", searching from the front each time; work must therefore hold no "@" itself,
// or the loop would not end. With work "/t/w", "@/plain file" becomes "/t/w/plain file".
std::string withWork(std::string text, const std::string& work) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, work);
  return text;
}

class LaunchCommandsBadInput : public LaunchCommandsTest,
                               public ::testing::WithParamInterface<BadLaunch> {};

TEST_P(LaunchCommandsBadInput, AnswersItsReplyWithItsLineAndLeavesNothingBehind) {
  naxtest::writeFile(work_ + "/plain file", "#!/bin/sh\nexit 0\n");
  // A runnable script with no execute bit for anyone, so executing it fails even for root.
  chmod((work_ + "/plain file").c_str(), 0644);
  naxtest::writeFile(work_ + "/not a program", "just text\n");
  // Executable by its mode, but neither a binary nor a "#!" script. Functions like execvp retry
  // such a file with /bin/sh; the case built on it expects a failed launch instead.
  chmod((work_ + "/not a program").c_str(), 0755);
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();

  const BadLaunch& c = GetParam();
  EXPECT_EQ(send("nax_launchApplication", withWork(c.xmlData, work_)), c.reply);
  // Checked without waiting: when the error reply is back, a child started for the attempt must
  // already be reaped.
  EXPECT_TRUE(launchtest::noChildLeft());
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  EXPECT_TRUE(hasLine(logText(), "ERROR", withWork(c.line, work_)));
}

const char kParseFailure[] = "could not create the xml from the arguments xml data";

// A document that does not parse and a launch that fails both give kGeneric; kInvalid is for a
// missing application_path, whose name is matched by case. An empty element counts as present, so
// it gets as far as the launch and its line ends right after the blank. In the last case the whole
// text is one path, and no file of that name exists.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LaunchCommandsBadInput,
    ::testing::Values(
        BadLaunch{"EmptyXmlData", "", kGeneric, kParseFailure},
        BadLaunch{"NotXml", "&lt;naxargs&gt;", kGeneric, kParseFailure},
        BadLaunch{"NoApplicationPath", naxargs("<application_args><arg>x</arg></application_args>"),
                  kInvalid, "Error in fetching kXQ_ApplicationPath ..."},
        BadLaunch{"ApplicationPathInAnotherCase", naxargs("<Application_Path>/bin/true</Application_Path>"),
                  kInvalid, "Error in fetching kXQ_ApplicationPath ..."},
        BadLaunch{"EmptyApplicationPath", naxargs("<application_path/>"), kGeneric,
                  "Failed to launch the process \n"},
        BadLaunch{"NothingAtThePath", naxargs("<application_path>@/missing</application_path>"),
                  kGeneric, "Failed to launch the process @/missing\n"},
        BadLaunch{"AFileWithoutExecutePermission",
                  naxargs("<application_path>@/plain file</application_path>"), kGeneric,
                  "Failed to launch the process @/plain file\n"},
        BadLaunch{"AnExecutableThatIsNotAProgram",
                  naxargs("<application_path>@/not a program</application_path>"), kGeneric,
                  "Failed to launch the process @/not a program\n"},
        BadLaunch{"AFolder", naxargs("<application_path>@</application_path>"), kGeneric,
                  "Failed to launch the process @\n"},
        BadLaunch{"AShellCommandLineAsThePath",
                  naxargs("<application_path>/bin/true; touch @/x</application_path>"), kGeneric,
                  "Failed to launch the process /bin/true; touch @/x\n"}),
    [](const ::testing::TestParamInfo<BadLaunch>& info) { return std::string(info.param.label); });

TEST_F(LaunchCommandsTest, LaunchSuccessPostsOneSignalPerCallOnTheSessionBus) {
  ASSERT_TRUE(naxtest::pathExists(PrivateSessionBus::kDaemon)) << "install dbus-daemon";
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.running());
  // Declared after the bus, so it disconnects before the daemon is stopped.
  SignalListener listener(bus.address());
  ASSERT_TRUE(listener.ok());
  // Taken once the listener is connected, so its descriptors are in both sets and only those left
  // by the command could differ.
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();

  EXPECT_EQ(send("nax_launchSuccess"), kSuccess);
  EXPECT_EQ(send("nax_launchSuccess", "<naxargs><ignored/></naxargs>"), kSuccess);
  // Nothing of the bus stays in the host's process between posts.
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);

  // First waits up to 5 s for the two expected signals, then 300 ms more for a third, which must
  // not come.
  listener.collect(2, 5s);
  const std::vector<ReceivedSignal>& got = listener.collect(3, 300ms);
  ASSERT_EQ(got.size(), 2u);
  for (const ReceivedSignal& s : got) {
    EXPECT_EQ(s.path, "/org/naxnative/Notification");
    EXPECT_EQ(s.interface, "org.naxnative.Notification");
    EXPECT_EQ(s.member, "Posted");
    EXPECT_EQ(s.signature, "ssa{ss}");
    EXPECT_EQ(s.name, kLaunchStatusName);
    EXPECT_EQ(s.object, kBootstrapperObject);
    EXPECT_EQ(s.userInfo, (std::map<std::string, std::string>{{"launch_status", "0"}}));
  }
  const std::string log = logText();
  EXPECT_TRUE(hasLine(log, "DEBUG", "Posting NAX Launch success notification"));
  // Both warnings about an undelivered signal contain this text, so its absence shows that neither
  // was logged.
  EXPECT_EQ(log.find(std::string("notification ") + kLaunchStatusName), std::string::npos) << log;
}

struct NoBusCase {
  const char* label;
  // DBUS_SESSION_BUS_ADDRESS, "@" for the sandbox; null: unset (and no
  // XDG_RUNTIME_DIR either).
  const char* address;
};

void PrintTo(const NoBusCase& c, std::ostream* out) { *out << c.label; }

class LaunchSuccessWithoutBus : public LaunchCommandsTest,
                                public ::testing::WithParamInterface<NoBusCase> {};

TEST_P(LaunchSuccessWithoutBus, SucceedsAndLogsTheDroppedNotification) {
  // sd-bus falls back to the "bus" socket in this folder when no address is set; unsetting it
  // keeps the test off a real session bus.
  unsetenv("XDG_RUNTIME_DIR");
  if (GetParam().address == nullptr) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    setenv("DBUS_SESSION_BUS_ADDRESS", withWork(GetParam().address, naxtest::sandboxDir()).c_str(),
           1);
  }
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();
  EXPECT_EQ(send("nax_launchSuccess"), kSuccess);
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  const std::string log = logText();
  // The match ends before the reason, which may differ from case to case.
  EXPECT_NE(log.find(std::string("\t[WARN] NAXNative - No session bus, notification ") +
                     kLaunchStatusName + " dropped: "),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Buses, LaunchSuccessWithoutBus,
    ::testing::Values(NoBusCase{"NoSocketAtTheAddress", "unix:path=@/no-bus-here"},
                      NoBusCase{"NoAddressAtAll", nullptr},
                      NoBusCase{"AnAddressThatIsNotOne", "not-an-address"},
                      NoBusCase{"AProgramToRunAsTheBus", "unixexec:path=/bin/cat"}),
    [](const ::testing::TestParamInfo<NoBusCase>& info) { return std::string(info.param.label); });

TEST_F(LaunchCommandsTest, ABusThatNeverAnswersHoldsTheCommandOnlyForTheBoundedWait) {
  bustest::MuteSocket mute(naxtest::sandboxDir() + "/mute-bus");
  ASSERT_TRUE(mute.listening());
  setenv("DBUS_SESSION_BUS_ADDRESS", mute.address().c_str(), 1);
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send("nax_launchSuccess"), kSuccess);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 6s);
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  const std::string log = logText();
  EXPECT_NE(log.find(std::string("\t[WARN] NAXNative - Failed to post notification ") +
                     kLaunchStatusName + ": "),
            std::string::npos)
      << log;
}

}  // namespace
