// naxhost: a stand-in for the host application. It loads a NAXNative library
// with dlopen, initialises it with its load data and a message callback, sends
// the commands of a script, prints every reply and every asynchronous message,
// frees each reply through the library and finalises it. See --help.
#include <dlfcn.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/option_errors.h"
#include "naxhost/load_data.h"
#include "naxhost/script.h"
#include "naxhost/terminal_display.h"
#include "naxhost/xml_text.h"

namespace {

using InitializeFn = int (*)(void (*)(const char*), const char*);
using ProcessFn = char* (*)(const char*);
using FreeFn = int (*)(char*);
using FinalizeFn = int (*)();

constexpr const char* kProgram = "naxhost";
// The library a host links against: its SONAME, so that any 1.x library fits.
constexpr const char* kLibraryFile = "libNAXNative.so.1";
// Exit status when a reply was an <error> document (or no reply came back).
constexpr int kErrorReplyStatus = 3;

// Output is shared with the library's listener thread, which posts messages
// while a command may be running.
std::mutex g_outputMutex;
std::condition_variable g_messageArrived;
long g_messageCount = 0;
// Set when standard output is a terminal and --raw is not given.
naxhost::TerminalDisplay* g_display = nullptr;

void onHostMessage(const char* xml) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  ++g_messageCount;
  if (g_display != nullptr) {
    g_display->show(g_messageCount, xml ? xml : "(null)");
  } else {
    naxhost::printMessageDocument(stdout, g_messageCount, xml);
    std::fflush(stdout);
  }
  g_messageArrived.notify_all();
}

void printHelp() {
  std::printf(
      "usage: naxhost [options] [SCRIPT | -]\n"
      "Loads a NAXNative library, initialises it, sends the commands of SCRIPT\n"
      "(default: standard input), prints every reply and message, finalises it.\n"
      "  --library PATH         library to load (default: %s in this program's\n"
      "                         folder, else in its parent folder)\n"
      "  --applet-id ID         appletID of the load data (default NAXNative)\n"
      "  --applet-version V     appletVersion of the load data (default 1.0)\n"
      "  --applet-dir DIR       appletDIR of the load data (default: empty)\n"
      "  --load-data FILE       use the content of FILE as the load data\n"
      "  --no-load-data         pass a null load data\n"
      "  --raw                  print messages as documents also on a terminal\n"
      "  -h, --help             print this help and exit\n"
      "  --version              print the version and exit\n"
      "The script holds one command per line:\n"
      "  NAME [<naxargs>...</naxargs>], a whole <command>...</command> document,\n"
      "  @sleep MS or @wait-messages N SECONDS; '#' starts a comment line.\n"
      "On a terminal, deployment progress shows as one updating line per payload.\n"
      "Exit status: 0 done, 1 the library or script failed, 2 a usage error,\n"
      "%d some reply was an <error> document (or null).\n",
      kLibraryFile, kErrorReplyStatus);
}

// kLibraryFile next to this program, else in its parent folder (the build
// tree keeps the programs in tools/ below the library). When neither exists,
// the first, so that the failure names it.
std::string defaultLibrary() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kLibraryFile;
  std::filesystem::path folder = self.parent_path();
  const std::filesystem::path candidates[] = {folder / kLibraryFile, folder / ".." / kLibraryFile};
  for (const std::filesystem::path& candidate : candidates) {
    if (std::filesystem::exists(candidate, ec)) return candidate.lexically_normal().string();
  }
  return candidates[0].string();
}

struct Options {
  std::string library;
  naxhost::LoadDataOptions loadData;
  std::string loadDataFile;
  bool noLoadData = false;
  bool raw = false;
  std::string script = "-";
};

enum OptionId {
  kOptLibrary = 256,
  kOptAppletId,
  kOptAppletVersion,
  kOptAppletDir,
  kOptLoadData,
  kOptNoLoadData,
  kOptRaw,
  kOptVersion,
};

