// deploy-demo: a deployment run by hand, for the demo and for tests, until a
// command starts the deployment. It initialises the library as a host would
// (its callback prints every asynchronous message as the host stand-in
// does), sets the template of the asynchronous messages as an install
// session's start would, writes the deployment document, starts the
// deployment listener, starts the engine stand-in with the engine's command
// line, optionally pauses, resumes or aborts it as the user interface would,
// and waits for the listener and the engine to end.
//
// usage: deploy-demo [options] [-- ENGINE_ARGUMENTS...]
//   --engine PATH       the engine (default: the built deploy-engine)
//   --applet-dir DIR    appletDIR of the load data
//   --deployment FILE   the deployment document (default: two payloads)
//   --pause-after N     after N messages, pause the engine, then resume it
//   --pause-ms MS       how long the pause lasts (default 300)
//   --abort-after N     after N messages, abort the engine
//   --timeout S         how long to wait for the end (default 60)
// The ENGINE_ARGUMENTS follow the two fixed arguments, as the host's own.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deploy-demo/engine_process.h"
#include "deploy/de_requests.h"
#include "deploy/listener_thread.h"
#include "frame/host_interface.h"
#include "frame/message_object.h"
#include "frame/nax_applet.h"
#include "frame/xml_parser.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/temp_folder.h"

namespace {

constexpr const char* kSampleDeployment =
    "<deployment>\n"
    "  <payload id=\"{7A1C2E54-0000-4D3B-9A11-000000000001}\">Core components</payload>\n"
    "  <payload id=\"{7A1C2E54-0000-4D3B-9A11-000000000002}\">Shared fonts</payload>\n"
    "</deployment>\n";

std::mutex g_outputMutex;
std::condition_variable g_messageArrived;
long g_messageCount = 0;

void onHostMessage(const char* xml) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  ++g_messageCount;
  std::printf("<~ message %ld:\n%s\n", g_messageCount, xml ? xml : "(null)");
  std::fflush(stdout);
  g_messageArrived.notify_all();
}

void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  std::printf("== %s\n", line.c_str());
  std::fflush(stdout);
}

bool waitForMessages(long count, int seconds) {
  std::unique_lock<std::mutex> lock(g_outputMutex);
  return g_messageArrived.wait_for(lock, std::chrono::seconds(seconds),
                                   [&] { return g_messageCount >= count; });
}

long messageCount() {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  return g_messageCount;
}

struct Options {
  std::string engine = DEPLOY_DEMO_ENGINE;
  std::string appletDir;
  std::string deployment;
  long pauseAfter = 0;
  long pauseMs = 300;
  long abortAfter = 0;
  int timeout = 60;
  std::vector<std::string> engineArguments;
};

bool parseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      options->engineArguments.assign(argv + i + 1, argv + argc);
      return true;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 10);
    const bool isNumber = !value.empty() && *end == '\0' && number >= 0;
    if (arg == "--engine") options->engine = value;
    else if (arg == "--applet-dir") options->appletDir = value;
    else if (arg == "--deployment") options->deployment = value;
    else if (arg == "--pause-after" && isNumber) options->pauseAfter = number;
    else if (arg == "--pause-ms" && isNumber) options->pauseMs = number;
    else if (arg == "--abort-after" && isNumber) options->abortAfter = number;
    else if (arg == "--timeout" && isNumber) options->timeout = static_cast<int>(number);
    else return false;
  }
  return true;
}

std::string loadData(const std::string& appletDir) {
  XMLParser document;
  XMLElement* root = nullptr;
  std::string text;
  if (!document.initWithXMLString("<CommandLineArguments/>") || !document.getRootNode(&root) ||
      !document.addChildToNode("appletID", "NAXNative", root) ||
      !document.addChildToNode("appletVersion", "1.0", root) ||
      !document.addChildToNode("appletDIR", appletDir, root) || !document.getXMLString(&text)) {
    return "<CommandLineArguments/>";
  }
  return text;
}

// What startApplet keeps of its own command: source and target swapped.
MessageObject replyTemplate() {
  MessageObject message;
  message.targetType = "applet";
  message.targetID = "InstallerUI";
  message.targetVersion = "2.0";
  message.sourceID = "NAXNative";
  message.sourceVersion = "1.0";
  message.message = "startApplet";
  message.xmlData = "<naxargs><mode>Install</mode><media_path>/Volumes/Demo</media_path></naxargs>";
  message.windowID = "1";
  return message;
}

