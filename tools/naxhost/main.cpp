// naxhost: a stand-in for the host application. It loads a NAXNative library
// with dlopen, initialises it with its load data and a message callback, sends
// the commands of a script, prints every reply and every asynchronous message,
// frees each reply through the library and finalises it.
#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "naxhost/load_data.h"
#include "naxhost/script.h"

namespace {

using InitializeFn = int (*)(void (*)(const char*), const char*);
using ProcessFn = char* (*)(const char*);
using FreeFn = int (*)(char*);
using FinalizeFn = int (*)();

// Output is shared with the library's listener thread, which posts messages
// while a command may be running.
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

void printUsage() {
  std::fprintf(stderr,
               "usage: naxhost [options] [SCRIPT | -]\n"
               "  --library PATH         library to load (default: the built libNAXNative.so)\n"
               "  --applet-id ID         appletID of the load data (default NAXNative)\n"
               "  --applet-version V     appletVersion of the load data (default 1.0)\n"
               "  --applet-dir DIR       appletDIR of the load data (default: empty)\n"
               "  --load-data FILE       use the content of FILE as the load data\n"
               "  --no-load-data         pass a null load data\n"
               "The script (default: standard input) holds one command per line:\n"
               "  NAME [<naxargs>...</naxargs>], a whole <command>...</command> document,\n"
               "  @sleep MS or @wait-messages N SECONDS; '#' starts a comment line.\n");
}

struct Options {
  std::string library = NAXHOST_DEFAULT_LIBRARY;
  naxhost::LoadDataOptions loadData;
  std::string loadDataFile;
  bool noLoadData = false;
  std::string script = "-";
};

bool parseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--library") ok = value(&options->library);
    else if (arg == "--applet-id") ok = value(&options->loadData.appletID);
    else if (arg == "--applet-version") ok = value(&options->loadData.appletVersion);
    else if (arg == "--applet-dir") ok = value(&options->loadData.appletDIR);
    else if (arg == "--load-data") ok = value(&options->loadDataFile);
    else if (arg == "--no-load-data") options->noLoadData = true;
    else if (arg == "--help" || arg == "-h") return false;
    else if (!arg.empty() && arg[0] == '-' && arg != "-") ok = false;
    else options->script = arg;
    if (!ok) {
      std::fprintf(stderr, "naxhost: bad option %s\n", arg.c_str());
      return false;
    }
  }
  return true;
}

bool readWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void sendAndPrint(ProcessFn process, FreeFn freeReply, const std::string& label,
                  const std::string& document) {
  {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::printf("=> %s\n", label.c_str());
    std::fflush(stdout);
  }
  char* reply = process(document.c_str());
  {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::printf("<= reply:\n%s\n", reply ? reply : "(null)");
    std::fflush(stdout);
  }
  freeReply(reply);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    printUsage();
    return 2;
  }

  std::vector<naxhost::ScriptEntry> entries;
  std::string error;
  bool parsed = false;
  if (options.script == "-") {
    parsed = naxhost::parseScript(std::cin, &entries, &error);
  } else {
    std::ifstream in(options.script);
    if (!in) {
      std::fprintf(stderr, "naxhost: cannot read script %s: %s\n", options.script.c_str(),
                   std::strerror(errno));
      return 1;
    }
    parsed = naxhost::parseScript(in, &entries, &error);
  }
  if (!parsed) {
    std::fprintf(stderr, "naxhost: bad script %s: %s\n", options.script.c_str(), error.c_str());
    return 1;
  }

  std::string loadData;
  if (!options.loadDataFile.empty() && !readWholeFile(options.loadDataFile, &loadData)) {
    std::fprintf(stderr, "naxhost: cannot read load data %s\n", options.loadDataFile.c_str());
    return 1;
  }
  if (options.loadDataFile.empty()) loadData = naxhost::buildLoadData(options.loadData);

  void* library = dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "naxhost: cannot load %s: %s\n", options.library.c_str(), dlerror());
    return 1;
  }
  auto initialize = reinterpret_cast<InitializeFn>(dlsym(library, "initializeApplet"));
  auto process = reinterpret_cast<ProcessFn>(dlsym(library, "processMessage"));
  auto freeReply = reinterpret_cast<FreeFn>(dlsym(library, "freeMemory"));
  auto finalize = reinterpret_cast<FinalizeFn>(dlsym(library, "finalizeApplet"));
  const char* missing = !initialize ? "initializeApplet"
                        : !process  ? "processMessage"
                        : !freeReply ? "freeMemory"
                        : !finalize ? "finalizeApplet"
                                    : nullptr;
  if (missing != nullptr) {
    std::fprintf(stderr, "naxhost: %s does not export %s\n", options.library.c_str(), missing);
    dlclose(library);
    return 1;
  }

  std::printf("== library: %s\n", options.library.c_str());
  int initialized = initialize(onHostMessage, options.noLoadData ? nullptr : loadData.c_str());
  std::printf("== initializeApplet -> %d\n", initialized);
  std::fflush(stdout);

  for (const naxhost::ScriptEntry& entry : entries) {
    switch (entry.kind) {
      case naxhost::ScriptEntry::Kind::kCommand:
        sendAndPrint(process, freeReply, "command " + entry.name,
                     naxhost::buildCommandDocument(entry.name, entry.arguments));
        break;
      case naxhost::ScriptEntry::Kind::kDocument:
        sendAndPrint(process, freeReply, "document (line " + std::to_string(entry.line) + ")",
                     entry.document);
        break;
      case naxhost::ScriptEntry::Kind::kSleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(entry.number));
        break;
      case naxhost::ScriptEntry::Kind::kWaitMessages: {
        std::unique_lock<std::mutex> lock(g_outputMutex);
        bool arrived = g_messageArrived.wait_for(lock, std::chrono::seconds(entry.seconds),
                                                 [&] { return g_messageCount >= entry.number; });
        if (!arrived) {
          std::printf("== waited %ld s: %ld of %ld messages arrived\n", entry.seconds,
                      g_messageCount, entry.number);
        }
        break;
      }
    }
  }

  int finalized = finalize();
  {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::printf("== finalizeApplet -> %d\n", finalized);
    std::fflush(stdout);
  }
  // The library is not unloaded: a listener thread it started may still be
  // winding down, and unmapping its code under it would crash the stand-in.
  return 0;
}
