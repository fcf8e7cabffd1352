// The deployment commands end to end, as a host sends them through
// processMessage: an install session on the sample media, the engine
// stand-in (a real program) installed where the launch looks for it, its
// deploy.xml and argument vector as it recorded them, the messages its
// packets turn into at the host's callback, and pause, resume and abort
// reaching it. The bad inputs answer the generic error with their log line
// and leave no file, listener, process or descriptor behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "commands/command_fixture.h"
#include "deploy/listener_thread.h"
#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/ipc_channel.h"
#include "listener_fixtures.h"
#include "naxhost/xml_text.h"
#include "pipes/pipe_fixtures.h"
#include "support/child_process.h"
#include "utils/launch_children.h"

namespace {

using namespace std::chrono_literals;
using commandtest::hasLine;
using commandtest::kDeclaration;
using commandtest::kGeneric;
using commandtest::kSuccess;
using commandtest::naxargs;
using commandtest::send;
using listenertest::collector;
using listenertest::Received;
using listenertest::receivedMessages;

// The values of the record's lines with this key, unescaped (deploy-engine's
// record: \\, \n, \r, \t and \xHH).
std::vector<std::string> recordValues(const std::string& record, const std::string& key) {
  std::vector<std::string> values;
  std::istringstream lines(record);
  std::string line;
  const std::string prefix = key + " ";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value;
    for (std::size_t i = prefix.size(); i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        value += line[i];
        continue;
      }
      char next = line[++i];
      if (next == 'n') value += '\n';
      else if (next == 'r') value += '\r';
      else if (next == 't') value += '\t';
      else if (next == 'x' && i + 2 < line.size()) {
        value += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else value += next;
    }
    values.push_back(value);
  }
  return values;
}

std::vector<std::string> messageNames(const std::vector<Received>& messages) {
  std::vector<std::string> names;
  for (const Received& m : messages) names.push_back(m.message);
  return names;
}

