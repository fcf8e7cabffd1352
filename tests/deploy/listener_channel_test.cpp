// The listener's channel with a test's own engine end: planted files under
// the fixed FIFO names fail the start with a clear log line, one deployment
// at a time, the acknowledgement of a disk prompt before its message, invalid
// packets counted per listener, operation results kept across listeners, a
// record whose rest comes late, progress values under a host's German
// locale, and no thread left behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "deploy/de_requests.h"
#include "deploy/pipes/record_io.h"
#include "listener_fixtures.h"
#include "pipes/pipe_fixtures.h"
#include "platform/process_launch.h"
#include "support/other_users.h"

namespace {

using namespace std::chrono_literals;

using listenertest::collector;
using listenertest::OwnEngineEnd;
using listenertest::packetOf;
using listenertest::progressOf;
using listenertest::receivedMessages;

class ListenerChannel : public listenertest::ListenerTest {};

using pipetest::Plant;

struct PlantCase {
  const char* label;
  Plant plant;
  const char* path;
  const char* reason;
};

void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.label; }

class ListenerRefusesPlantedFile : public listenertest::ListenerTest,
                                   public ::testing::WithParamInterface<PlantCase> {};

// A channel that cannot be opened fails the start: no thread, nothing posted,
// nothing left open, and what was planted stays as it was.
TEST_P(ListenerRefusesPlantedFile, FailsTheStartWithItsLogLineAndPostsNothing) {
  const PlantCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      pipetest::plantUnder(c.plant, c.path, naxtest::sandboxDir() + "/target.fifo"));
  const std::filesystem::file_type planted = std::filesystem::symlink_status(c.path).type();
  const auto descriptorsBefore = pipetest::openDescriptors();
  EXPECT_FALSE(startDEListenThread());
  EXPECT_EQ(liveDEListenThreads(), 0);
  EXPECT_FALSE(listenertest::listenerRegistered());
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  EXPECT_EQ(std::filesystem::symlink_status(c.path).type(), planted);
  const std::string log = flushedLog();
  EXPECT_EQ(collector().count(), 0u);
  EXPECT_NE(log.find(std::string("[ERROR] NAXNative - Could not open the deployment channel: "
                                 "Pipe Initialization failed (") +
                     c.path + c.reason + ")\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("IPC Listen thread STARTED"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Plants, ListenerRefusesPlantedFile,
    ::testing::Values(
        PlantCase{"SymbolicLink", Plant::kLinkToFifo, naxpipes::kDeployWoxReadsPath,
                  " is a symbolic link; refused"},
        PlantCase{"RegularFile", Plant::kRegularFile, naxpipes::kDeployWoxReadsPath,
                  " is a regular file, not a FIFO; refused"},
        PlantCase{"Folder", Plant::kFolder, naxpipes::kDeployWoxReadsPath,
                  " is a folder, not a FIFO; refused"},
        PlantCase{"RegularFileForTheEnginesEnd", Plant::kRegularFile,
                  naxpipes::kDeployWoxWritesPath, " is a regular file, not a FIFO; refused"}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.label); });

// FIFOs left by a run of another user (owner only, as this library makes
// them): root may remove them from the sticky /tmp, and makes its own.
TEST_F(ListenerChannel, AnotherUsersFifosAreReplacedAndTheDeploymentRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a FIFO to another user needs root";
  for (const char* path : {naxpipes::kDeployWoxReadsPath, naxpipes::kDeployWoxWritesPath}) {
    ASSERT_EQ(platform::createFifo(path, 0600), 0);
    ASSERT_EQ(chown(path, naxtest::kStrangerUid, naxtest::kStrangerUid), 0);
  }
  ASSERT_TRUE(startDEListenThread());
  for (const char* path : {naxpipes::kDeployWoxReadsPath, naxpipes::kDeployWoxWritesPath}) {
    platform::FileFacts facts;
    ASSERT_EQ(platform::describePath(path, &facts), 0);
    EXPECT_TRUE(facts.isFifo) << path;
    EXPECT_EQ(facts.owner, 0u) << path;
    EXPECT_EQ(facts.mode, 0600u) << path;
  }
  OwnEngineEnd engine;
  engine.open();
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P1"));
  engine.send(packetOf(kID_DeploymentFinished, "0"));
  ASSERT_TRUE(listenertest::listenerGone());
  auto got = receivedMessages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].body, "<exit><exit_code>0</exit_code></exit>");
}

// Keeps the calling thread, and the threads it starts, on the processor it
// runs on, so that a thread it starts does not run before it gives the
// processor up; the test's own affinity comes back at the end.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof saved_, &saved_); }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_;
};

