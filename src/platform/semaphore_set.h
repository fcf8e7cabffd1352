// System V semaphore sets, as thin as the calls they wrap (ftok, semget,
// semop, semtimedop, semctl). Each call reports a SemStatus so that callers
// can tell "no such set" and "removed meanwhile" from real failures without
// reading errno. Nothing here logs.
//
// Thread: any thread; a set is a kernel object shared by every process.
#pragma once

#include <chrono>

#include "platform/users.h"

namespace platform {

using IpcKey = int;

enum class SemStatus {
  kOk,
  kNotFound,    // no set for the key (ENOENT)
  kExists,      // a set for the key exists already (EEXIST on exclusive create)
  kRemoved,     // the set was removed, or the id names no set (EIDRM, EINVAL)
  kDenied,      // the set belongs to another user (EACCES, EPERM)
  kWouldBlock,  // IPC_NOWAIT and the operation would wait (EAGAIN)
  kTimedOut,    // the bounded wait ran out
  kFailed,      // anything else
};

// Flags of one semaphore operation.
enum SemOpFlags : unsigned {
  kSemNoWait = 1u,  // IPC_NOWAIT
  kSemUndo = 2u,    // SEM_UNDO: the kernel reverts the change when the process ends
};

// key = ftok(path, projectId). Only the low 8 bits of projectId count. False
// when path cannot be stat'ed; *out is then untouched.
bool makeIpcKey(const char* path, int projectId, IpcKey* out);

// semget(key, 0, 0): the id of the key's existing set.
// kOk and *id; kNotFound; kDenied; kFailed.
SemStatus attachSemaphoreSet(IpcKey key, int* id);

// semget(key, count, IPC_CREAT | IPC_EXCL | mode): a new set whose
// semaphores are all 0. kOk and *id; kExists when some process made it first;
// kDenied; kFailed. The set's permission bits are exactly mode (semget applies
// no umask).
SemStatus createSemaphoreSet(IpcKey key, int count, unsigned mode, int* id);

// One semop of delta on semaphore index. Without kSemNoWait it waits as long
// as the kernel makes it; callers use it only for changes that never wait
// (increments) or together with kSemNoWait. Retries on EINTR.
SemStatus adjustSemaphore(int id, int index, int delta, unsigned flags);

// As adjustSemaphore, but a wait lasts at most timeout in all (semtimedop,
// restarted with the time left after EINTR); kTimedOut when it runs out.
SemStatus adjustSemaphoreWithin(int id, int index, int delta, unsigned flags,
                                std::chrono::nanoseconds timeout);

// semctl GETVAL. kOk and *value; kRemoved; kDenied; kFailed.
SemStatus semaphoreValue(int id, int index, int* value);

// Whether any semop has yet been done on the set (its sem_otime is not 0):
// the mark that the set's creator has finished setting it up. kOk and *out.
SemStatus semaphoreSetOperated(int id, bool* out);

// semctl IPC_RMID. Processes waiting on the set wake with kRemoved.
SemStatus removeSemaphoreSet(int id);

// Who a set belongs to, as semctl IPC_STAT tells it: its owner (which the
// owner or creator may change), its creator (fixed for the set's life) and
// its permission bits.
struct SemSetOwnership {
  UserId owner;
  UserId creator;
  unsigned mode;
};

// semctl IPC_STAT. kOk and *out; kRemoved; kDenied; kFailed.
SemStatus semaphoreSetOwnership(int id, SemSetOwnership* out);

// semctl IPC_SET: the set's owner becomes uid and group gid (kNoGroupChange
// keeps the group), its permission bits mode.
SemStatus setSemaphoreSetOwner(int id, UserId uid, GroupId gid, unsigned mode);

}  // namespace platform
