#include "frame/semaphore_lock.h"

#include <string>
#include <thread>

#include "frame/console_home.h"
#include "platform/current_process.h"
#include "platform/semaphore_set.h"

// ThreadSanitizer does not see that a semaphore orders the threads that take
// it; tell it, so that what the lock guards is not reported as a race.
#if defined(__SANITIZE_THREAD__)
#define NAX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NAX_TSAN 1
#endif
#endif
#ifdef NAX_TSAN
#include <sanitizer/tsan_interface.h>
#define NAX_TSAN_ACQUIRE(address) __tsan_acquire(address)
#define NAX_TSAN_RELEASE(address) __tsan_release(address)
#else
#define NAX_TSAN_ACQUIRE(address) ((void)(address))
#define NAX_TSAN_RELEASE(address) ((void)(address))
#endif

namespace {

constexpr int kUserCount = 0;
constexpr int kMutex = 1;
constexpr int kSetSize = 2;
constexpr unsigned kSetMode = 0600;

std::atomic<long long> g_defaultTimeoutMs{SemaphoreLock::kDefaultTimeout.count()};

}  // namespace

int processLockProjectId(int pid) {
  const int sharedLow = kSharedLockProjectId & 0xff;
  const int reservedLow = kReservedLockProjectId & 0xff;
  int id = pid;
  while ((id & 0xff) == sharedLow || (id & 0xff) == reservedLow) ++id;
  return id;
}

void SemaphoreLock::setDefaultTimeout(std::chrono::milliseconds timeout) {
  g_defaultTimeoutMs.store(timeout.count());
}

std::chrono::milliseconds SemaphoreLock::defaultTimeout() {
  return std::chrono::milliseconds(g_defaultTimeoutMs.load());
}

SemaphoreLock::SemaphoreLock() : timeout_(defaultTimeout()) {}

SemaphoreLock::~SemaphoreLock() {
  unlock();
  close();
}

// The creator marks a set as set up by its first semop (freeing the mutex),
// which gives the set a non-zero sem_otime; until then the mutex is not yet
// free and the user count not yet to be trusted.
bool SemaphoreLock::waitUntilSetUp(int id, std::chrono::steady_clock::time_point deadline,
                                   bool* removed) {
  std::chrono::milliseconds pause(1);
  for (;;) {
    bool operated = false;
    platform::SemStatus status = platform::semaphoreSetOperated(id, &operated);
    if (status == platform::SemStatus::kRemoved) {
      *removed = true;
      return false;
    }
    if (status != platform::SemStatus::kOk) return false;
    if (operated) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(16)) pause *= 2;
  }
}

bool SemaphoreLock::open(const char* path, int projectId) {
  using Clock = std::chrono::steady_clock;
  if (semid_ != -1) return true;
  platform::IpcKey key = 0;
  if (!platform::makeIpcKey(path, projectId, &key)) return false;

  const Clock::time_point deadline = Clock::now() + timeout_;
  // A set can vanish between finding it and counting on it (its last user
  // closed it); then start again, as long as time is left.
  for (;;) {
    int id = -1;
    platform::SemStatus found = platform::attachSemaphoreSet(key, &id);
    if (found == platform::SemStatus::kNotFound) {
      platform::SemStatus made = platform::createSemaphoreSet(key, kSetSize, kSetMode, &id);
      if (made == platform::SemStatus::kExists) {  // another process was first
        if (Clock::now() < deadline) continue;
        return false;
      }
      if (made != platform::SemStatus::kOk) return false;
      platform::FileOwner owner{};
      if (consoleUserHandOver(&owner)) {
        platform::setSemaphoreSetOwner(id, owner.uid, owner.gid, kSetMode);
      }
      // Without SEM_UNDO: the free mutex must outlive its creator.
      if (platform::adjustSemaphore(id, kMutex, +1, platform::kSemNoWait) !=
          platform::SemStatus::kOk) {
        // A set that never gets set up would make every later user wait in vain.
        platform::removeSemaphoreSet(id);
        return false;
      }
    } else if (found == platform::SemStatus::kOk) {
      bool removed = false;
      if (!waitUntilSetUp(id, deadline, &removed)) {
        if (removed && Clock::now() < deadline) continue;
        return false;
      }
    } else {
      return false;
    }

    semid_ = id;
    platform::SemStatus counted = platform::adjustSemaphore(id, kUserCount, +1, platform::kSemUndo);
    if (counted == platform::SemStatus::kOk) return true;
    if (counted == platform::SemStatus::kRemoved && Clock::now() < deadline) {
      semid_ = -1;
      continue;
    }
    return false;
  }
}

bool SemaphoreLock::close() {
  if (semid_ == -1) return true;
  // IPC_NOWAIT: a user that was never counted must not wait for a count.
  if (platform::adjustSemaphore(semid_, kUserCount, -1,
                                platform::kSemUndo | platform::kSemNoWait) !=
      platform::SemStatus::kOk) {
    return false;
  }
  int users = 0;
  if (platform::semaphoreValue(semid_, kUserCount, &users) != platform::SemStatus::kOk ||
      users != 0) {
    semid_ = -1;
    return true;
  }
  if (platform::removeSemaphoreSet(semid_) != platform::SemStatus::kOk) return false;
  semid_ = -1;
  return true;
}

bool SemaphoreLock::lock() {
  if (platform::adjustSemaphoreWithin(semid_, kMutex, -1, platform::kSemUndo, timeout_) !=
      platform::SemStatus::kOk) {
    return false;
  }
  NAX_TSAN_ACQUIRE(this);
  locked_.store(true);
  return true;
}

bool SemaphoreLock::unlock() {
  if (!locked_.exchange(false)) return true;
  NAX_TSAN_RELEASE(this);
  if (platform::adjustSemaphore(semid_, kMutex, +1, platform::kSemUndo) !=
      platform::SemStatus::kOk) {
    locked_.store(true);
    return false;
  }
  return true;
}

bool SharedSemaphoreLock::open() {
  std::string home;
  if (!utilGetConsoleUserHomePath(&home)) return false;
  return SemaphoreLock::open(home.c_str(), kSharedLockProjectId);
}

bool ProcessSemaphoreLock::open() {
  std::string home;
  if (!utilGetConsoleUserHomePath(&home)) return false;
  return SemaphoreLock::open(home.c_str(), processLockProjectId(platform::currentProcessId()));
}
