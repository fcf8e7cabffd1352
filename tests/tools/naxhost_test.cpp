// The host stand-in, run as a separate program against the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>
#include <string>
#include <sys/wait.h>

#include "support/test_env.h"

namespace {

const std::string kHost = std::string(NAX_BINARY_DIR) + "/tools/naxhost";
const std::string kLibrary = std::string(NAX_BINARY_DIR) + "/libNAXNative.so";

struct RunResult {
  int exitCode = -1;
  std::string output;
};

RunResult runHost(const std::string& arguments) {
  RunResult result;
  std::string command = kHost + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(NaxHost, RunsAScriptAndPrintsEveryReply) {
  std::string script = naxtest::sandboxDir() + "/commands.naxscript";
  naxtest::writeFile(script,
                     "# comment lines and blank lines are skipped\n\n"
                     "nax_unknown <naxargs><payloadid>x</payloadid></naxargs>\n"
                     "<command>\n  <message>nax_other</message>\n</command>\n");
  RunResult run = runHost("--library " + kLibrary + " " + script);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("== initializeApplet -> 1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("=> command nax_unknown\n<= reply:\n<error>Error method not found.</error>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("=> document (line 4)\n<= reply:\n<error>Error method not found.</error>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("== finalizeApplet -> 0"), std::string::npos);
  std::string log = naxtest::readFile(naxtest::logFilePath());
  EXPECT_NE(log.find("executeMethodWithMessage with nax_other. NO method found"), std::string::npos)
      << log;
}

TEST(NaxHost, ReadsTheLoadDataItIsGiven) {
  std::string loadData = naxtest::sandboxDir() + "/load.xml";
  naxtest::writeFile(loadData, "<L><CommandLineArguments><appletID>x</appletID></CommandLineArguments></L>");
  RunResult run = runHost("--library " + kLibrary + " --load-data " + loadData + " /dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::string log = naxtest::readFile(naxtest::logFilePath());
  EXPECT_EQ(log.find("Could not fetch Applet ID"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not fetch Applet Version from load data"), std::string::npos) << log;
}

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
  if (at != std::string::npos) arguments.replace(at, 9, naxtest::sandboxDir());
  RunResult run = runHost(arguments);
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
}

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
        FailureCase{"bad_option", "--frobnicate", "bad option"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

// Length-prefixed as in their mangled names, so that SpawnWithMsgPipes does
// not also match SpawnWithMsgPipesPersistent.
constexpr const char* kSpawnAndSocketFunctions[] = {
    "17SpawnWithMsgPipes",       "27SpawnWithMsgPipesPersistent", "17SpawnNoConnection",
    "18CreateSocketServer",      "23WaitForClientConnection",     "22DisconnectServerSocket",
    "22CreateSocketConnection",  "23WaitForServerConnection"};

TEST(LibraryExports, OnlyTheHostFunctionsAndTheMessagePipeLibrary) {
  FILE* pipe = popen(("nm -D --defined-only " + kLibrary).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[1024];
  std::vector<std::string> hostFunctions;
  std::vector<std::string> spawnAndSocket;
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string symbol(line);
    symbol = symbol.substr(symbol.find_last_of(' ') + 1);
    symbol.pop_back();
    bool pipeLibrary = symbol.find("MsgPipe") != std::string::npos ||
                       symbol.find("IPC") != std::string::npos ||
                       symbol.find("QORV") != std::string::npos;
    // The spawning and socket functions of the same library.
    for (const char* name : kSpawnAndSocketFunctions) {
      if (symbol.find(name) != std::string::npos) {
        pipeLibrary = true;
        spawnAndSocket.push_back(name);
      }
    }
    if (!pipeLibrary) hostFunctions.push_back(symbol);
  }
  pclose(pipe);
  std::sort(hostFunctions.begin(), hostFunctions.end());
  EXPECT_EQ(hostFunctions, (std::vector<std::string>{"finalizeApplet", "freeMemory",
                                                      "initializeApplet", "processMessage"}));
  std::sort(spawnAndSocket.begin(), spawnAndSocket.end());
  std::vector<std::string> expected(std::begin(kSpawnAndSocketFunctions),
                                    std::end(kSpawnAndSocketFunctions));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(spawnAndSocket, expected);
}

}  // namespace
