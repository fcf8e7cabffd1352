#include "frame/semaphore_lock.h"

#include <string>
#include <thread>

#include "frame/console_home.h"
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

// The users whose sets this process meets in: itself, root, and the console
// user that a root process logs for.
bool trustedUser(platform::UserId uid) {
  constexpr platform::UserId kRoot = 0;
  if (uid == kRoot || uid == platform::effectiveUserId()) return true;
  platform::FileOwner owner{};
  return consoleUserHandOver(&owner) && owner.uid == uid;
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

// The creator cannot be changed, the owner only by the owner or creator: a
// set both of whose users are trusted was made and kept by one of us.
SemaphoreLock::Claim SemaphoreLock::claimAsOurs(int id) {
  platform::SemSetOwnership ownership{};
  platform::SemStatus status = platform::semaphoreSetOwnership(id, &ownership);
  if (status == platform::SemStatus::kRemoved) return Claim::kGone;
  if (status != platform::SemStatus::kOk) return Claim::kForeign;
  if (!trustedUser(ownership.owner) || !trustedUser(ownership.creator)) return Claim::kForeign;
  if ((ownership.mode & ~kSetMode) == 0) return Claim::kOurs;
  // Wider bits would let anyone hold the mutex; a set that cannot be narrowed
  // (a root's set seen by a user process) cannot be trusted to stay free.
  status = platform::setSemaphoreSetOwner(id, ownership.owner, platform::kNoGroupChange, kSetMode);
  if (status == platform::SemStatus::kRemoved) return Claim::kGone;
  return status == platform::SemStatus::kOk ? Claim::kOurs : Claim::kForeign;
}

bool SemaphoreLock::open(const char* path, int projectId) {
  using Clock = std::chrono::steady_clock;
  if (semid_ != -1) return true;
  foreign_ = false;
  platform::IpcKey key = 0;
  if (!platform::makeIpcKey(path, projectId, &key)) return false;
  key_ = key;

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
      // Judged before any wait: a stranger's set is never waited on.
      Claim claim = claimAsOurs(id);
      if (claim == Claim::kGone && Clock::now() < deadline) continue;
      if (claim != Claim::kOurs) {
        foreign_ = claim == Claim::kForeign;
        return false;
      }
      bool removed = false;
      if (!waitUntilSetUp(id, deadline, &removed)) {
        if (removed && Clock::now() < deadline) continue;
        return false;
      }
    } else {
      foreign_ = found == platform::SemStatus::kDenied;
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