// The parent folder of the folder of this test program: what the engine is
// told as --userWOXPath (the host application here is the test program).
std::string hostParentFolder() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An install session on the sample media with the library initialised as a
// host does it: the collecting callback and load data naming the applet
// folder in the sandbox. The engine stand-in records what it was given and
// heard (its options come from the environment, so that its argument vector
// holds only what the library gave it).
class DeployCommandsTest : public commandtest::CommandTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(listenertest::kEngine))
        << "build the deploy-engine target: " << listenertest::kEngine;
    descriptorsBeforeInitialize_ = pipetest::openDescriptors();
    naxpipes::clearChannelWake();
    listenertest::removeFixedFifos();
    // Made here, so that it is among the descriptors a test starts with (it
    // is kept until finalizeApplet).
    naxpipes::channelWakeDescriptor();
    collector().reset();
    naxtest::makeDirs(appletDir());
    setenv("NAX_DEPLOY_ENGINE_RECORD", recordPath().c_str(), 1);
    setenv("NAX_DEPLOY_ENGINE_STEP_MS", "0", 1);
    unsetenv("NAX_DEPLOY_ENGINE_SCENARIO");
    writeSample();
    naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.trace", "");
    const std::string loadData =
        "<LoadData><CommandLineArguments><appletID>NAXNative</appletID>"
        "<appletVersion>1.0</appletVersion><appletDIR>" +
        appletDir() + "</appletDIR></CommandLineArguments></LoadData>";
    ASSERT_EQ(initializeApplet(listenertest::collectMessage, loadData.c_str()), 1);
  }
  void TearDown() override {
    commandtest::CommandTest::TearDown();  // ends the session, finalises
    EXPECT_TRUE(listenertest::listenerGone());
    IPC_Terminate_Channel();
    naxpipes::clearChannelWake();
    listenertest::removeFixedFifos();
    EXPECT_TRUE(launchtest::noChildLeft()) << "an engine was not reaped";
  }

  static std::string appletDir() { return naxtest::sandboxDir() + "/applet dir"; }
  static std::string enginePath() { return appletDir() + "/Setup.app/Contents/MacOS/Setup"; }
  static std::string recordPath() { return naxtest::sandboxDir() + "/engine.record"; }
  static std::string record() { return naxtest::readFile(recordPath()); }

  // The built stand-in, linked where the launch looks for the engine.
  static void installEngine() {
    naxtest::makeDirs(std::filesystem::path(enginePath()).parent_path().string());
    std::filesystem::remove(enginePath());
    std::filesystem::create_symlink(listenertest::kEngine, enginePath());
  }
  // A shell script where the launch looks for the engine.
  static void writeEngineScript(const std::string& body) {
    naxtest::makeDirs(std::filesystem::path(enginePath()).parent_path().string());
    std::filesystem::remove(enginePath());
    naxtest::writeFile(enginePath(), "#!/bin/sh\n" + body);
    std::filesystem::permissions(enginePath(), std::filesystem::perms::owner_all);
  }
  // The engine plays this scenario instead of the default one.
  static void useScenario(const std::string& scenario) {
    const std::string path = naxtest::sandboxDir() + "/scenario.txt";
    naxtest::writeFile(path, scenario);
    setenv("NAX_DEPLOY_ENGINE_SCENARIO", path.c_str(), 1);
  }

  void startSession() {
    ASSERT_EQ(commandtest::replyValue(startInstall(), "//result/media_signature"),
              "{STUDIO-SUITE-2.0}");
    ASSERT_FALSE(applet()->tempFolder.empty());
  }
  std::string deployPath() { return applet()->tempFolder + "/deploy.xml"; }

  // Waits until the engine's record holds the line.
  static bool recordHas(const std::string& line, std::chrono::milliseconds limit = 10s) {
    return naxtest::eventually([&] { return contains(record(), line + "\n"); }, limit);
  }

  // The deployment's end: the listener gone and every engine reaped.
  static void awaitDeploymentEnd() {
    ASSERT_TRUE(listenertest::listenerGone()) << record();
    ASSERT_TRUE(launchtest::noChildLeft()) << record();
  }

  // Ends the session and finalises, which writes out the buffered log lines.
  std::string flushedLog() { return finishAndReadLog(); }

  // What was open before anything of the library was made or initialised.
  std::set<std::string> descriptorsBeforeInitialize_;
};

TEST_F(DeployCommandsTest, TheEngineGetsItsDocumentAndCommandLineAndItsPacketsReachTheHost) {
  installEngine();
  startSession();
  const std::string marker = naxtest::sandboxDir() + "/shell-ran";
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();

  const std::string tricky = "a b; $(touch " + marker + ") `touch " + marker + "` 'q' \"d\" |&* <x>";
  EXPECT_EQ(send("nax_launchDE",
                 naxargs("<deployxml><deployment><payload id=\"{STUDIO-CORE-2.0}\"/>"
                         "<payload id=\"{SHARED-RUNTIME-3.2}\">x &amp; y</payload></deployment>"
                         "</deployxml><deployArgs><arg>--installLanguage=en_US</arg><arg>" +
                         naxhost::escapeXmlText(tricky) + "</arg></deployArgs>")),
            kSuccess);

  // deploy.xml: the inner element as the root of a document of its own,
  // re-serialised, in the session's temporary folder.
  const std::string expectedDocument =
      std::string(kDeclaration) +
      "<deployment>\n"
      "  <payload id=\"{STUDIO-CORE-2.0}\"/>\n"
      "  <payload id=\"{SHARED-RUNTIME-3.2}\">x &amp; y</payload>\n"
      "</deployment>\n";
  EXPECT_EQ(naxtest::readFile(deployPath()), expectedDocument);

  // The default scenario: per payload its id, a half, (a disk prompt in the
  // first) and the whole; the operation results; the end.
  ASSERT_TRUE(collector().waitFor(9, 20s)) << record();
  awaitDeploymentEnd();

  EXPECT_EQ(recordValues(record(), "arg"),
            (std::vector<std::string>{enginePath(), "--deploymentFile=" + deployPath(),
                                      "--userWOXPath=" + hostParentFolder(),
                                      "--installLanguage=en_US", tricky}));
  EXPECT_EQ(recordValues(record(), "document"), std::vector<std::string>{expectedDocument});
  EXPECT_FALSE(naxtest::pathExists(marker)) << "an argument went through a shell";
  EXPECT_TRUE(contains(record(), "received 1 Acknowledgment to Deployment Engine\\n\n"))
      << "the disk prompt was not acknowledged";

  const std::vector<Received> got = receivedMessages();
  EXPECT_EQ(messageNames(got),
            (std::vector<std::string>{"naxui_progressUpdate", "naxui_progressUpdate",
                                      "naxui_diskChangeMessage", "naxui_progressUpdate",
                                      "naxui_progressUpdate", "naxui_progressUpdate",
                                      "naxui_progressUpdate", "naxui_operationalResults",
                                      "naxui_exitMessage"}));
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[2].body,
            "<result><disk_message>Insert the disk that holds {STUDIO-CORE-2.0}</disk_message>"
            "</result>");
  EXPECT_EQ(got[7].body,
            "<result><payload><id>{STUDIO-CORE-2.0}</id><status>0</status></payload>"
            "<payload><id>{SHARED-RUNTIME-3.2}</id><status>0</status></payload></result>");
  EXPECT_EQ(got[8].body, "<exit><exit_code>0</exit_code></exit>");
  // The messages are made from startApplet's own command, source and target
  // swapped.
  MessageObject first(collector().texts_copy()[0]);
  EXPECT_EQ(first.targetID, "host");
  EXPECT_EQ(first.sourceID, "NAXNative");

  // The listener closed the channel at the end and the engine was reaped.
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  EXPECT_TRUE(hasLine(flushedLog(), "TRACE", "nax_launchDE ..."));
}

