#include "frame/logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame/console_home.h"
#include "frame/log_file_lock.h"
#include "frame/process_semaphore_lock.h"
#include "platform/log_file.h"
#include "platform/special_folders.h"

namespace {

constexpr unsigned kFolderMode = 0700;
constexpr unsigned kLogFileMode = 0600;
constexpr char kLogFileName[] = "Kesto.log";
constexpr char kTraceFlagName[] = "wox.trace";
constexpr char kDebugFlagName[] = "wox.debug";
constexpr char kBufferFlagName[] = "wox.buffer";

// Flag files: present in any form (a dangling link counts); never read.
constexpr int kTraceVerbosity = 6;
constexpr int kDebugVerbosity = 5;

// False when one of the logger's paths below home does not fit 1023 bytes:
// logging is then off rather than writing beside the intended folder.
bool logPathsFit(const std::string& home) {
  const std::string logs = home + "/Library/Logs/";
  for (const char* name : {kLogFileName, kTraceFlagName, kDebugFlagName, kBufferFlagName}) {
    if (logs.size() + std::strlen(name) > platform::kMaxFolderPathLength) return false;
  }
  return true;
}

// Created on the host's thread before any other thread exists; atomic so that
// a level call on another thread reading it is well defined.
std::atomic<Logger*> g_instance{nullptr};

// Whether this process has said that its file lock fell back.
std::atomic<bool> g_fallbackNoted{false};

// The stamp of the current second in ctime's own form, spelled out so that
// no locale renames the days and months, and with no buffer shared between
// threads. Lines come many to a second: each thread formats a second once.
struct TimeStamp {
  std::time_t second = -1;
  char text[64] = {};
  std::size_t length = 0;
};

const TimeStamp& currentTimeStamp() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local TimeStamp stamp;
  const std::time_t now = std::time(nullptr);
  if (now == stamp.second) return stamp;
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
  const int length =
      std::snprintf(stamp.text, sizeof stamp.text, "%s %s %2d %02d:%02d:%02d %d",
                    kDays[(local.tm_wday % 7 + 7) % 7], kMonths[(local.tm_mon % 12 + 12) % 12],
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
  stamp.length = length > 0 ? std::min(static_cast<std::size_t>(length), sizeof stamp.text - 1) : 0;
  stamp.text[stamp.length] = '\0';
  stamp.second = now;
  return stamp;
}

}  // namespace

Logger* Logger::getInstance() {
  if (Logger* existing = g_instance.load()) return existing;
  std::string home;
  Logger* made = nullptr;
  // Without the home folder no lock key can be made, so nothing could be
  // logged; nothing is made either.
  if (!utilGetConsoleUserHomePath(&home) || !logPathsFit(home)) {
    made = new Logger();
  } else {
    platform::FileOwner owner{};
    const platform::FileOwner* handOver = consoleUserHandOver(&owner) ? &owner : nullptr;
    // A root process hands what it makes to the console user: a link of
    // anyone's on the way could turn that over to a folder elsewhere.
    const platform::LinkRule links =
        handOver != nullptr ? platform::LinkRule::kRefuse : platform::LinkRule::kFollowOwn;
    int logs = platform::openFolderChain(home, {"Library", "Logs"}, kFolderMode, handOver, links);
    made = logs < 0 ? new Logger() : new Logger(logs, handOver);
  }
  g_instance.store(made);
  return made;
}

bool Logger::freeInstance() {
  Logger* existing = g_instance.load();
  if (existing == nullptr) return false;
  delete existing;
  g_instance.store(nullptr);
  return true;
}

Logger::Logger() { enabled_.store(false); }

Logger::Logger(int logsFolder, const platform::FileOwner* owner) : logsFolder_(logsFolder) {
  bool created = false;
  fd_ = platform::openForAppendIn(logsFolder_, kLogFileName, kLogFileMode, owner, &created);
  buffer_[0] = '\0';
  // A lock that does not open fails every lock(): lines are then dropped.
  fileLock_ = std::make_unique<LogFileLock>(fd_);
  fileLock_->open();
  bufferLock_ = std::make_unique<ProcessSemaphoreLock>();
  bufferLock_->open();
}

Logger::~Logger() {
  // First, so that getInstance no longer hands this logger out.
  Logger* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
  if (bufferLock_ && bufferLock_->lock()) {
    if (buffer_[0] != '\0' && fileLock_->lock()) {
      platform::writeAll(fd_, buffer_, std::strlen(buffer_));
      fileLock_->unlock();
    }
    buffer_[0] = '\0';
    bufferLock_->unlock();
  }
  if (fileLock_) fileLock_->unlock();
  platform::closeFile(fd_);
  fd_ = -1;
  platform::closeFile(logsFolder_);
  logsFolder_ = -1;
  if (fileLock_) fileLock_->close();
  fileLock_.reset();
  if (bufferLock_) bufferLock_->close();
  bufferLock_.reset();
}

