// SemaphoreLock: a lock held on one System V semaphore set of two semaphores,
// found by the key that ftok makes from a path and a project id. Semaphore 0
// counts the users attached to the set, semaphore 1 is the mutex (1 free, 0
// held). Both are changed with SEM_UNDO, so the kernel gives back what a
// process that ends without unlocking or closing still holds.
//
// A semaphore belongs to no thread: threads of one process that share a lock
// object exclude each other through it, as processes do through one set.
//
// Every wait is bounded by the lock's timeout (kDefaultTimeout unless set):
// a lock that cannot be had in that time fails, it never hangs its caller.
//
// Sets are made with mode 0600, and handed to the console user when a root
// process makes them for that user (consoleUserHandOver), so no other local
// user can take or hold the lock. A set found under the key is used only when
// it is ours: its owner and its creator each the effective user, the console
// user that a root process logs for, or root (so every process of one console
// user still meets in one set, whichever of these it runs as). A set of ours
// with wider permission bits is narrowed to 0600. Any other set under the key,
// or one that may not even be reached, was put there by another user: it is
// left alone and open fails with foreignSet() true.
//
// Thread: open, close and setTimeout on one thread while no other thread uses
// the object; lock and unlock from any thread.
#pragma once

#include <atomic>
#include <chrono>

#include "platform/semaphore_set.h"

// Fixed parts of the rendezvous with every other process that shares the log
// file: only the low 8 bits count for ftok (0x9b and 0x53). The second is
// never opened here.
constexpr int kSharedLockProjectId = 0x7fffff9b;
constexpr int kReservedLockProjectId = 0x036C8C53;

class SemaphoreLock {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

  // The timeout that newly made locks start with (kDefaultTimeout until set).
  static void setDefaultTimeout(std::chrono::milliseconds timeout);
  static std::chrono::milliseconds defaultTimeout();

  SemaphoreLock();
  // Gives back the mutex if held and closes the set (see close).
  ~SemaphoreLock();
  SemaphoreLock(const SemaphoreLock&) = delete;
  SemaphoreLock& operator=(const SemaphoreLock&) = delete;

  // Attaches to the set of ftok(path, projectId) and counts this user,
  // creating the set (2 semaphores, mutex free) when there is none. The set is
  // created and its mutex set free exactly once: a process that finds the set
  // made by another waits, within the timeout, until it is set up.
  // True when attached and counted, and at once when already open. False when
  // no key can be made, the set cannot be made or reached, or it was not set up
  // in time; when only the count fails the set stays attached (not counted).
  // False with foreignSet() when the key's set is not ours (see above).
  bool open(const char* path, int projectId);

  // Whether the last open found the key taken by a set that is not ours.
  bool foreignSet() const { return foreign_; }
  // The key of the last open that could make one; 0 before.
  platform::IpcKey key() const { return key_; }

  // Detaches: the user count drops, and the last counted user removes the set.
  // True when not open or detached; false (still open) when the count cannot
  // be lowered or the set cannot be removed.
  bool close();

  // Takes the mutex, waiting at most the timeout. False when not open, the
  // set was removed, or the wait ran out.
  bool lock();

  // Gives the mutex back. True when it was not held (nothing done) or given
  // back; false when the set refuses (the lock is still held).
  bool unlock();

  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // The set's id, -1 when not open.
  int semid() const { return semid_; }

 private:
  // Waits until the creator of set id has set it up; false when the deadline
  // passes first or the set goes (*removed then true).
  static bool waitUntilSetUp(int id, std::chrono::steady_clock::time_point deadline, bool* removed);
  enum class Claim { kOurs, kForeign, kGone };
  // Whether set id is ours (narrowing its mode to 0600 when it is wider), not
  // ours, or gone meanwhile.
  static Claim claimAsOurs(int id);

  int semid_ = -1;
  bool foreign_ = false;
  platform::IpcKey key_ = 0;
  std::atomic<bool> locked_{false};
  std::chrono::milliseconds timeout_;
};

// The logger's file lock: one set per console user's home folder.
class SharedSemaphoreLock : public SemaphoreLock {
 public:
  // open(console user's home folder, kSharedLockProjectId).
  bool open();
};
