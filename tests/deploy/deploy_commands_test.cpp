// The deployment commands end to end, as a host sends them through
// processMessage: an install session on the sample media, the engine
// stand-in (a real program) installed where the launch looks for it, its
// deploy.xml and argument vector as it recorded them, the messages its
// packets turn into at the host's callback, and pause, resume and abort
// reaching it. The bad inputs answer the generic error with their log line
// and leave no file, listener, process or descriptor behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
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
#include "platform/fifo.h"
#include "support/child_process.h"
#include "support/other_users.h"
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
    if (!launchtest::noChildLeft()) {
      ADD_FAILURE() << "an engine was not reaped";
      // One test's engine must not run on into the next test.
      for (const launchtest::ChildProcess& child : launchtest::childrenOfThisProcess()) {
        kill(child.pid, SIGKILL);
      }
      launchtest::noChildLeft();
    }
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

  // The record of the engine launched by launchPlaying(name, ...).
  static std::string recordOf(const std::string& name) {
    return naxtest::sandboxDir() + "/" + name + ".record";
  }
  // nax_launchDE of the deployment document whose engine plays scenario and
  // records to recordOf(name), both given on its command line, so that each
  // launch has its own.
  static std::string launchPlaying(const std::string& name, const std::string& scenario,
                                   const std::string& document = "<deployment/>") {
    const std::string scenarioPath = naxtest::sandboxDir() + "/" + name + ".scenario";
    naxtest::writeFile(scenarioPath, scenario);
    return send("nax_launchDE",
                naxargs("<deployxml>" + document + "</deployxml><deployArgs><arg>--scenario=" +
                        naxhost::escapeXmlText(scenarioPath) + "</arg><arg>--record=" +
                        naxhost::escapeXmlText(recordOf(name)) + "</arg></deployArgs>"));
  }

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

// An engine that cannot be started: the listener started for it ends, with
// its channel, before the reply; nothing is left running or open, nothing is
// posted, and a request sent afterwards goes nowhere.
TEST_F(DeployCommandsTest, AMissingEngineFailsTheLaunchAndLeavesNothingRunning) {
  startSession();
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><deployment/></deployxml>")), kGeneric);
  // The document was written and the listener started before the launch failed.
  EXPECT_EQ(naxtest::readFile(deployPath()), std::string(kDeclaration) + "<deployment/>\n");
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_FALSE(listenertest::listenerRegistered());
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  EXPECT_EQ(send("nax_PauseDE"), kSuccess);
  const std::string log = flushedLog();
  EXPECT_EQ(collector().count(), 0u);
  EXPECT_TRUE(hasLine(log, "FATAL", "Failed to launch the DE process\n"));
  EXPECT_TRUE(hasLine(log, "INFO", "END DEListenThread")) << log;
}

// The next launch after a failed one starts a deployment of its own.
TEST_F(DeployCommandsTest, ALaunchAfterAFailedOneStartsAfreshAndWritesTheDocumentAgain) {
  startSession();
  ASSERT_EQ(send("nax_launchDE", naxargs("<deployxml><first/></deployxml>")), kGeneric);
  ASSERT_EQ(liveDEListenThreads(), 0);

  installEngine();
  useScenario("payload P9\nfinished 0\n");
  EXPECT_EQ(send("nax_launchDE", naxargs("<deployxml><second a=\"1\"/></deployxml>")), kSuccess);
  EXPECT_EQ(naxtest::readFile(deployPath()), std::string(kDeclaration) + "<second a=\"1\"/>\n");
  ASSERT_TRUE(collector().waitFor(2, 10s)) << record();
  awaitDeploymentEnd();
  EXPECT_EQ(messageNames(receivedMessages()),
            (std::vector<std::string>{"naxui_progressUpdate", "naxui_exitMessage"}));
  EXPECT_FALSE(contains(flushedLog(), "IPC Channel already opened"));
}

