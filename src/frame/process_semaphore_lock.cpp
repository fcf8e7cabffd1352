/*
 * Builds a timed binary semaphore from a flag and a condition variable. The mutex is held only
 * while the flag is tested or changed, not for as long as the lock is taken, so one thread may
 * lock and another unlock. Each object's locked_ records whether it is the holder.
 */
#include "frame/process_semaphore_lock.h"

#include <condition_variable>
#include <mutex>

#include "frame/semaphore_lock.h"

namespace {

struct ProcessSemaphore {
  std::mutex mutex;
  std::condition_variable freed;
  bool held = false;  // guarded by mutex
};

// Never destroyed: a logger freed while the process ends must still find it.
ProcessSemaphore& processSemaphore() {
  static ProcessSemaphore* const semaphore = new ProcessSemaphore;
  return *semaphore;
}

}  // namespace

ProcessSemaphoreLock::ProcessSemaphoreLock() : timeout_(SemaphoreLock::defaultTimeout()) {}

ProcessSemaphoreLock::~ProcessSemaphoreLock() { unlock(); }

bool ProcessSemaphoreLock::open() {
  open_.store(true);
  return true;
}

bool ProcessSemaphoreLock::close() {
  unlock();
  open_.store(false);
  return true;
}

bool ProcessSemaphoreLock::lock() {
  if (!open_.load()) return false;
  ProcessSemaphore& semaphore = processSemaphore();
  std::unique_lock<std::mutex> guard(semaphore.mutex);
  // A free semaphore is taken at once; the predicate also sends spurious wake-ups back to waiting.
  if (!semaphore.freed.wait_for(guard, timeout_, [&semaphore] { return !semaphore.held; })) {
    return false;
  }
  semaphore.held = true;
  locked_.store(true);
  return true;
}

bool ProcessSemaphoreLock::unlock() {
  // An object that does not hold the semaphore stops here, so it cannot free another object's
  // hold.
  if (!locked_.exchange(false)) return true;
  ProcessSemaphore& semaphore = processSemaphore();
  {
    std::lock_guard<std::mutex> guard(semaphore.mutex);
    semaphore.held = false;
  }
  semaphore.freed.notify_one();
  return true;
}