constexpr struct option kOptions[] = {
    {"library", required_argument, nullptr, kOptLibrary},
    {"applet-id", required_argument, nullptr, kOptAppletId},
    {"applet-version", required_argument, nullptr, kOptAppletVersion},
    {"applet-dir", required_argument, nullptr, kOptAppletDir},
    {"load-data", required_argument, nullptr, kOptLoadData},
    {"no-load-data", no_argument, nullptr, kOptNoLoadData},
    {"raw", no_argument, nullptr, kOptRaw},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

// Parses the command line. -1: go on; otherwise the status to exit with
// (--help and --version: 0; a usage error: 2, its message printed).
int parseOptions(int argc, char** argv, Options* options) {
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
    switch (c) {
      case kOptLibrary: options->library = optarg; break;
      case kOptAppletId: options->loadData.appletID = optarg; break;
      case kOptAppletVersion: options->loadData.appletVersion = optarg; break;
      case kOptAppletDir: options->loadData.appletDIR = optarg; break;
      case kOptLoadData: options->loadDataFile = optarg; break;
      case kOptNoLoadData: options->noLoadData = true; break;
      case kOptRaw: options->raw = true; break;
      case 'h': printHelp(); return 0;
      case kOptVersion: std::printf("%s %s\n", kProgram, NAXTOOL_VERSION); return 0;
      default: return naxtool::usageError(kProgram, naxtool::optionError(c, kOptions, argv));
    }
  }
  if (argc - optind > 1) {
    return naxtool::usageError(kProgram,
                               naxtool::tooManyOperands("script", argv + optind, argc - optind));
  }
  if (optind < argc) options->script = argv[optind];
  if (options->library.empty()) options->library = defaultLibrary();
  return -1;
}

bool readWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Sends one document and prints its reply; true when the reply was an
// <error> document or null.
bool sendAndPrint(ProcessFn process, FreeFn freeReply, const std::string& label,
                  const std::string& document) {
  {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (g_display != nullptr) g_display->endProgressLine();
    std::printf("=> %s\n", label.c_str());
    std::fflush(stdout);
  }
  char* reply = process(document.c_str());
  bool failed = reply == nullptr || naxhost::isErrorReply(reply);
  {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (g_display != nullptr) g_display->endProgressLine();
    std::printf("<= reply:\n%s\n", reply ? reply : "(null)");
    std::fflush(stdout);
  }
  freeReply(reply);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int status = parseOptions(argc, argv, &options);
  if (status >= 0) return status;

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

  // Never destroyed: a listener still winding down after main may post.
  if (!options.raw && isatty(STDOUT_FILENO)) g_display = new naxhost::TerminalDisplay(stdout);

  std::printf("== library: %s\n", options.library.c_str());
  int initialized = initialize(onHostMessage, options.noLoadData ? nullptr : loadData.c_str());
  std::printf("== initializeApplet -> %d\n", initialized);
  std::fflush(stdout);

  bool errorReply = false;
  for (const naxhost::ScriptEntry& entry : entries) {
    switch (entry.kind) {
      case naxhost::ScriptEntry::Kind::kCommand:
        errorReply |= sendAndPrint(process, freeReply, "command " + entry.name,
                                   naxhost::buildCommandDocument(entry.name, entry.arguments));
        break;
      case naxhost::ScriptEntry::Kind::kDocument:
        errorReply |= sendAndPrint(process, freeReply,
                                   "document (line " + std::to_string(entry.line) + ")",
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
          if (g_display != nullptr) g_display->endProgressLine();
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
    if (g_display != nullptr) g_display->endProgressLine();
    std::printf("== finalizeApplet -> %d\n", finalized);
    std::fflush(stdout);
  }
  // The library is not unloaded: a listener thread it started may still be
  // winding down, and unmapping its code under it would crash the stand-in.
  return errorReply ? kErrorReplyStatus : 0;
}
