// LogFileLock: the logger's lock on the log file among the processes of one
// console user. It is the console user's shared semaphore set
// (SharedSemaphoreLock) when that set is ours. When another local user has
// taken the key (a set of a foreign owner, or one we may not reach), waiting
// on it would let that user stall or silence the log: the lock is then an
// flock on the log file's own descriptor, which only those who may open the
// file (mode 0600) can take. Every wait is bounded by the lock's timeout.
//
// Thread: open and close on one thread while no other thread uses the object;
// lock and unlock from any thread, but one holder at a time (the logger takes
// it only under its buffer lock).
#pragma once

#include <atomic>

#include "frame/semaphore_lock.h"

class LogFileLock {
 public:
  // logFd: the open log file (kept open by the caller while the lock is used).
  explicit LogFileLock(int logFd);
  ~LogFileLock();
  LogFileLock(const LogFileLock&) = delete;
  LogFileLock& operator=(const LogFileLock&) = delete;

  // Opens the shared set, or falls back on the file's own lock when the set
  // under the key is another user's. False when neither can be had (no home
  // folder, no log file): lock() then fails.
  bool open();
  // Detaches from the shared set (see SemaphoreLock::close); true when not on it.
  bool close();

  bool lock();
  // True when not held (nothing done) or given back.
  bool unlock();

  // Whether open fell back on the file's own lock, and the key it found taken.
  bool usesFileLock() const { return usesFileLock_; }
  platform::IpcKey squattedKey() const { return shared_.key(); }

 private:
  SharedSemaphoreLock shared_;
  int fd_;
  bool usesFileLock_ = false;
  std::atomic<bool> fileLocked_{false};
};