TEST_F(DeployCommandsTest, WithoutDeployArgsTheEngineGetsExactlyTheTwoFixedArguments) {
  installEngine();
  useScenario("finished 0\n");
  startSession();
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kSuccess);
  ASSERT_TRUE(collector().waitFor(1, 10s));
  awaitDeploymentEnd();
  EXPECT_EQ(recordValues(record(), "arg"),
            (std::vector<std::string>{enginePath(), "--deploymentFile=" + deployPath(),
                                      "--userWOXPath=" + hostParentFolder()}));
  EXPECT_EQ(naxtest::readFile(deployPath()), std::string(kDeclaration) + "<deployment/>\n");
}

// A host's whole life with the library: initialised, a session with a
// deployment and a request after it, the session ended, finalised. The
// process is left with the descriptors it had before initializeApplet.
TEST_F(DeployCommandsTest, EndAndFinalizeLeaveNoDescriptorOfTheLibraryOpen) {
  installEngine();
  useScenario("payload P1\nfinished 0\n");
  startSession();
  ASSERT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kSuccess);
  ASSERT_TRUE(collector().waitFor(2, 10s)) << record();
  awaitDeploymentEnd();
  EXPECT_EQ(send("nax_PauseDE"), kSuccess);
  EXPECT_EQ(send("endApplet"), kSuccess);
  EXPECT_EQ(finalizeApplet(), 0);
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBeforeInitialize_);
}

TEST_F(DeployCommandsTest, PauseResumeAndAbortReachTheEngine) {
  installEngine();
  // The engine would sit in its long sleep; only the abort ends it early.
  useScenario("payload P1\nsleep 60000\nfinished 0\n");
  startSession();
  ASSERT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kSuccess);
  ASSERT_TRUE(collector().waitFor(1, 10s)) << record();

  EXPECT_EQ(send("nax_PauseDE", "not even XML &lt;"), kSuccess);
  EXPECT_TRUE(recordHas("received 6 Request to pause to Deployment Engine\\n")) << record();
  EXPECT_EQ(send("nax_ResumeDE"), kSuccess);
  EXPECT_TRUE(recordHas("received 7 Request to resume to Deployment Engine\\n")) << record();
  EXPECT_EQ(send("nax_quitDE"), kSuccess);
  EXPECT_TRUE(recordHas("received 8 Request to abort to Deployment Engine\\n")) << record();
  awaitDeploymentEnd();

  // The engine answered each request, and ended with exit code 1 on the abort.
  const std::vector<Received> got = receivedMessages();
  ASSERT_EQ(got.size(), 2u) << record();
  EXPECT_EQ(got[0].message, "naxui_progressUpdate");
  EXPECT_EQ(got[1].message, "naxui_exitMessage");
  EXPECT_EQ(got[1].body, "<exit><exit_code>1</exit_code></exit>");
  const std::string log = flushedLog();
  for (const char* answer : {"Paused", "Resumed", "Aborting"}) {
    EXPECT_TRUE(contains(log, std::string("Received Acknowledgement from Deployment : ") + answer))
        << answer;
  }
}

