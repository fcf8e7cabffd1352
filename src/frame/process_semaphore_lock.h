// ProcessSemaphoreLock: the logger's buffer lock, one binary semaphore per
// process. It lives within the process only: a key that other processes
// could reach would let another local user make or hold it. Every object of
// the class in one process shares the one semaphore, as they would share one
// set of the process.
//
// Like a semaphore it belongs to no thread: one thread takes it, and one
// object serves every thread. Every wait is bounded by the lock's timeout
// (SemaphoreLock::defaultTimeout() when the object is made).
//
// Thread: open, close and setTimeout on one thread while no other thread uses
// the object; lock and unlock from any thread.
#pragma once

#include <atomic>
#include <chrono>

class ProcessSemaphoreLock {
 public:
  ProcessSemaphoreLock();
  // Gives back the semaphore if this object holds it.
  ~ProcessSemaphoreLock();
  ProcessSemaphoreLock(const ProcessSemaphoreLock&) = delete;
  ProcessSemaphoreLock& operator=(const ProcessSemaphoreLock&) = delete;

  // Makes the lock usable; needs nothing outside the process, so it is always
  // true.
  bool open();
  // Gives back the semaphore if held; lock() then fails until open() again.
  // True.
  bool close();

  // Takes the semaphore, waiting at most the timeout. False when not open or
  // the wait ran out.
  bool lock();
  // Gives the semaphore back; true, and nothing done when it was not held.
  bool unlock();

  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  std::atomic<bool> open_{false};
  std::atomic<bool> locked_{false};
  std::chrono::milliseconds timeout_;
};
