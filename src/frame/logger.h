// Logger: the process-wide logger. Lines go to "<console home>/Library/Logs/
// Kesto.log", shared by every process of the console user, in the form
// "<time stamp>\t[<LEVEL>] <component> - <message>" (at most 1023 characters).
// Lines are gathered in a 1 KB buffer and written in batches unless the
// "wox.buffer" flag file switches buffering off. A lock within the process
// guards the buffer, the console user's shared semaphore set the file (or the
// file's own lock when another user holds that set's key: see LogFileLock).
//
// The log folder is reached from the home folder one name at a time; a link
// on the way is followed only when the effective user or root owns it and no
// root process is logging for another user. Otherwise, as without a home
// folder, logging is off.
//
// The level calls never fail towards the caller: a line that cannot get its
// lock in time is dropped.
//
// Thread: getInstance/freeInstance/setVerbosity on the host's thread; the
// level calls from any thread.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
struct FileOwner;
}

class LogFileLock;
class ProcessSemaphoreLock;

class Logger {
 public:
  static constexpr std::uint32_t kBufferSize = 1024;

  // The logger, created on the first call with every level off.
  static Logger* getInstance();
  // Destroys the logger (its buffered lines reach the file); false without one.
  static bool freeInstance();

  // Applies the flag files and switches on every level the verbosity exceeds;
  // levels are never switched off. A non-null component writes the two INFO
  // lines "Build Version - ..." and "Logging Level verbosity Set  to %d", and,
  // once per process, a WARN line when another user holds the shared lock's
  // key.
  void setVerbosity(int level, const char* component);

  void trace(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void debug(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void info(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void warn(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void error(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void fatal(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));

  void log(const char* level, const char* component, const char* format, va_list arguments)
      __attribute__((format(printf, 4, 0)));
  void writeLine(const char* line);

  // Local time in ctime form without the newline: "Sun Dec 27 15:41:33 2026".
  static std::string getTimeStamp();

  void setTraceEnabled(bool on) { trace_.store(on, std::memory_order_relaxed); }
  void setDebugEnabled(bool on) { debug_.store(on, std::memory_order_relaxed); }
  void setInfoEnabled(bool on) { info_.store(on, std::memory_order_relaxed); }
  void setWarnEnabled(bool on) { warn_.store(on, std::memory_order_relaxed); }
  void setErrorEnabled(bool on) { error_.store(on, std::memory_order_relaxed); }
  void setFatalEnabled(bool on) { fatal_.store(on, std::memory_order_relaxed); }

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  // Logging off: no file, no locks; every call does nothing.
  Logger();
  // Takes the log folder logsFolder (closed by the destructor); opens
  // (creating when missing, mode 0600, handed to owner when not null) the log
  // file in it and both locks.
  Logger(int logsFolder, const platform::FileOwner* owner);
  ~Logger();

  bool levelOn(const std::atomic<bool>& flag) const {
    return flag.load(std::memory_order_relaxed) && enabled_.load(std::memory_order_relaxed);
  }

  // Says once per process, as a warning of component, that the file lock fell
  // back on the file's own lock (at the first verbosity with a component that
  // shows warnings).
  void noteFileLockFallback(const char* component);

  int logsFolder_ = -1;
  int fd_ = -1;
  // Lines not yet in the file, each ending in "\n"; NUL-terminated. Guarded
  // by bufferLock_.
  char buffer_[kBufferSize] = {};
  std::unique_ptr<LogFileLock> fileLock_;
  std::unique_ptr<ProcessSemaphoreLock> bufferLock_;
  std::atomic<bool> trace_{false};
  std::atomic<bool> debug_{false};
  std::atomic<bool> info_{false};
  std::atomic<bool> warn_{false};
  std::atomic<bool> error_{false};
  std::atomic<bool> fatal_{false};
  std::atomic<std::uint32_t> bufferLimit_{kBufferSize};
  // false when a path did not fit 1023 bytes or no home folder was found.
  std::atomic<bool> enabled_{true};
};