TEST_F(DeployCommandsTest, RequestsWithoutADeploymentAreAnsweredAndGoNowhere) {
  for (const char* command : {"nax_PauseDE", "nax_ResumeDE", "nax_quitDE"}) {
    EXPECT_EQ(send(command), kSuccess) << command;
    EXPECT_EQ(commandtest::sendWithoutXmlData(command), kSuccess) << command;
  }
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_FALSE(naxtest::pathExists(naxpipes::kDeployWoxReadsPath));
  EXPECT_FALSE(naxtest::pathExists(naxpipes::kDeployWoxWritesPath));
}

TEST_F(DeployCommandsTest, AMissingEngineFailsAndLeavesTheListenerWaiting) {
  startSession();
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kGeneric);
  // The document was written and the listener started before the launch failed.
  EXPECT_EQ(naxtest::readFile(deployPath()), std::string(kDeclaration) + "<deployment/>\n");
  EXPECT_EQ(liveDEListenThreads(), 1);
  EXPECT_TRUE(listenertest::listenerRegistered());
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());

  // Stopped as finalizeApplet stops it, it leaves nothing open.
  ASSERT_TRUE(stopDEListenThread(2s));
  IPC_Terminate_Channel();
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  EXPECT_TRUE(hasLine(flushedLog(), "FATAL", "Failed to launch the DE process\n"));
}

TEST_F(DeployCommandsTest, ARepeatedLaunchUsesTheWaitingListenerAndWritesTheDocumentAgain) {
  startSession();
  ASSERT_EQ(send("nax_launchDE", naxargs("<deployxml><first/></deployxml>")), kGeneric);
  ASSERT_EQ(liveDEListenThreads(), 1);

  installEngine();
  useScenario("payload P9\nfinished 0\n");
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><second a=\"1\"/></deployxml>")), kSuccess);
  EXPECT_EQ(liveDEListenThreads(), 1);
  EXPECT_EQ(naxtest::readFile(deployPath()), std::string(kDeclaration) + "<second a=\"1\"/>\n");
  ASSERT_TRUE(collector().waitFor(2, 10s)) << record();
  awaitDeploymentEnd();
  EXPECT_EQ(messageNames(receivedMessages()),
            (std::vector<std::string>{"naxui_progressUpdate", "naxui_exitMessage"}));
  EXPECT_TRUE(hasLine(flushedLog(), "INFO", " IPC Channel already opened ..."));
}

TEST_F(DeployCommandsTest, ATemporaryFolderThatIsGoneStopsTheLaunchBeforeTheListener) {
  installEngine();
  startSession();
  std::filesystem::remove_all(applet()->tempFolder);
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kGeneric);
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_FALSE(naxtest::pathExists(deployPath()));
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());
  EXPECT_TRUE(hasLine(flushedLog(), "FATAL", "Failed to write deployment XML to a file\n"));
}

// The folder's name is visible in /tmp: once it is gone, another user may
// put a link to a folder of theirs at its path. deploy.xml goes only into
// the session's own folder, never through the link, and nothing is started.
TEST_F(DeployCommandsTest, ALinkAtTheTemporaryFolderPathStopsTheLaunchBeforeTheListener) {
  installEngine();
  startSession();
  const std::string elsewhere = naxtest::sandboxDir() + "/elsewhere";
  naxtest::makeDirs(elsewhere);
  std::filesystem::remove_all(applet()->tempFolder);
  std::filesystem::create_directory_symlink(elsewhere, applet()->tempFolder);
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kGeneric);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());
  EXPECT_TRUE(hasLine(flushedLog(), "FATAL", "Failed to write deployment XML to a file\n"));
}