// An engine quicker than the listener: its records are written and its ends
// closed before the listener's thread has run at all. Nothing is lost.
TEST_F(ListenerChannel, AnEngineDoneBeforeTheListenerRunsLosesNothing) {
  {
    OneProcessor one;
    ASSERT_TRUE(startDEListenThread());
    OwnEngineEnd engine;
    engine.open();
    engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P1"));
    engine.send(packetOf(kID_DeploymentFinished, "0"));
    engine.close();
  }
  ASSERT_TRUE(collector().waitFor(2, 5s));
  ASSERT_TRUE(listenertest::listenerGone());
  auto got = receivedMessages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, "naxui_progressUpdate");
  EXPECT_EQ(got[1].body, "<exit><exit_code>0</exit_code></exit>");
}

TEST_F(ListenerChannel, NewFifosAreTheOwnersOnly) {
  ASSERT_TRUE(startDEListenThread());
  ASSERT_TRUE(naxtest::eventually(
      [] { return std::filesystem::exists(naxpipes::kDeployWoxWritesPath); }, 5s));
  for (const char* path : {naxpipes::kDeployWoxReadsPath, naxpipes::kDeployWoxWritesPath}) {
    platform::FileFacts facts;
    ASSERT_EQ(platform::describePath(path, &facts), 0);
    EXPECT_TRUE(facts.isFifo) << path;
    EXPECT_EQ(facts.mode, 0600u) << path;
  }
}

// One deployment at a time: a second start while the first listener runs is
// refused, and the first goes on to its end.
TEST_F(ListenerChannel, ASecondStartWhileTheFirstRunsIsRefused) {
  // Made first: the listener makes it when it starts, which may be later.
  naxpipes::channelWakeDescriptor();
  ASSERT_TRUE(startDEListenThread());
  const std::thread::id first = NaxApplet::getInstance()->listenThread;
  const auto descriptorsBefore = pipetest::openDescriptors();
  EXPECT_FALSE(startDEListenThread());
  EXPECT_EQ(NaxApplet::getInstance()->listenThread, first);
  EXPECT_EQ(liveDEListenThreads(), 1);
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore) << "the channel was opened again";
  OwnEngineEnd engine;
  engine.open();
  engine.send(packetOf(kID_DeploymentFinished, "0"));
  ASSERT_TRUE(listenertest::listenerGone());
  EXPECT_EQ(collector().count(), 1u);
  const std::string log = flushedLog();
  EXPECT_NE(log.find("[FATAL] NAXNative - A deployment is under way, the DE process is not "
                     "launched\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("IPC Channel already opened"), std::string::npos) << log;
}

TEST_F(ListenerChannel, TheAcknowledgementReachesTheEngineBeforeTheHostHearsOfThePrompt) {
  OwnEngineEnd engine;
  std::string seenInCallback;
  collector().setHook([&](const std::string& text) {
    if (text.find("naxui_diskChangeMessage") == std::string::npos) return;
    Packet ack;
    if (engine.receive(&ack, 0ms)) {
      seenInCallback = std::to_string(ack.mid) + ":" + std::string(packetText(ack));
    }
  });
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  engine.send(progressOf(KID_PROGRESS_DISK_PROMPT, "Disk 2"));
  ASSERT_TRUE(collector().waitFor(1, 5s));
  engine.send(packetOf(kID_DeploymentFinished, "0"));
  ASSERT_TRUE(listenertest::listenerGone());
  EXPECT_EQ(seenInCallback, "1:Acknowledgment to Deployment Engine\n");
}

TEST_F(ListenerChannel, TheAcknowledgementIsAZeroedPacketWithItsFixedText) {
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  engine.send(progressOf(KID_PROGRESS_DISK_PROMPT, "Disk 2"));
  Packet ack;
  ASSERT_TRUE(engine.receive(&ack, 5s));
  Packet expected = packetOf(kID_Acknowledgement, "Acknowledgment to Deployment Engine\n");
  EXPECT_EQ(std::memcmp(&ack, &expected, sizeof ack), 0);
  engine.send(packetOf(kID_DeploymentFinished, "0"));
  ASSERT_TRUE(listenertest::listenerGone());
}

TEST_F(ListenerChannel, InvalidPacketsAreCountedPerListener) {
  {
    OwnEngineEnd engine;
    ASSERT_TRUE(startDEListenThread());
    engine.open();
    for (int i = 0; i < 3; ++i) engine.send(Packet());
    engine.send(packetOf(kID_DeploymentFinished, "0"));
    ASSERT_TRUE(listenertest::listenerGone());
  }
  // A second deployment in the same process starts from no invalid packet:
  // its first three pass.
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  for (int i = 0; i < 3; ++i) engine.send(Packet());
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P2"));
  engine.send(Packet());
  ASSERT_TRUE(listenertest::listenerGone());
  auto got = receivedMessages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].message, "naxui_progressUpdate");
  EXPECT_EQ(got[2].body, "<exit><exit_code>-1</exit_code></exit>");
}