bool readWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Writes the deployment document as the launch command does: parsed, and
// written pretty-printed as UTF-8.
bool writeDeployment(const std::string& text, const std::string& path) {
  XMLParser document;
  return document.initWithXMLString(text) && document.writeXMLToFile(path);
}

// Pauses and resumes, or aborts, as the options say, once enough messages
// have arrived; stops waiting when the listener has ended.
void steer(const Options& options) {
  if (options.pauseAfter > 0 && waitForMessages(options.pauseAfter, options.timeout)) {
    sendMessageToDE(kID_Pause);
    const long before = messageCount();
    say("pause sent after " + std::to_string(before) + " messages");
    std::this_thread::sleep_for(std::chrono::milliseconds(options.pauseMs));
    say("messages during the pause: " + std::to_string(messageCount() - before));
    sendMessageToDE(kID_Resume);
    say("resume sent");
  }
  if (options.abortAfter > 0 && waitForMessages(options.abortAfter, options.timeout)) {
    sendMessageToDE(kID_Abort);
    say("abort sent after " + std::to_string(messageCount()) + " messages");
  }
}

bool waitForListenerEnd(int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (liveDEListenThreads() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int run(const Options& options) {
  std::string deployment = kSampleDeployment;
  if (!options.deployment.empty() && !readWholeFile(options.deployment, &deployment)) {
    std::fprintf(stderr, "deploy-demo: cannot read %s\n", options.deployment.c_str());
    return 1;
  }

  initializeApplet(onHostMessage, loadData(options.appletDir).c_str());
  NaxApplet::getInstance()->setReplyTemplate(replyTemplate());

  std::string folder;
  std::string selfFolder;
  std::string userWOXPath;
  if (!utilCreateTempFolder(&folder) || !utilGetSelfPath(&selfFolder) ||
      !utilGetZudPathFromKestoPath(selfFolder, &userWOXPath)) {
    std::fprintf(stderr, "deploy-demo: cannot prepare the deployment folder\n");
    finalizeApplet();
    return 1;
  }
  const std::string deployPath = folder + "/deploy.xml";
  if (!writeDeployment(deployment, deployPath)) {
    std::fprintf(stderr, "deploy-demo: the deployment document is not XML or cannot be written\n");
    utilRemovePath(folder);
    finalizeApplet();
    return 1;
  }

  int result = 0;
  {
    // The listener first, so that it already waits when the engine opens.
    if (!startDEListenThread()) {
      std::fprintf(stderr, "deploy-demo: the listener did not start\n");
      result = 1;
    }
    std::vector<std::string> argv = {options.engine, "--deploymentFile=" + deployPath,
                                     "--userWOXPath=" + userWOXPath};
    argv.insert(argv.end(), options.engineArguments.begin(), options.engineArguments.end());
    deploydemo::EngineProcess engine;
    std::string error;
    if (result == 0 && !engine.start(argv, &error)) {
      std::fprintf(stderr, "deploy-demo: %s\n", error.c_str());
      result = 1;
    }
    if (result == 0) {
      say("listener started, engine started: " + options.engine);
      steer(options);
      if (!waitForListenerEnd(options.timeout)) {
        say("the listener is still running after " + std::to_string(options.timeout) + " s");
        result = 1;
      } else {
        say("listener ended after " + std::to_string(messageCount()) + " messages");
      }
      int status = 0;
      if (engine.wait(options.timeout, &status)) {
        say("engine exited with status " + std::to_string(status));
        if (status != 0) result = 1;
      } else {
        say("the engine is still running; ended");
        result = 1;
      }
    }
  }
  finalizeApplet();
  utilRemovePath(folder);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: deploy-demo [--engine PATH] [--applet-dir DIR] [--deployment FILE]\n"
                 "                   [--pause-after N] [--pause-ms MS] [--abort-after N]\n"
                 "                   [--timeout S] [-- ENGINE_ARGUMENTS...]\n");
    return 2;
  }
  return run(options);
}