// The session's temporary folder vanishes in the middle of the launch: after
// the document was written and the engine started, before the engine reads
// it. The launch has succeeded; the engine reports the document it cannot
// read, the listener and the reaper end, and the session still ends cleanly.
TEST_F(DeployCommandsTest, ATemporaryFolderThatGoesMidLaunchEndsTheDeploymentCleanly) {
  startSession();
  // A stand-in in front of the engine takes the folder away, then becomes it.
  writeEngineScript("rm -rf '" + applet()->tempFolder + "'\nexec '" +
                    std::string(listenertest::kEngine) + "' \"$@\"\n");
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kSuccess);
  ASSERT_TRUE(collector().waitFor(2, 20s)) << record();
  awaitDeploymentEnd();
  EXPECT_FALSE(naxtest::pathExists(applet()->tempFolder));
  EXPECT_EQ(recordValues(record(), "document-error").size(), 1u) << record();
  const std::vector<Received> got = receivedMessages();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(messageNames(got).back(), "naxui_exitMessage");
  EXPECT_EQ(send("endApplet", ""), kSuccess);
}

// The host starts the next deployment as soon as the first one's exit
// message arrives, while the first engine still holds its end of the channel
// for a while, and the next engine loads for longer than that before it
// opens its own (as a real engine does). The first engine letting go is not
// the next one's end: each deployment ends with its own exit code, and every
// message of both reaches the host.
TEST_F(DeployCommandsTest, TheNextDeploymentStartedOnTheExitMessageHearsItsOwnEngine) {
  startSession();
  // Every launch after the first loads for a second.
  const std::string loaded = naxtest::sandboxDir() + "/loaded-once";
  writeEngineScript("if [ -e '" + loaded + "' ]; then sleep 1; fi\n: > '" + loaded +
                    "'\nexec '" + std::string(listenertest::kEngine) + "' \"$@\"\n");
  const std::string first = naxtest::sandboxDir() + "/first.scenario";
  const std::string second = naxtest::sandboxDir() + "/second.scenario";
  naxtest::writeFile(first, "payload P1\nfinished 0\nsleep 700\n");
  naxtest::writeFile(second, "payload P2\nfinished 0\n");
  auto launch = [](const std::string& scenario) {
    return send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml><deployArgs><arg>"
                                        "--scenario=" + scenario + "</arg></deployArgs>"));
  };

  ASSERT_EQ(launch(first), kSuccess);
  ASSERT_TRUE(collector().waitFor(2, 10s)) << record();
  ASSERT_EQ(launch(second), kSuccess);
  ASSERT_TRUE(collector().waitFor(4, 15s)) << record();
  awaitDeploymentEnd();

  const std::vector<Received> got = receivedMessages();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NE(got[0].body.find("<payloadid>P1</payloadid>"), std::string::npos);
  EXPECT_EQ(got[1].body, "<exit><exit_code>0</exit_code></exit>");
  EXPECT_NE(got[2].body.find("<payloadid>P2</payloadid>"), std::string::npos);
  EXPECT_EQ(got[3].body, "<exit><exit_code>0</exit_code></exit>");
  EXPECT_FALSE(contains(flushedLog(), "Received Invalid packet"));
}

// An engine that ends without ever opening its end of the channel (one that
// fails to load): the host hears the deployment end, with the exit code -1.
TEST_F(DeployCommandsTest, AnEngineThatEndsWithoutOpeningTheChannelEndsTheDeployment) {
  startSession();
  writeEngineScript("exit 3\n");
  ASSERT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kSuccess);
  ASSERT_TRUE(collector().waitFor(1, 10s));
  awaitDeploymentEnd();
  const std::vector<Received> got = receivedMessages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "naxui_exitMessage");
  EXPECT_EQ(got[0].body, "<exit><exit_code>-1</exit_code></exit>");
  EXPECT_TRUE(hasLine(flushedLog(), "INFO", "Deployment engine ended without a packet ,Quit...\n"));
}