// A launch while a deployment is under way would put a second engine on the
// deployment's channel: it is refused before anything is written or started,
// and the deployment under way goes on to its own end.
TEST_F(DeployCommandsTest, ALaunchWhileADeploymentIsUnderWayIsRefusedAndWritesAndStartsNothing) {
  installEngine();
  startSession();
  // Only the abort ends the first engine's long sleep.
  ASSERT_EQ(launchPlaying("first", "payload D1\nsleep 60000\nfinished 0\n"), kSuccess);
  ASSERT_TRUE(collector().waitFor(1, 10s)) << naxtest::readFile(recordOf("first"));
  const std::string document = naxtest::readFile(deployPath());

  EXPECT_EQ(launchPlaying("second", "payload D2\nfinished 0\n", "<second/>"), kGeneric);
  EXPECT_EQ(naxtest::readFile(deployPath()), document);
  EXPECT_EQ(liveDEListenThreads(), 1);
  EXPECT_EQ(launchtest::childrenOfThisProcess().size(), 1u);
  EXPECT_FALSE(naxtest::pathExists(recordOf("second"))) << "a second engine was started";

  EXPECT_EQ(send("nax_quitDE"), kSuccess);
  ASSERT_TRUE(collector().waitFor(2, 10s)) << naxtest::readFile(recordOf("first"));
  awaitDeploymentEnd();
  const std::vector<Received> got = receivedMessages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(contains(got[0].body, "<payloadid>D1</payloadid>"));
  EXPECT_EQ(got[1].body, "<exit><exit_code>1</exit_code></exit>");
  EXPECT_FALSE(naxtest::pathExists(recordOf("second")));
  const std::string log = flushedLog();
  EXPECT_TRUE(hasLine(log, "FATAL", "A deployment is under way, the DE process is not launched"))
      << log;
  EXPECT_FALSE(contains(log, "Failed to listen to IPC Packets"));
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

// Each deployment has a channel of its own. Something of an earlier
// deployment (or of an engine left by an earlier host) that is still about
// when the next deployment starts: records an engine wrote after its end, a
// request it never read, a request sent after a failed launch, an engine
// writing on after the authorisation was cancelled. None of it reaches the
// next deployment, which hears only its own engine, and whose engine hears no
// request sent before it started. Every engine lingers a while after its last
// record, holding its ends of the channel; each has ended before the test
// does.
enum class Earlier {
  kLaunched,      // launched by nax_launchDE with the row's scenario
  kFailedLaunch,  // nax_launchDE finds no engine to start
  kOtherHost,     // started by the test itself against the channel, as an
                  // engine of an earlier host process
};
// Where the host starts the next deployment once the earlier one's last
// message has come: on its own thread, or from inside that callback.
enum class NextFrom { kHostThread, kCallback };

// One message: its name and a part of its body.
struct Heard {
  const char* message;
  const char* bodyHolds;
};

struct ChannelOfItsOwnCase {
  const char* label;
  Earlier earlier;
  const char* scenario;
  const char* request;  // sent right after the earlier launch; null: none
  std::vector<Heard> earlierHeard;
  NextFrom nextFrom;
};

void PrintTo(const ChannelOfItsOwnCase& c, std::ostream* out) { *out << c.label; }

class DeployChannelOfItsOwn : public DeployCommandsTest,
                              public ::testing::WithParamInterface<ChannelOfItsOwnCase> {};

TEST_P(DeployChannelOfItsOwn, TheNextDeploymentHearsOnlyItsOwnEngine) {
  const ChannelOfItsOwnCase& c = GetParam();
  if (c.earlier != Earlier::kFailedLaunch) installEngine();
  startSession();
  const std::string next = "payload D2\nfinished 0\n";
  std::promise<std::string> nextReply;
  std::atomic<bool> nextLaunched{false};
  const std::size_t earlierCount = c.earlierHeard.size();
  if (c.nextFrom == NextFrom::kCallback) {
    collector().setHook([&](const std::string&) {
      if (collector().count() != earlierCount || nextLaunched.exchange(true)) return;
      nextReply.set_value(launchPlaying("next", next));
    });
  }

  listenertest::EngineChild otherHostsEngine;
  switch (c.earlier) {
    case Earlier::kLaunched:
      ASSERT_EQ(launchPlaying("earlier", c.scenario), kSuccess);
      break;
    case Earlier::kFailedLaunch:
      ASSERT_EQ(launchPlaying("earlier", c.scenario), kGeneric);
      EXPECT_EQ(liveDEListenThreads(), 0);
      installEngine();
      break;
    case Earlier::kOtherHost:
      naxtest::writeFile(recordOf("earlier") + ".scenario", c.scenario);
      ASSERT_TRUE(otherHostsEngine.start({"--scenario=" + recordOf("earlier") + ".scenario",
                                          "--record=" + recordOf("earlier")}));
      // It has its ends of the channel and has written to them.
      ASSERT_TRUE(naxtest::eventually([&] {
        return contains(naxtest::readFile(recordOf("earlier")), "sent 13 5\n");
      }));
      break;
  }
  if (c.request != nullptr) {
    EXPECT_EQ(send(c.request), kSuccess);
  }

  if (c.nextFrom == NextFrom::kCallback) {
    std::future<std::string> reply = nextReply.get_future();
    ASSERT_EQ(reply.wait_for(10s), std::future_status::ready)
        << naxtest::readFile(recordOf("earlier"));
    EXPECT_EQ(reply.get(), kSuccess);
  } else {
    ASSERT_TRUE(collector().waitFor(earlierCount, 10s)) << naxtest::readFile(recordOf("earlier"));
    EXPECT_EQ(launchPlaying("next", next), kSuccess);
  }
  ASSERT_TRUE(collector().waitFor(earlierCount + 2, 10s)) << naxtest::readFile(recordOf("next"));
  if (c.earlier == Earlier::kOtherHost) {
    EXPECT_EQ(otherHostsEngine.wait(), 0);
  }
  awaitDeploymentEnd();

  const std::vector<Received> got = receivedMessages();
  ASSERT_EQ(got.size(), earlierCount + 2) << naxtest::readFile(recordOf("next"));
  for (std::size_t i = 0; i < earlierCount; ++i) {
    EXPECT_EQ(got[i].message, c.earlierHeard[i].message) << i;
    EXPECT_TRUE(contains(got[i].body, c.earlierHeard[i].bodyHolds)) << i << ": " << got[i].body;
  }
  EXPECT_EQ(got[earlierCount].message, "naxui_progressUpdate");
  EXPECT_TRUE(contains(got[earlierCount].body, "<payloadid>D2</payloadid>"))
      << got[earlierCount].body;
  EXPECT_EQ(got[earlierCount + 1].body, "<exit><exit_code>0</exit_code></exit>");
  const std::string nextRecord = naxtest::readFile(recordOf("next"));
  EXPECT_TRUE(recordValues(nextRecord, "received").empty()) << nextRecord;
}

INSTANTIATE_TEST_SUITE_P(
    Earlier, DeployChannelOfItsOwn,
    ::testing::Values(
        ChannelOfItsOwnCase{"RecordsAfterTheEndPacket", Earlier::kLaunched,
                            "payload D1\nfinished 44\npayload STALE\nfinished 99\nsleep 1500\n",
                            nullptr,
                            {{"naxui_progressUpdate", "<payloadid>D1</payloadid>"},
                             {"naxui_exitMessage", "<exit_code>44</exit_code>"}},
                            NextFrom::kHostThread},
        ChannelOfItsOwnCase{"RecordsAfterTheEndPacketAndTheNextLaunchFromTheExitCallback",
                            Earlier::kLaunched,
                            "payload D1\nfinished 44\npayload STALE\nfinished 99\nsleep 1500\n",
                            nullptr,
                            {{"naxui_progressUpdate", "<payloadid>D1</payloadid>"},
                             {"naxui_exitMessage", "<exit_code>44</exit_code>"}},
                            NextFrom::kCallback},
        ChannelOfItsOwnCase{"AnAbortSentAfterAFailedLaunch", Earlier::kFailedLaunch,
                            "payload D1\nfinished 0\n", "nax_quitDE", {}, NextFrom::kHostThread},
        ChannelOfItsOwnCase{"APauseTheEngineNeverRead", Earlier::kLaunched,
                            "stop-reading\npayload D1\nfinished 0\nsleep 1500\n", "nax_PauseDE",
                            {{"naxui_progressUpdate", "<payloadid>D1</payloadid>"},
                             {"naxui_exitMessage", "<exit_code>0</exit_code>"}},
                            NextFrom::kHostThread},
        ChannelOfItsOwnCase{"AnEngineWritingOnAfterTheAuthorisationWasCancelled",
                            Earlier::kLaunched,
                            "auth-cancelled\npayload LATE\nfinished 7\nsleep 1500\n", nullptr,
                            {{"naxui_authenticationStatus",
                              "<authentication_status>0</authentication_status>"}},
                            NextFrom::kHostThread},
        ChannelOfItsOwnCase{"AnEngineOfAnEarlierHost", Earlier::kOtherHost,
                            "payload OLD\nfinished 5\nsleep 1500\npayload OLDER\n", nullptr, {},
                            NextFrom::kHostThread}),
    [](const ::testing::TestParamInfo<ChannelOfItsOwnCase>& info) {
      return std::string(info.param.label);
    });

// The ERROR line of a channel whose read end is refused for why.
std::string readEndRefusal(const std::string& why) {
  return std::string("Could not open the deployment channel: Pipe Initialization failed (") +
         naxpipes::kDeployWoxReadsPath + why + ")";
}

// A channel that cannot be opened fails the launch: the generic reply with
// the reason and the FATAL line, no engine, nothing posted, nothing left
// open, and what was planted under the name left as it was.
struct RefusedChannelCase {
  const char* label;
  pipetest::Plant plant;
  const char* reason;
};

void PrintTo(const RefusedChannelCase& c, std::ostream* out) { *out << c.label; }

class DeployChannelRefused : public DeployCommandsTest,
                             public ::testing::WithParamInterface<RefusedChannelCase> {};

TEST_P(DeployChannelRefused, FailsTheLaunchStartsNoEngineAndPostsNothing) {
  const RefusedChannelCase& c = GetParam();
  installEngine();
  startSession();
  ASSERT_NO_FATAL_FAILURE(pipetest::plantUnder(c.plant, naxpipes::kDeployWoxReadsPath,
                                               naxtest::sandboxDir() + "/target.fifo"));
  const std::filesystem::file_type planted =
      std::filesystem::symlink_status(naxpipes::kDeployWoxReadsPath).type();
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();
  EXPECT_EQ(launchPlaying("engine", "payload D1\nfinished 0\n"), kGeneric);
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_TRUE(launchtest::childrenOfThisProcess().empty());
  EXPECT_FALSE(naxtest::pathExists(recordOf("engine"))) << "an engine was started";
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  EXPECT_EQ(std::filesystem::symlink_status(naxpipes::kDeployWoxReadsPath).type(), planted);
  const std::string log = flushedLog();
  EXPECT_EQ(collector().count(), 0u);
  EXPECT_TRUE(hasLine(log, "ERROR", readEndRefusal(c.reason))) << log;
  EXPECT_TRUE(hasLine(log, "FATAL", "Failed to listen to IPC Packets...\n")) << log;
  EXPECT_FALSE(contains(log, "Failed to launch the DE process")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Plants, DeployChannelRefused,
    ::testing::Values(
        RefusedChannelCase{"SymbolicLink", pipetest::Plant::kLinkToFifo,
                           " is a symbolic link; refused"},
        RefusedChannelCase{"RegularFile", pipetest::Plant::kRegularFile,
                           " is a regular file, not a FIFO; refused"},
        RefusedChannelCase{"Folder", pipetest::Plant::kFolder, " is a folder, not a FIFO; refused"}),
    [](const ::testing::TestParamInfo<RefusedChannelCase>& info) {
      return std::string(info.param.label);
    });

// Another user's FIFOs under the names that this user may not remove from the
// sticky /tmp: the channel is refused with the reason it always had, and the
// launch fails as for any channel that cannot be opened. Run as a user of its
// own in a child process, with an applet folder and session folder of its
// own.
TEST(DeployStrangersFifo, ThatCannotBeRemovedFailsTheLaunchWithItsLogLines) {
  if (geteuid() != 0) GTEST_SKIP() << "running as two other users needs root";
  listenertest::removeFixedFifos();
  for (const char* path : {naxpipes::kDeployWoxReadsPath, naxpipes::kDeployWoxWritesPath}) {
    ASSERT_EQ(platform::createFifo(path, 0600), 0);
    ASSERT_EQ(chown(path, naxtest::kStrangerUid, naxtest::kStrangerUid), 0);
  }
  const std::string own = naxtest::sandboxDir() + "/other-user";
  const std::string home = own + "/home";
  const std::string session = own + "/session";
  const std::string appletFolder = own + "/applet";
  const std::string mark = home + "/engine-ran";
  const std::string engine = appletFolder + "/Setup.app/Contents/MacOS/Setup";
  naxtest::writeFile(engine, "#!/bin/sh\n: > '" + mark + "'\n");
  std::filesystem::permissions(engine, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  naxtest::makeDirs(home);
  naxtest::makeDirs(session);
  ASSERT_EQ(chmod(naxtest::sandboxDir().c_str(), 0711), 0);
  for (const std::string& folder : {home, session}) {
    ASSERT_EQ(chown(folder.c_str(), naxtest::kOtherUid, naxtest::kOtherUid), 0);
  }
  const std::string loadData =
      "<LoadData><CommandLineArguments><appletID>NAXNative</appletID><appletVersion>1.0"
      "</appletVersion><appletDIR>" + appletFolder + "</appletDIR></CommandLineArguments></LoadData>";
  const std::string launch = commandtest::commandDocument(
      "nax_launchDE", naxargs("<deployxml><deployment/></deployxml>"));

  const int status = naxtest::runAsUser(naxtest::kOtherUid, [&] {
    setenv("HOME", home.c_str(), 1);
    collector().reset();
    initializeApplet(listenertest::collectMessage, loadData.c_str());
    NaxApplet::getInstance()->tempFolder = session;
    char* reply = processMessage(launch.c_str());
    const std::string text = reply != nullptr ? reply : "";
    freeMemory(reply);
    if (text != kGeneric) return 1;
    if (liveDEListenThreads() != 0) return 2;
    if (!launchtest::childrenOfThisProcess().empty()) return 3;
    finalizeApplet();
    return collector().count() == 0 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  const std::string log = naxtest::readFile(home + "/Library/Logs/Kesto.log");
  EXPECT_TRUE(hasLine(log, "ERROR",
                      readEndRefusal(" is owned by user " + std::to_string(naxtest::kStrangerUid) +
                                     ", not by the effective user " +
                                     std::to_string(naxtest::kOtherUid) + " or root; refused")))
      << log;
  EXPECT_TRUE(hasLine(log, "FATAL", "Failed to listen to IPC Packets...\n")) << log;
  EXPECT_FALSE(naxtest::pathExists(mark)) << "the engine was started";
  platform::FileFacts facts;
  ASSERT_EQ(platform::describePath(naxpipes::kDeployWoxReadsPath, &facts), 0);
  EXPECT_EQ(facts.owner, naxtest::kStrangerUid);
  listenertest::removeFixedFifos();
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
