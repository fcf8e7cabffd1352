// One logged line, written: a buffered INFO line with one %s and one %d
// through the logger (format, time stamp, locks, buffer, the batch write),
// beside, in the same run, vsnprintf of the same whole line and one O_APPEND
// write per line to a file of the benchmark's own.
// Both files are emptied, outside the timed region, every kTruncateEvery
// lines so that a long run does not fill the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "frame/logger.h"
#include "support/bench_env.h"

namespace {

constexpr const char* kComponent = "NAXNative";
constexpr const char* kFormat = "Received %s packet from deployment, serial %d";
constexpr long kTruncateEvery = 1 << 16;

std::string logFilePath() { return naxbench::homeDir() + "/Library/Logs/Kesto.log"; }

void BM_LogLine(benchmark::State& state) {
  Logger* logger = Logger::getInstance();
  logger->setVerbosity(4, nullptr);
  const std::string path = logFilePath();
  int serial = 0;
  for (auto _ : state) {
    logger->info(kComponent, kFormat, "progress", ++serial);
    if (serial % kTruncateEvery == 0) {
      state.PauseTiming();
      truncate(path.c_str(), 0);
      state.ResumeTiming();
    }
  }
  Logger::freeInstance();
  truncate(path.c_str(), 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine);

__attribute__((format(printf, 3, 4))) int formatLine(char* line, std::size_t size,
                                                      const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(line, size, format, arguments);
  va_end(arguments);
  return length;
}

// Baseline: the same line (its time stamp made once) formatted by one
// vsnprintf and written by one write on an O_APPEND descriptor.
void BM_RawFormatAndAppend(benchmark::State& state) {
  const std::string path = naxbench::sandboxDir() + "/raw.log";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("cannot open the file");
    return;
  }
  const std::string stamp = Logger::getTimeStamp();
  const std::string format = "%s\t[INFO] %s - " + std::string(kFormat) + "\n";
  int serial = 0;
  char line[Logger::kBufferSize];
  for (auto _ : state) {
    int length = formatLine(line, sizeof line, format.c_str(), stamp.c_str(), kComponent,
                            "progress", ++serial);
    if (length < 0 || write(fd, line, static_cast<std::size_t>(length)) != length) {
      state.SkipWithError("write failed");
      break;
    }
    if (serial % kTruncateEvery == 0) {
      state.PauseTiming();
      ftruncate(fd, 0);
      state.ResumeTiming();
    }
  }
  close(fd);
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawFormatAndAppend);

}  // namespace
