/*
 * open picks the shared set or an flock on fd_, and lock, unlock and close then follow that choice
 * through usesFileLock_.
 */
#include "frame/log_file_lock.h"

#include "platform/log_file.h"

LogFileLock::LogFileLock(int logFd) : fd_(logFd) {}

LogFileLock::~LogFileLock() {
  unlock();
  close();
}

bool LogFileLock::open() {
  if (shared_.open()) return true;
  usesFileLock_ = shared_.foreignSet() && fd_ >= 0;
  return usesFileLock_;
}

bool LogFileLock::close() { return usesFileLock_ ? true : shared_.close(); }

bool LogFileLock::lock() {
  if (!usesFileLock_) return shared_.lock();
  if (!platform::lockFileWithin(fd_, shared_.timeout())) return false;
  fileLocked_.store(true);
  return true;
}

bool LogFileLock::unlock() {
  if (!usesFileLock_) return shared_.unlock();
  if (!fileLocked_.exchange(false)) return true;
  if (platform::unlockFile(fd_)) return true;
  // The exchange above already cleared the flag, so a failed release sets it again for a later
  // unlock to retry.
  fileLocked_.store(true);
  return false;
}
