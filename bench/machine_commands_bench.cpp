// The machine-facts commands end to end, through processMessage, each beside
// the raw reads it cannot avoid, in the same run:
//   nax_getSystemStatistics  - the whole profile reply on this machine;
//   RawSystemStatisticsReads - /etc/os-release, cpufreq or /proc/cpuinfo,
//                              sysconf, the CPUID leaves, one mount-table
//                              parse by libmount, one statvfs, a stat of each
//                              token folder and one XCB connect attempt (none
//                              without DISPLAY, as the library does);
//   nax_getFreeDiskSpace     - the bytes left below a not yet made folder;
//   RawFreeDiskSpaceReads    - one mount-table parse and one statvfs.
#include <benchmark/benchmark.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <xcb/xcb.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/host_interface.h"
#include "platform/file_contents.h"
#include "support/bench_env.h"
#include "support/command_document.h"

namespace {

using naxbench::commandDocument;

void sendIgnoringReply(const std::string& document) {
  char* reply = processMessage(document.c_str());
  benchmark::DoNotOptimize(reply);
  freeMemory(reply);
}

class Applet {
 public:
  Applet() { initializeApplet(nullptr, nullptr); }
  ~Applet() { finalizeApplet(); }
};

void parseMountTableOnce() {
  libmnt_table* table = mnt_new_table_from_file("/proc/self/mountinfo");
  benchmark::DoNotOptimize(table);
  mnt_unref_table(table);
}

void statvfsOnce(const char* path) {
  struct statvfs info {};
  benchmark::DoNotOptimize(statvfs(path, &info));
}

void GetSystemStatistics(benchmark::State& state) {
  Applet applet;
  const std::string document = commandDocument("nax_getSystemStatistics", "");
  for (auto _ : state) sendIgnoringReply(document);
}
BENCHMARK(GetSystemStatistics)->Name("nax_getSystemStatistics");

void RawSystemStatisticsReads(benchmark::State& state) {
  const std::string root = naxbench::rootDir(), home = naxbench::homeDir();
  const std::vector<std::string> folders = {
      root + "/Applications",        root + "/Library/Application Support",
      root + "/Library/Application Support", root + "/Applications",
      root + "/Library/Application Support", root + "/Users/Shared",
      root + "/Applications/Utilities", root + "/Library/Fonts",
      root + "/Library",             root + "/Library/Preferences",
      root + "/Library/ScriptingAdditions", home + "/Library/Preferences",
      home + "/Library/Application Support",
  };
  const bool hasCpufreq =
      access("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", R_OK) == 0;
  for (auto _ : state) {
    std::string text;
    platform::readWholeFile("/etc/os-release", &text, nullptr);
    platform::readWholeFile(hasCpufreq ? "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"
                                       : "/proc/cpuinfo",
                            &text, nullptr);
    benchmark::DoNotOptimize(sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE));
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    for (unsigned leaf : {0x1u, 0x80000001u}) {
      __get_cpuid(leaf, &a, &b, &c, &d);
      benchmark::DoNotOptimize(d);
    }
#endif
    parseMountTableOnce();
    statvfsOnce("/");
    for (const std::string& folder : folders) {
      struct stat st {};
      benchmark::DoNotOptimize(stat(folder.c_str(), &st));
    }
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
      xcb_connection_t* connection = xcb_connect(display, nullptr);
      xcb_disconnect(connection);
    }
  }
}
BENCHMARK(RawSystemStatisticsReads);

void GetFreeDiskSpace(benchmark::State& state) {
  Applet applet;
  const std::string document = commandDocument(
      "nax_getFreeDiskSpace",
      "<naxargs><installpath>" + naxbench::rootDir() + "/Applications/New</installpath></naxargs>");
  for (auto _ : state) sendIgnoringReply(document);
}
BENCHMARK(GetFreeDiskSpace)->Name("nax_getFreeDiskSpace");

void RawFreeDiskSpaceReads(benchmark::State& state) {
  for (auto _ : state) {
    parseMountTableOnce();
    statvfsOnce("/");
  }
}
BENCHMARK(RawFreeDiskSpaceReads);

}  // namespace