TEST_F(DeployCommandsTest, WithoutASessionNoDocumentIsWrittenAtTheRoot) {
  installEngine();
  const bool rootDocumentBefore = naxtest::pathExists("/deploy.xml");
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kGeneric);
  EXPECT_EQ(naxtest::pathExists("/deploy.xml"), rootDocumentBefore);
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());
  EXPECT_TRUE(hasLine(flushedLog(), "FATAL", "Failed to write deployment XML to a file\n"));
}

// The applet folder as the host's load data gives it, each case run by the
// host stand-in as a program of its own in a working folder of its own (this
// process's working folder stays as it is). That folder holds an engine below
// "applet" that leaves a mark, so a launch through a relative applet folder
// would show. Only an absolute applet folder launches; every other one is
// refused before the document is written or the listener started.
struct AppletFolderCase {
  const char* label;
  // The stand-in's load-data options; "@" stands for its working folder.
  const char* options;
  // The applet folder the refusal names; null: the engine is launched.
  const char* refused;
};

void PrintTo(const AppletFolderCase& c, std::ostream* out) { *out << c.label; }

class DeployAppletFolder : public DeployCommandsTest,
                           public ::testing::WithParamInterface<AppletFolderCase> {};

TEST_P(DeployAppletFolder, OnlyAnAbsoluteFolderLaunchesTheEngine) {
  const AppletFolderCase& c = GetParam();
  const std::string work = naxtest::sandboxDir() + "/host work";
  const std::string mark = naxtest::sandboxDir() + "/engine-ran";
  const std::string engine = work + "/applet/Setup.app/Contents/MacOS/Setup";
  naxtest::writeFile(engine, "#!/bin/sh\n: > '" + mark + "'\n");
  std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
  naxtest::writeFile(work + "/load.xml",
                     "<LoadData><CommandLineArguments><appletID>NAXNative</appletID>"
                     "<appletVersion>1.0</appletVersion></CommandLineArguments></LoadData>");
  const std::string script = work + "/launch.naxscript";
  naxtest::writeFile(script, "startApplet " +
                                 naxargs("<mode>Install</mode><media_path>" +
                                         naxhost::escapeXmlText(mediaFolder()) + "</media_path>") +
                                 "\nnax_launchDE " + naxargs("<deployxml><deployment/></deployxml>") +
                                 "\nendApplet\n");

  std::string options = c.options;
  for (std::size_t at; (at = options.find('@')) != std::string::npos;) {
    options.replace(at, 1, naxtest::shellQuoted(work));
  }
  const naxtest::ShellResult run = naxtest::runShell(
      "cd " + naxtest::shellQuoted(work) + " && " +
      naxtest::shellQuoted(std::string(NAX_BINARY_DIR) + "/tools/naxhost") + " --library " +
      naxtest::shellQuoted(std::string(NAX_BINARY_DIR) + "/libNAXNative.so") + " " + options +
      " " + naxtest::shellQuoted(script) + " 2>&1");
  ASSERT_TRUE(contains(run.output, "{STUDIO-SUITE-2.0}")) << "no session: " << run.output;
  const std::string log = naxtest::readFile(naxtest::logFilePath());

  const std::string launchReply = "=> command nax_launchDE\n<= reply:\n";
  if (c.refused == nullptr) {
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, launchReply + kSuccess)) << run.output;
    EXPECT_TRUE(naxtest::eventually([&] { return naxtest::pathExists(mark); }))
        << "the engine below the absolute folder did not run";
    return;
  }
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_TRUE(contains(run.output, launchReply + kGeneric)) << run.output;
  EXPECT_TRUE(hasLine(log, "FATAL",
                      std::string("Applet Directory \"") + c.refused +
                          "\" is not an absolute path, the DE process is not launched"))
      << log;
  // Refused before anything was written or started.
  EXPECT_FALSE(contains(log, "IPC Listen thread STARTED")) << log;
  EXPECT_FALSE(contains(log, "Failed to write deployment XML")) << log;
  EXPECT_FALSE(contains(log, "Failed to launch the DE process")) << log;
  EXPECT_FALSE(naxtest::pathExists(naxpipes::kDeployWoxReadsPath));
  EXPECT_FALSE(naxtest::pathExists(naxpipes::kDeployWoxWritesPath));
  EXPECT_FALSE(naxtest::pathExists(mark)) << "the engine below the relative folder ran";
}