std::string progressBody(const char* id, const char* payload, const char* total) {
  return std::string("<progress><payloadid>") + id + "</payloadid><payload_progress>" + payload +
         "</payload_progress><total_progress>" + total + "</total_progress></progress>";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The engine stalls in the middle of a record for longer than the listener
// waits for its rest, then goes on. The receive that gave up counts as one
// invalid packet (so the fourth invalid one, three empty records later, still
// ends the deployment), and the record itself and every one after it reach
// the host as they were sent: its rest is not read as the start of a record.
TEST_F(ListenerChannel, ARecordWhoseRestComesLateCountsOnceAsInvalidAndIsNotLost) {
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  const Packet cut = progressOf(KID_PROGRESS_UPDATE, "P1", 0.5, 0.25);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&cut);
  const std::size_t head = 1000;
  engine.sendRaw(bytes, head);
  std::this_thread::sleep_for(std::chrono::milliseconds(naxpipes::kRemainderWaitMs + 700));
  engine.sendRaw(bytes + head, sizeof cut - head);
  engine.send(progressOf(KID_PROGRESS_UPDATE, "P2", 1, 0.5));
  for (int i = 0; i < 3; ++i) engine.send(Packet());
  ASSERT_TRUE(listenertest::listenerGone());
  auto got = receivedMessages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, "naxui_progressUpdate");
  EXPECT_EQ(got[0].body, progressBody("P1", "0.500000", "0.250000"));
  EXPECT_EQ(got[1].body, progressBody("P2", "1.000000", "0.500000"));
  EXPECT_EQ(got[2].body, "<exit><exit_code>-1</exit_code></exit>");
  const std::string log = flushedLog();
  EXPECT_EQ(occurrences(log, "[INFO] NAXNative - Received Invalid packet\n"), 4u) << log;
}

// Sets the locale a host may set for itself (setlocale is the host's to
// call), made with localedef in the sandbox (through LOCPATH) when the system
// does not have it. *available is false only when localedef is missing; call
// it through ASSERT_NO_FATAL_FAILURE.
void setHostLocale(const char* name, bool* available) {
  *available = true;
  if (std::setlocale(LC_ALL, name) != nullptr) return;
  if (!std::filesystem::exists("/usr/bin/localedef")) {
    *available = false;
    return;
  }
  const std::string folder = naxtest::sandboxDir() + "/locales";
  naxtest::makeDirs(folder);
  // "de_DE.UTF-8": the source "de_DE", the character map "UTF-8".
  const std::string locale(name);
  const std::string source = locale.substr(0, locale.find('.'));
  const std::string charmap = locale.substr(locale.find('.') + 1);
  int pid = -1;
  ASSERT_EQ(platform::spawnProgram("/usr/bin/localedef",
                                   {"localedef", "-i", source, "-f", charmap,
                                    folder + "/" + locale},
                                   platform::LaunchSetup(), &pid),
            0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // localedef warns (exit status 1) about some system locales and still
  // writes them.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
  setenv("LOCPATH", folder.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << "localedef made no usable " << name;
}

// Puts the process back in the "C" locale at the end of a test.
struct CLocaleAtEnd {
  CLocaleAtEnd() = default;
  CLocaleAtEnd(const CLocaleAtEnd&) = delete;
  CLocaleAtEnd& operator=(const CLocaleAtEnd&) = delete;
  ~CLocaleAtEnd() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
};

// A host that set a German locale for its own process: the progress values
// keep their decimal point, as the host's parser of the message expects.
TEST_F(ListenerChannel, ProgressValuesKeepTheirDecimalPointUnderTheHostsGermanLocale) {
  CLocaleAtEnd restore;
  bool available = false;
  ASSERT_NO_FATAL_FAILURE(setHostLocale("de_DE.UTF-8", &available));
  if (!available) GTEST_SKIP() << "no de_DE.UTF-8 locale and no localedef to make it";
  char sample[32];
  std::snprintf(sample, sizeof sample, "%lf", 42.5);
  ASSERT_STREQ(sample, "42,500000") << "the locale did not take";

  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  engine.send(progressOf(KID_PROGRESS_UPDATE, "P1", 42.5, -0.125));
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P2", 1234567.0625, 98.75));
  engine.send(packetOf(kID_DeploymentFinished, "0"));
  ASSERT_TRUE(listenertest::listenerGone());
  auto got = receivedMessages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].body, progressBody("P1", "42.500000", "-0.125000"));
  EXPECT_EQ(got[1].body, progressBody("P2", "1234567.062500", "98.750000"));
}

