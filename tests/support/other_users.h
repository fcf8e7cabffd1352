// Other local users, for tests of what a stranger on the machine can do to
// us: a body run in a forked child as another user, and a semaphore set that
// a stranger made under one of our keys and holds. Both need root; tests
// skip without it.
#pragma once

#include <grp.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/child_process.h"

namespace naxtest {

// The stranger ("nobody") and a second ordinary user without a home entry.
constexpr uid_t kStrangerUid = 65534;
constexpr uid_t kOtherUid = 65533;

// Runs body in a child process that has given up root for uid (group uid,
// no supplementary groups); the child's exit status, 99 when it could not
// drop to uid.
inline int runAsUser(uid_t uid, const std::function<int()>& body) {
  pid_t child = startChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 99;
    return body();
  });
  return waitChild(child);
}

// A set of two semaphores for key, made by the stranger with permission bits
// mode, whose mutex (semaphore 1) the stranger took and never gives back,
// exactly as a squatter would. Its id, or -1.
inline int squatSemaphoreSet(key_t key, unsigned mode) {
  int status = runAsUser(kStrangerUid, [key, mode] {
    int id = semget(key, 2, IPC_CREAT | IPC_EXCL | static_cast<int>(mode));
    if (id < 0) return 1;
    sembuf freeIt{1, 1, 0};
    sembuf takeIt{1, -1, 0};  // without SEM_UNDO: held after the stranger ends
    if (semop(id, &freeIt, 1) != 0 || semop(id, &takeIt, 1) != 0) return 2;
    return 0;
  });
  return status == 0 ? semget(key, 0, 0) : -1;
}

// The key that a System V lock of process pid's own would take below home:
// ftok with the pid, stepped past the low bytes of the logger's two fixed
// project ids (0x9b, 0x53). A stranger who knows the pid can make it first.
inline key_t processKeyOf(const std::string& home, pid_t pid) {
  int id = pid;
  while ((id & 0xff) == 0x9b || (id & 0xff) == 0x53) ++id;
  return ftok(home.c_str(), id);
}

}  // namespace naxtest
