// The host stand-in, run as a separate program against the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>
#include <string>

#include "support/child_process.h"
#include "support/test_env.h"

namespace {

// This path and the next go into shell commands unquoted, so the build folder's path must hold no
// spaces or shell characters.
const std::string kHost = std::string(NAX_BINARY_DIR) + "/tools/naxhost";
const std::string kLibrary = std::string(NAX_BINARY_DIR) + "/libNAXNative.so";

// Standard output and error together, unless redirect says otherwise.
naxtest::ShellResult runHost(const std::string& arguments, const std::string& redirect = "2>&1") {
  // The arguments are shell text, so a case can also redirect standard input in them, as the
  // unclosed_document case does.
  return naxtest::runShell(kHost + " " + arguments + " " + redirect);
}

TEST(NaxHost, RunsAScriptAndPrintsEveryReply) {
  std::string script = naxtest::sandboxDir() + "/commands.naxscript";
  naxtest::writeFile(script,
                     "# comment lines and blank lines are skipped\n\n"
                     "nax_unknown <naxargs><payloadid>x</payloadid></naxargs>\n"
                     "<command>\n  <message>nax_other</message>\n</command>\n");
  naxtest::ShellResult run = runHost("--library " + kLibrary + " " + script);
  // Some reply was an <error>: status 3, so that a script runner can tell.
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("== initializeApplet -> 1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("=> command nax_unknown\n<= reply:\n<error>Error method not found.</error>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("=> document (line 4)\n<= reply:\n<error>Error method not found.</error>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("== finalizeApplet -> 0"), std::string::npos);
  // The program inherits this sandbox's HOME, so the library it loads logs to the file that
  // logFilePath() names. The run has ended by now, so the log can be read as a whole.
  std::string log = naxtest::readFile(naxtest::logFilePath());
  EXPECT_NE(log.find("executeMethodWithMessage with nax_other. NO method found"), std::string::npos)
      << log;
}

TEST(NaxHost, ReadsTheLoadDataItIsGiven) {
  std::string loadData = naxtest::sandboxDir() + "/load.xml";
  naxtest::writeFile(loadData, "<L><CommandLineArguments><appletID>x</appletID></CommandLineArguments></L>");
  // /dev/null serves as an empty script: the library is only initialized and finalized, no reply
  // is an error, and the status is 0.
  naxtest::ShellResult run = runHost("--library " + kLibrary + " --load-data " + loadData + " /dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::string log = naxtest::readFile(naxtest::logFilePath());
  // The load data has an applet ID but no version. A missing complaint about the ID alone would
  // also fit an empty log; the complaint about the version shows that the load data was looked at.
  EXPECT_EQ(log.find("Could not fetch Applet ID"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not fetch Applet Version from load data"), std::string::npos) << log;
}

// The arguments may contain @SANDBOX@, which the test replaces with the sandbox folder.
struct FailureCase {
  const char* label;
  std::string arguments;
  const char* message;
};

class NaxHostFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NaxHostFailure, ExitsNonZeroWithAClearMessage) {
  naxtest::writeFile(naxtest::sandboxDir() + "/unclosed.naxscript", "<command>\n<message>x\n");
  std::string arguments = GetParam().arguments;
  std::string::size_type at = arguments.find("@SANDBOX@");
  // The parameters are made before the sandbox exists, so its path can be filled in only here. 9
  // is the length of "@SANDBOX@", and only the first occurrence is replaced.
  if (at != std::string::npos) arguments.replace(at, 9, naxtest::sandboxDir());
  naxtest::ShellResult run = runHost(arguments);
  // The cases range from bad options to a library that cannot be loaded, so only a non-zero status
  // is asked for here; the message tells the failures apart.
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
}

// The missing_symbols case needs a library that loads but lacks the applet functions; zlib is used
// at its Debian path for x86-64. In unclosed_document the "-" makes the host read its script from
// standard input.
INSTANTIATE_TEST_SUITE_P(
    Failures, NaxHostFailure,
    ::testing::Values(
        FailureCase{"missing_library", "--library /nonexistent/lib.so /dev/null", "cannot load"},
        FailureCase{"missing_symbols", "--library /lib/x86_64-linux-gnu/libz.so.1 /dev/null",
                    "does not export initializeApplet"},
        FailureCase{"missing_script", "--library " + kLibrary + " /nonexistent/script",
                    "cannot read script"},
        FailureCase{"unclosed_document", "--library " + kLibrary + " - < @SANDBOX@/unclosed.naxscript",
                    "not closed"},
        FailureCase{"unknown_option", "--frobnicate", "naxhost: unknown option '--frobnicate'"},
        FailureCase{"missing_value", "--library", "naxhost: option '--library' requires a value"},
        FailureCase{"value_for_a_flag", "--raw=yes", "naxhost: option '--raw' takes no value"},
        FailureCase{"two_scripts", "--library " + kLibrary + " one.naxscript two.naxscript",
                    "one script at most, given 2: one.naxscript and two.naxscript"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

struct StatusCase {
  const char* label;
  const char* script;
  int exitCode;
};

class NaxHostStatus : public ::testing::TestWithParam<StatusCase> {};

// The exit status tells a script runner whether any reply was an <error>.
TEST_P(NaxHostStatus, IsThreeExactlyWhenAReplyWasAnError) {
  std::string script = naxtest::sandboxDir() + "/status.naxscript";
  naxtest::writeFile(script, GetParam().script);
  naxtest::ShellResult run = runHost("--library " + kLibrary + " " + script);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  // An error reply must not cut the run short: the library is finalized in every case.
  EXPECT_NE(run.output.find("== finalizeApplet -> 0"), std::string::npos) << run.output;
}

// The two mixed cases differ only in order. With error_reply_first, the later success must not
// reset the status, so the host has to remember an error from any reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, NaxHostStatus,
    ::testing::Values(StatusCase{"no_commands", "# nothing\n", 0},
                      StatusCase{"success_replies", "endApplet\nendApplet\n", 0},
                      StatusCase{"error_reply_last", "endApplet\nnax_unknown\n", 3},
                      StatusCase{"error_reply_first", "nax_unknown\nendApplet\n", 3}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.label; });

TEST(NaxHost, HelpGoesToStandardOutputWithStatusZero) {
  naxtest::ShellResult run = runHost("--help", "2>/dev/null");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.rfind("usage: naxhost [options] [SCRIPT | -]\n", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("--raw"), std::string::npos) << run.output;
  naxtest::ShellResult version = runHost("--version", "2>/dev/null");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "naxhost " NAX_BUILD_VERSION "\n");
}

TEST(NaxHost, UsageErrorsGoToStandardErrorWithStatusTwo) {
  // Standard error is dropped, so the empty output below shows that nothing of the message went to
  // standard output.
  naxtest::ShellResult run = runHost("--library", "2>/dev/null");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "");
}

// Without --library the stand-in loads the library beside it: in the build
// tree, the program sits in tools/ below the library.
TEST(NaxHost, LoadsTheLibraryNextToItByDefault) {
  naxtest::ShellResult run = runHost("/dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The default is the name with the major version, libNAXNative.so.1, and not the plain .so name
  // that the other tests pass.
  EXPECT_NE(run.output.find("== library: " + std::string(NAX_BINARY_DIR) + "/libNAXNative.so.1\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("== initializeApplet -> 1"), std::string::npos) << run.output;
}

// Length-prefixed as in their mangled names, so that SpawnWithMsgPipes does
// not also match SpawnWithMsgPipesPersistent.
constexpr const char* kSpawnAndSocketFunctions[] = {
    "17SpawnWithMsgPipes",       "27SpawnWithMsgPipesPersistent", "17SpawnNoConnection",
    "18CreateSocketServer",      "23WaitForClientConnection",     "22DisconnectServerSocket",
    "22CreateSocketConnection",  "23WaitForServerConnection"};

// Sorts every symbol that nm lists into host functions, pipe library functions or symbols without
// the right version. A new export that fits no pipe library pattern lands among the host functions
// and fails the test, so adding one on purpose means changing the lists here.
TEST(LibraryExports, OnlyTheHostFunctionsAndTheMessagePipeLibrary) {
  FILE* pipe = popen(("nm -D --defined-only " + kLibrary).c_str(), "r");
  // popen succeeds as soon as the shell starts, even if nm then fails. The check of versionNode
  // further down catches that case, since no symbol would have been read.
  ASSERT_NE(pipe, nullptr);
  char line[1024];
  std::vector<std::string> hostFunctions;
  std::vector<std::string> spawnAndSocket;
  std::vector<std::string> unversioned;
  bool versionNode = false;
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string symbol(line);
    // The name is the last column of nm's output, so the text after the last space is kept;
    // pop_back then drops the line feed. A line has to fit into the buffer, or its rest would be
    // read as another symbol.
    symbol = symbol.substr(symbol.find_last_of(' ') + 1);
    symbol.pop_back();
    // Every export is NAXNATIVE_1's default version ("@@"), which is what a
    // plain dlsym of the name finds; the node itself shows as a symbol.
    if (symbol == "NAXNATIVE_1") {
      versionNode = true;
      continue;
    }
    std::string::size_type at = symbol.find("@@NAXNATIVE_1");
    // 13 is the length of "@@NAXNATIVE_1". It must end the symbol, so that a longer version name
    // such as NAXNATIVE_10 does not pass.
    if (at == std::string::npos || at + 13 != symbol.size()) {
      unversioned.push_back(symbol);
      continue;
    }
    symbol.erase(at);
    // C++ names are still mangled here, but a mangled name contains the plain identifiers, so
    // searching for a part of it is enough.
    bool pipeLibrary = symbol.find("MsgPipe") != std::string::npos ||
                       symbol.find("IPC") != std::string::npos ||
                       symbol.find("QORV") != std::string::npos;
    // The spawning and socket functions of the same library.
    for (const char* name : kSpawnAndSocketFunctions) {
      // A match is recorded once per symbol, so a second overload of the same function would add
      // its name twice and fail the comparison at the end.
      if (symbol.find(name) != std::string::npos) {
        pipeLibrary = true;
        spawnAndSocket.push_back(name);
      }
    }
    if (!pipeLibrary) hostFunctions.push_back(symbol);
  }
  pclose(pipe);
  EXPECT_TRUE(versionNode);
  EXPECT_EQ(unversioned, std::vector<std::string>{});
  std::sort(hostFunctions.begin(), hostFunctions.end());
  // The names are compared unmangled, so these four have to be exported with C linkage for a host
  // to find them by plain name.
  EXPECT_EQ(hostFunctions, (std::vector<std::string>{"finalizeApplet", "freeMemory",
                                                      "initializeApplet", "processMessage"}));
  std::sort(spawnAndSocket.begin(), spawnAndSocket.end());
  std::vector<std::string> expected(std::begin(kSpawnAndSocketFunctions),
                                    std::end(kSpawnAndSocketFunctions));
  std::sort(expected.begin(), expected.end());
  // Both lists are sorted because nm's order does not matter. Equality demands that each of the
  // eight functions is exported exactly once.
  EXPECT_EQ(spawnAndSocket, expected);
}

}  // namespace