TEST_F(ListenerChannel, OperationResultsStayWithTheAppletAcrossListeners) {
  {
    OwnEngineEnd engine;
    ASSERT_TRUE(startDEListenThread());
    engine.open();
    engine.send(packetOf(kID_StartOperationResults));
    engine.send(packetOf(kID_OperationResults, "<kept/>"));
    engine.send(packetOf(kID_DeploymentFinished, "0"));
    ASSERT_TRUE(listenertest::listenerGone());
  }
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  engine.send(packetOf(kID_EndOperationResults));
  engine.send(packetOf(kID_DeploymentFinished, "0"));
  ASSERT_TRUE(listenertest::listenerGone());
  auto got = receivedMessages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].message, "naxui_operationalResults");
  EXPECT_EQ(got[1].body, "<result><kept/></result>");
}

// A text that is not UTF-8 still gives its message, with U+FFFD for what
// cannot be carried; the log line keeps the bytes as they came.
TEST_F(ListenerChannel, ATextThatIsNotUtf8PostsItsMessageWithReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P\xff\xfe"));
  Packet error = packetOf(kID_Error, "\xc3(");
  error.m_data.statusCode = exitConflictingProcessesRunning;
  engine.send(error);
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P3"));
  engine.send(packetOf(kID_DeploymentFinished, "0"));
  ASSERT_TRUE(listenertest::listenerGone());
  auto got = receivedMessages();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NE(got[0].body.find("<payloadid>P" + replacement + replacement + "</payloadid>"),
            std::string::npos)
      << got[0].body;
  EXPECT_EQ(got[1].body, "<error><error_code>19</error_code><conflicting_process>" +
                             replacement + "(</conflicting_process></error>");
  EXPECT_NE(got[2].body.find("<payloadid>P3</payloadid>"), std::string::npos);
  EXPECT_EQ(got[3].message, "naxui_exitMessage");
  const std::string log = flushedLog();
  EXPECT_EQ(log.find("Error sendProgressUpdate ..."), std::string::npos);
  EXPECT_EQ(log.find("Failed to create message"), std::string::npos);
  EXPECT_NE(log.find("[ERROR] NAXNative - Faced Error in Deployment engine:\xc3(\n"),
            std::string::npos);
}

TEST_F(ListenerChannel, NoDeploymentLeavesAThreadBehind) {
  // Counted after one deployment, so that helper threads that start with the
  // first thread of the process (a sanitizer's) are in the count.
  int before = 0;
  for (int run = 0; run < 4; ++run) {
    if (run == 1) before = listenertest::threadsOfThisProcess();
    OwnEngineEnd engine;
    ASSERT_TRUE(startDEListenThread());
    engine.open();
    engine.send(packetOf(kID_DeploymentFinished, "0"));
    ASSERT_TRUE(listenertest::listenerGone());
    // An ended listener is joined by the next start or stop.
    if (run == 0) {
      EXPECT_TRUE(stopDEListenThread(1s));
    }
  }
  EXPECT_TRUE(stopDEListenThread(1s));
  EXPECT_EQ(listenertest::threadsOfThisProcess(), before);
}

TEST_F(ListenerChannel, RequestsCarryTheirFixedTexts) {
  OwnEngineEnd engine;
  ASSERT_TRUE(startDEListenThread());
  engine.open();
  // Once a message has come through, the listener's write end is open too.
  engine.send(progressOf(KID_PROGRESS_PAYLOAD_ID, "P1"));
  ASSERT_TRUE(collector().waitFor(1, 5s));
  const PACKET_ID ids[] = {kID_Acknowledgement, kID_Install, kID_Pause,
                           kID_Resume,          kID_Abort,   kID_Error};
  const char* texts[] = {"Acknowledgment to Deployment Engine\n",
                         "Request to Install to Deployment Engine\n",
                         "Request to pause to Deployment Engine\n",
                         "Request to resume to Deployment Engine\n",
                         "Request to abort to Deployment Engine\n",
                         "default message to Deployment Engine\n"};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_TRUE(sendMessageToDE(ids[i]));
    Packet got;
    ASSERT_TRUE(engine.receive(&got, 2s)) << i;
    Packet expected = packetOf(ids[i], texts[i]);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << texts[i];
  }
  // An all-zero packet reads as nothing on the engine's side; its text:
  EXPECT_STREQ(deploymentRequestText(kID_Invalid), "Invalid message to Deployment Engine\n");
  engine.send(packetOf(kID_DeploymentFinished, "0"));
  ASSERT_TRUE(listenertest::listenerGone());
}

}  // namespace
