// The host stand-in on a terminal, against a real deployment by the engine
// stand-in: the messages become the lines a user interface would show, and
// --raw keeps the documents. (The file name gives it the lock on the fixed
// deployment FIFOs.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "deploy/listener_fixtures.h"
#include "sample_media/sample_media.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace {

const std::string kHost = std::string(NAX_BINARY_DIR) + "/tools/naxhost";

// Two payloads, a disk prompt between them, then the end; it waits first so
// that the launch's reply is printed before any message.
constexpr const char* kScenario =
    "sleep 500\n"
    "update 0.5 0.25 {P1}\n"
    "update 1.0 0.5 {P1}\n"
    "disk Insert disk 2\n"
    "payload {P2}\n"
    "update 1.0 1.0 {P2}\n"
    "finished 0\n";
constexpr int kScenarioMessages = 6;

// What a terminal received, with its line feeds back to plain "\n" (the
// terminal writes "\r\n" for each).
std::string withoutTerminalReturns(std::string text) {
  for (std::string::size_type at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

class NaxHostOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    listenertest::removeFixedFifos();
    std::string error;
    std::string media = naxtest::sandboxDir() + "/media";
    ASSERT_TRUE(naxsample::writeMedia(media, naxsample::sampleMedia(), &error)) << error;
    std::string engine = appletDir() + "/Setup.app/Contents/MacOS/Setup";
    naxtest::makeDirs(std::filesystem::path(engine).parent_path().string());
    std::filesystem::create_symlink(listenertest::kEngine, engine);
    naxtest::writeFile(naxtest::sandboxDir() + "/scenario.txt", kScenario);
    setenv("NAX_DEPLOY_ENGINE_SCENARIO", (naxtest::sandboxDir() + "/scenario.txt").c_str(), 1);
    naxtest::writeFile(script(),
                       "startApplet <naxargs><media_path>" + media + "</media_path></naxargs>\n"
                       "nax_launchDE <naxargs><deployxml><deployment><payload id=\"{P1}\"/>"
                       "<payload id=\"{P2}\"/></deployment></deployxml></naxargs>\n"
                       "@wait-messages " + std::to_string(kScenarioMessages) + " 30\n"
                       "endApplet\n");
  }
  void TearDown() override { listenertest::removeFixedFifos(); }

  static std::string appletDir() { return naxtest::sandboxDir() + "/applet"; }
  static std::string script() { return naxtest::sandboxDir() + "/deploy.naxscript"; }

  // naxhost with its standard output on a terminal, through script(1).
  static naxtest::ShellResult runOnTerminal(const std::string& options) {
    std::string host = kHost + " " + options + " --applet-dir " + naxtest::shellQuoted(appletDir()) + " " +
                       naxtest::shellQuoted(script());
    naxtest::ShellResult run =
        naxtest::runShell("script -qec " + naxtest::shellQuoted(host) + " /dev/null </dev/null");
    run.output = withoutTerminalReturns(run.output);
    return run;
  }
};

TEST_F(NaxHostOnATerminal, ShowsOneUpdatingLinePerPayload) {
  naxtest::ShellResult run = runOnTerminal("");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string clear = "\x1b[K";
  EXPECT_NE(run.output.find("<= reply:\n<success/>\n"
                            "{P1} [##########          ]  50%  total  25%" + clear +
                            "\r{P1} [####################] 100%  total  50%" + clear + "\n"
                            "disk prompt: Insert disk 2\n"
                            "{P2} [                    ]   0%  total   0%" + clear +
                            "\r{P2} [####################] 100%  total 100%" + clear + "\n"
                            "exit code: 0\n"
                            "=> command endApplet\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("naxui_"), std::string::npos) << run.output;
}

TEST_F(NaxHostOnATerminal, RawPrintsTheMessageDocuments) {
  naxtest::ShellResult run = runOnTerminal("--raw");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("<~ message 1:\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("<message>naxui_diskChangeMessage</message>"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("<~ message 6:\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("disk prompt:"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\x1b[K"), std::string::npos) << run.output;
}

}  // namespace