void Logger::setVerbosity(int level, const char* component) {
  // The flag files are looked for in the folder that holds this logger's
  // file, reached as it was.
  int verbosity = level;
  if (platform::presentIn(logsFolder_, kTraceFlagName)) {
    verbosity = kTraceVerbosity;
  } else if (platform::presentIn(logsFolder_, kDebugFlagName)) {
    verbosity = kDebugVerbosity;
  }
  if (platform::presentIn(logsFolder_, kBufferFlagName)) bufferLimit_.store(0);
  if (verbosity > 5) setTraceEnabled(true);
  if (verbosity > 4) setDebugEnabled(true);
  if (verbosity > 3) setInfoEnabled(true);
  if (verbosity > 2) setWarnEnabled(true);
  if (verbosity > 1) setErrorEnabled(true);
  if (verbosity > 0) setFatalEnabled(true);
  if (component != nullptr) {
    info(component, "Build Version - %s", NAX_BUILD_VERSION);
    info(component, "Logging Level verbosity Set  to %d", verbosity);
    noteFileLockFallback(component);
  }
}

void Logger::noteFileLockFallback(const char* component) {
  if (!fileLock_ || !fileLock_->usesFileLock() || !levelOn(warn_)) return;
  if (g_fallbackNoted.exchange(true)) return;
  warn(component, "Shared log lock %x is not ours; using the log file's own lock",
       static_cast<unsigned>(fileLock_->squattedKey()));
}

void Logger::trace(const char* component, const char* format, ...) {
  if (!levelOn(trace_)) return;
  va_list arguments;
  va_start(arguments, format);
  log("TRACE", component, format, arguments);
  va_end(arguments);
}

void Logger::debug(const char* component, const char* format, ...) {
  if (!levelOn(debug_)) return;
  va_list arguments;
  va_start(arguments, format);
  log("DEBUG", component, format, arguments);
  va_end(arguments);
}

void Logger::info(const char* component, const char* format, ...) {
  if (!levelOn(info_)) return;
  va_list arguments;
  va_start(arguments, format);
  log("INFO", component, format, arguments);
  va_end(arguments);
}

void Logger::warn(const char* component, const char* format, ...) {
  if (!levelOn(warn_)) return;
  va_list arguments;
  va_start(arguments, format);
  log("WARN", component, format, arguments);
  va_end(arguments);
}

void Logger::error(const char* component, const char* format, ...) {
  if (!levelOn(error_)) return;
  va_list arguments;
  va_start(arguments, format);
  log("ERROR", component, format, arguments);
  va_end(arguments);
}

void Logger::fatal(const char* component, const char* format, ...) {
  if (!levelOn(fatal_)) return;
  va_list arguments;
  va_start(arguments, format);
  log("FATAL", component, format, arguments);
  va_end(arguments);
}

void Logger::log(const char* level, const char* component, const char* format, va_list arguments) {
  if (format == nullptr) return;
  // Both texts are cut at 1023 characters; bytes outside ASCII pass unchanged.
  char message[kBufferSize];
  if (std::vsnprintf(message, sizeof message, format, arguments) < 0) message[0] = '\0';
  // "stamp\t[level] component - message", put together piece by piece.
  char line[kBufferSize];
  std::size_t used = 0;
  auto append = [&line, &used](const char* text, std::size_t length) {
    const std::size_t room = sizeof line - 1 - used;
    if (length > room) length = room;
    std::memcpy(line + used, text, length);
    used += length;
  };
  auto appendText = [&append](const char* text) {
    if (text != nullptr) append(text, std::strlen(text));
  };
  const TimeStamp& stamp = currentTimeStamp();
  append(stamp.text, stamp.length);
  append("\t[", 2);
  appendText(level);
  append("] ", 2);
  appendText(component);
  append(" - ", 3);
  appendText(message);
  line[used] = '\0';
  writeLine(line);
}

void Logger::writeLine(const char* line) {
  if (line == nullptr || !enabled_.load() || fd_ < 0) return;
  if (!bufferLock_->lock()) return;  // the line is dropped
  const std::size_t buffered = std::strlen(buffer_);
  const std::size_t length = std::strlen(line);
  if (buffered + length + 3 < bufferLimit_.load()) {
    std::memcpy(buffer_ + buffered, line, length);
    buffer_[buffered + length] = '\n';
    buffer_[buffered + length + 1] = '\0';
  } else {
    // The buffered lines go first, so lines reach the file in the order they
    // were logged; one write on the O_APPEND descriptor keeps the batch whole
    // against other processes' batches.
    std::string batch;
    batch.reserve(buffered + length + 1);
    batch.append(buffer_, buffered).append(line, length).push_back('\n');
    if (fileLock_->lock()) {
      platform::writeAll(fd_, batch.data(), batch.size());
      buffer_[0] = '\0';
      fileLock_->unlock();
    }
    // Without the file lock the line is dropped and the buffer keeps its
    // lines for a later batch.
  }
  bufferLock_->unlock();
}

std::string Logger::getTimeStamp() {
  const TimeStamp& stamp = currentTimeStamp();
  return std::string(stamp.text, stamp.length);
}
