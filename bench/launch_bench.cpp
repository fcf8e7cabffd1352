// Time from nax_launchDE to the deployment engine's first packet reaching the
// host's callback (argument document, deploy.xml written atomically, a fresh
// FIFO pair made and opened, listener thread started, engine spawned and
// reaped, packet relayed),
// beside a bare posix_spawn of the same engine program, given a deployment
// document of the same content and the same arguments, whose first packet
// the benchmark reads from the FIFO pair itself, in the same run.
//
// The library starts its listener thread before the engine, so that the
// listener already waits on the channel when the engine opens it; the bare
// side has no second thread. On a virtual machine a blocked thread that merely
// exists at the spawn makes the bare spawn a quarter to a third slower (the
// scheduler then starts the engine on another, idle CPU), and that is most of
// what lies between the two figures.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "deploy/listener_thread.h"
#include "deploy/pipes/fifo_pair.h"
#include "deploy/pipes/msg_pipe.h"
#include "frame/host_interface.h"
#include "platform/fifo.h"
#include "platform/process_launch.h"
#include "sample_media/sample_media.h"
#include "support/bench_env.h"
#include "support/command_document.h"
#include "support/deploy_fifos.h"
#include "support/message_arrivals.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kEngine = std::string(NAX_BINARY_DIR) + "/tools/deploy-engine";
// One payload, then the end: the first packet is what is timed.
constexpr const char kScenario[] = "payload P1\nfinished 0\n";

using naxbench::arrivals;
using naxbench::countMessage;


bool waitUntil(bool (*done)(), std::chrono::seconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string processReply(const std::string& command, const std::string& arguments) {
  const std::string document = naxbench::commandDocument(command, arguments);
  char* reply = processMessage(document.c_str());
  std::string text = reply != nullptr ? reply : "";
  freeMemory(reply);
  return text;
}

// The engine's scenario and step time, given to it through its environment.
void configureEngine() {
  const std::string scenario = naxbench::sandboxDir() + "/scenario.txt";
  std::ofstream(scenario) << kScenario;
  setenv("NAX_DEPLOY_ENGINE_SCENARIO", scenario.c_str(), 1);
  setenv("NAX_DEPLOY_ENGINE_STEP_MS", "0", 1);
}

void BM_LaunchDEToFirstPacket(benchmark::State& state) {
  naxbench::removeDeployFifos();
  configureEngine();
  const std::string media = naxbench::sandboxDir() + "/media";
  const std::string appletDir = naxbench::sandboxDir() + "/applet";
  const std::string engine = appletDir + "/Setup.app/Contents/MacOS/Setup";
  std::string pdb;
  std::string error;
  if (!naxsample::writeMedia(media, naxsample::sampleMedia(), &error) ||
      !naxsample::machinePayloadDatabasePath(&pdb) ||
      !naxsample::writePayloadDatabase(pdb, naxsample::sampleMachine(), &error)) {
    state.SkipWithError(("no sample media: " + error).c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(engine).parent_path(), ec);
  std::filesystem::remove(engine, ec);
  std::filesystem::copy_file(kEngine, engine, ec);
  if (ec) {
    state.SkipWithError(("cannot install the engine: " + ec.message()).c_str());
    return;
  }
  const std::string loadData =
      "<LoadData><CommandLineArguments><appletID>NAXNative</appletID><appletVersion>1.0"
      "</appletVersion><appletDIR>" + appletDir + "</appletDIR></CommandLineArguments></LoadData>";
  initializeApplet(countMessage, loadData.c_str());
  processReply("startApplet",
               "<naxargs><mode>Install</mode><media_path>" + media + "</media_path></naxargs>");
  const std::string launch =
      "<naxargs><deployxml><deployment><payload id=\"P1\"/></deployment></deployxml>"
      "<deployArgs><arg>--installLanguage=en_US</arg></deployArgs></naxargs>";

  for (auto _ : state) {
    const long before = arrivals().count();
    const Clock::time_point start = Clock::now();
    if (processReply("nax_launchDE", launch) != "<success/>") {
      state.SkipWithError("nax_launchDE failed");
      break;
    }
    if (!arrivals().waitFor(before + 1)) {
      state.SkipWithError("the first packet did not arrive");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // The rest of the deployment ends before the next one starts.
    if (!arrivals().waitFor(before + 2) ||
        !waitUntil([] { return liveDEListenThreads() == 0; }, std::chrono::seconds(10)) ||
        !waitUntil([] { return platform::reaperPendingCount() == 0; }, std::chrono::seconds(10))) {
      state.SkipWithError("the deployment did not end");
      break;
    }
  }
  processReply("endApplet", "");
  finalizeApplet();
  naxbench::removeDeployFifos();
}
BENCHMARK(BM_LaunchDEToFirstPacket)->UseManualTime()->Unit(benchmark::kMillisecond);

// The benchmark's own library side of the channel: its read end, opened
// before the engine starts (as nax_launchDE opens the library's), so that
// what a quick engine writes waits in the FIFO and no wait depends on when
// the engine comes. One record, waiting up to ten seconds for it.
bool readRecord(MsgPipe& readEnd, Packet* packet) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (readEnd.Read(*packet) != kID_Invalid) return true;
    if (Clock::now() > deadline) return false;
    platform::waitReadable(readEnd.fd, -1, 10);
  }
}

void BM_BarePosixSpawnToFirstPacket(benchmark::State& state) {
  naxbench::removeDeployFifos();
  configureEngine();
  // The engine gets what nax_launchDE gives it: a deployment document of the
  // same content to read and the same arguments, so that both sides time the
  // same engine work.
  const std::string deployment = naxbench::sandboxDir() + "/bare-deploy.xml";
  std::ofstream(deployment) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            << "<deployment>\n  <payload id=\"P1\"/>\n</deployment>\n";
  std::vector<std::string> argv = {kEngine, "--deploymentFile=" + deployment,
                                   "--userWOXPath=" + naxbench::sandboxDir(),
                                   "--installLanguage=en_US"};
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::string reason;
  if (!naxpipes::createPairFifos({naxpipes::kDeployWoxReadsPath, naxpipes::kDeployWoxWritesPath},
                                 &reason)) {
    state.SkipWithError(("no FIFO pair: " + reason).c_str());
    return;
  }

  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    MsgPipe readEnd;
    if (platform::openFifo(naxpipes::kDeployWoxReadsPath, platform::FifoOpenMode::kReadNonBlocking,
                           &readEnd.fd) != 0) {
      state.SkipWithError("the read end cannot be opened");
      break;
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, kEngine.c_str(), nullptr, nullptr, pointers.data(), environ) != 0) {
      readEnd.TryClose();
      state.SkipWithError("posix_spawn failed");
      break;
    }
    Packet packet;
    const bool first = readRecord(readEnd, &packet);
    if (first) {
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      while (readRecord(readEnd, &packet) && packet.mid != kID_DeploymentFinished) {
      }
    }
    readEnd.TryClose();
    if (!first) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!first) {
      state.SkipWithError("the engine's first packet did not arrive");
      break;
    }
  }
  naxbench::removeDeployFifos();
}
BENCHMARK(BM_BarePosixSpawnToFirstPacket)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
