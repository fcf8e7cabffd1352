/*
 * Wraps the System V semaphore calls so that a set operation answers with a SemStatus and writes
 * its out parameter only on success. An id comes from attachSemaphoreSet or createSemaphoreSet and
 * is then passed to the other calls. No state is kept here, since the set lives in the kernel.
 * Both adjust functions build their single operation with the same helper and go on after a
 * signal, and errno values are translated in one place.
 */
#include "platform/semaphore_set.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <time.h>

#include <cerrno>

namespace platform {
namespace {

// The caller of semctl defines this union (see semctl(2)).
union SemUnion {
  int val;
  semid_ds* buf;
  unsigned short* array;
};

SemStatus statusFromErrno(int error) {
  switch (error) {
    case ENOENT: return SemStatus::kNotFound;
    case EEXIST: return SemStatus::kExists;
    case EIDRM:
    case EINVAL: return SemStatus::kRemoved;
    case EACCES:
    case EPERM: return SemStatus::kDenied;
    case EAGAIN: return SemStatus::kWouldBlock;
    default: return SemStatus::kFailed;
  }
}

// Callers must keep index and delta within the 16-bit fields of sembuf, because the casts narrow
// them unchecked.
sembuf operation(int index, int delta, unsigned flags) {
  sembuf op{};
  op.sem_num = static_cast<unsigned short>(index);
  op.sem_op = static_cast<short>(delta);
  op.sem_flg = static_cast<short>(((flags & kSemNoWait) ? IPC_NOWAIT : 0) |
                                  ((flags & kSemUndo) ? SEM_UNDO : 0));
  return op;
}

// The monotonic clock keeps a deadline from moving when someone sets the system time.
std::chrono::nanoseconds monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

bool makeIpcKey(const char* path, int projectId, IpcKey* out) {
  if (path == nullptr) return false;
  key_t key = ftok(path, projectId);
  if (key == static_cast<key_t>(-1)) return false;
  *out = static_cast<IpcKey>(key);
  return true;
}

SemStatus attachSemaphoreSet(IpcKey key, int* id) {
  // A count of 0 without IPC_CREAT only looks the key up, and it matches a set of any size.
  int found = semget(static_cast<key_t>(key), 0, 0);
  if (found < 0) return statusFromErrno(errno);
  *id = found;
  return SemStatus::kOk;
}

SemStatus createSemaphoreSet(IpcKey key, int count, unsigned mode, int* id) {
  // IPC_EXCL lets the kernel choose one winner: of two processes racing for a key, one gets the
  // new id and the other kExists.
  int made =
      semget(static_cast<key_t>(key), count, IPC_CREAT | IPC_EXCL | static_cast<int>(mode & 0777));
  if (made < 0) return statusFromErrno(errno);
  *id = made;
  return SemStatus::kOk;
}

SemStatus adjustSemaphore(int id, int index, int delta, unsigned flags) {
  sembuf op = operation(index, delta, flags);
  for (;;) {
    if (semop(id, &op, 1) == 0) return SemStatus::kOk;
    if (errno != EINTR) return statusFromErrno(errno);
  }
}

SemStatus adjustSemaphoreWithin(int id, int index, int delta, unsigned flags,
                                std::chrono::nanoseconds timeout) {
  sembuf op = operation(index, delta, flags);
  // The deadline is fixed once, so signals cannot stretch the wait: with a 500 ms timeout and a
  // signal after 200 ms, the next round waits about 300 ms.
  const std::chrono::nanoseconds deadline = monotonicNow() + timeout;
  for (;;) {
    std::chrono::nanoseconds left = deadline - monotonicNow();
    // The kernel rejects a negative wait with EINVAL, which would read as kRemoved. A zero wait
    // still tries the operation once.
    if (left < std::chrono::nanoseconds::zero()) left = std::chrono::nanoseconds::zero();
    timespec wait{};
    wait.tv_sec =
        static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count());
    // Only the part below a second goes here, as tv_nsec must stay under a billion: 1.5 s becomes
    // 1 and 500000000.
    wait.tv_nsec = static_cast<long>((left - std::chrono::seconds(wait.tv_sec)).count());
    if (semtimedop(id, &op, 1, &wait) == 0) return SemStatus::kOk;
    // semtimedop uses EAGAIN both for a timeout and for a refused IPC_NOWAIT operation; without
    // kSemNoWait only the timeout is possible.
    if (errno == EAGAIN && !(flags & kSemNoWait)) return SemStatus::kTimedOut;
    // A signal cut the wait short: wait on for the time that is left.
    if (errno != EINTR) return statusFromErrno(errno);
  }
}

SemStatus semaphoreValue(int id, int index, int* value) {
  int got = semctl(id, index, GETVAL);
  if (got < 0) return statusFromErrno(errno);
  *value = got;
  return SemStatus::kOk;
}

SemStatus semaphoreSetOperated(int id, bool* out) {
  semid_ds info{};
  SemUnion arg{};
  arg.buf = &info;
  if (semctl(id, 0, IPC_STAT, arg) < 0) return statusFromErrno(errno);
  *out = info.sem_otime != 0;
  return SemStatus::kOk;
}

SemStatus semaphoreSetOwnership(int id, SemSetOwnership* out) {
  semid_ds info{};
  SemUnion arg{};
  arg.buf = &info;
  if (semctl(id, 0, IPC_STAT, arg) < 0) return statusFromErrno(errno);
  *out = SemSetOwnership{static_cast<UserId>(info.sem_perm.uid),
                         static_cast<UserId>(info.sem_perm.cuid), info.sem_perm.mode & 0777u};
  return SemStatus::kOk;
}

SemStatus removeSemaphoreSet(int id) {
  if (semctl(id, 0, IPC_RMID) < 0) return statusFromErrno(errno);
  return SemStatus::kOk;
}

SemStatus setSemaphoreSetOwner(int id, UserId uid, GroupId gid, unsigned mode) {
  semid_ds info{};
  SemUnion arg{};
  arg.buf = &info;
  // IPC_SET writes owner, group and mode together, so the current values are read first; otherwise
  // kNoGroupChange would have no group to keep.
  if (semctl(id, 0, IPC_STAT, arg) < 0) return statusFromErrno(errno);
  info.sem_perm.uid = static_cast<uid_t>(uid);
  if (gid != kNoGroupChange) info.sem_perm.gid = static_cast<gid_t>(gid);
  info.sem_perm.mode = static_cast<unsigned short>(mode & 0777);
  if (semctl(id, 0, IPC_SET, arg) < 0) return statusFromErrno(errno);
  return SemStatus::kOk;
}

}  // namespace platform