INSTANTIATE_TEST_SUITE_P(
    LoadData, DeployAppletFolder,
    ::testing::Values(AppletFolderCase{"NoAppletDir", "--load-data @/load.xml", ""},
                      AppletFolderCase{"NoLoadData", "--no-load-data", ""},
                      AppletFolderCase{"EmptyAppletDir", "", ""},
                      AppletFolderCase{"RelativeAppletDir", "--applet-dir applet", "applet"},
                      AppletFolderCase{"DotRelativeAppletDir", "--applet-dir ./applet",
                                       "./applet"},
                      AppletFolderCase{"AbsoluteAppletDir", "--applet-dir @/applet", nullptr}),
    [](const ::testing::TestParamInfo<AppletFolderCase>& info) {
      return std::string(info.param.label);
    });

struct BadLaunchCase {
  const char* label;
  bool withXmlData;
  std::string xmlData;
  const char* level;
  const char* line;
};

void PrintTo(const BadLaunchCase& c, std::ostream* out) { *out << c.label; }

class DeployCommandsBadInput : public DeployCommandsTest,
                               public ::testing::WithParamInterface<BadLaunchCase> {};

TEST_P(DeployCommandsBadInput, AnswersTheGenericErrorAndLeavesNothingBehind) {
  installEngine();
  startSession();
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();
  const BadLaunchCase& c = GetParam();
  EXPECT_EQ(c.withXmlData ? send("nax_launchDE", c.xmlData)
                          : commandtest::sendWithoutXmlData("nax_launchDE"),
            kGeneric);
  EXPECT_FALSE(naxtest::pathExists(deployPath()));
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  EXPECT_TRUE(hasLine(flushedLog(), c.level, c.line));
}

const char kParseFailure[] = "could not create the xml from the arguments xml data";

INSTANTIATE_TEST_SUITE_P(
    Arguments, DeployCommandsBadInput,
    ::testing::Values(
        BadLaunchCase{"NoXmlData", false, "", "ERROR", kParseFailure},
        BadLaunchCase{"EmptyXmlData", true, "", "ERROR", kParseFailure},
        BadLaunchCase{"NotXml", true, "&lt;naxargs&gt;&lt;deployxml&gt;", "ERROR", kParseFailure},
        BadLaunchCase{"NoDeployxml", true, naxargs("<deployArgs><arg>x</arg></deployArgs>"),
                      "ERROR", "Failed to get deployement xml..."},
        BadLaunchCase{"DeployxmlOutsideNaxargs", true,
                      "<args><deployxml><deployment/></deployxml></args>", "ERROR",
                      "Failed to get deployement xml..."},
        BadLaunchCase{"DeployxmlNamedInAnotherCase", true,
                      naxargs("<DeployXML><deployment/></DeployXML>"), "ERROR",
                      "Failed to get deployement xml..."},
        BadLaunchCase{"EmptyDeployxml", true, naxargs("<deployxml/>"), "ERROR",
                      "payload does not exits in args..."},
        BadLaunchCase{"DeploymentDocumentThatDoesNotParse", true,
                      naxargs("<deployxml>&lt;deployment&gt;&lt;broken</deployxml>"), "ERROR",
                      "Failed to deployment xml\n"},
        BadLaunchCase{"DeploymentDocumentThatIsOnlyText", true,
                      naxargs("<deployxml>just words</deployxml>"), "ERROR",
                      "Failed to deployment xml\n"}),
    [](const ::testing::TestParamInfo<BadLaunchCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
