// The POSIX record locks that a process holds on a file, as another process
// sees them: for tests that show a lock still held where closing some
// descriptor of the file would have released it (Linux gives back every lock
// a process holds on a file when any of its descriptors of that file closes).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/child_process.h"

namespace naxtest {

// Where SQLite's unix layer locks a database file: a SHARED lock is a read
// lock on the 510 bytes from kSqliteSharedFirst (os_unix.c).
constexpr off_t kSqlitePendingByte = 0x40000000;
constexpr off_t kSqliteSharedFirst = kSqlitePendingByte + 2;
constexpr off_t kSqliteSharedSize = 510;

// The pid of the process whose lock a forked child of this process meets
// when it asks for a write lock on length bytes of path from start (F_GETLK,
// so nothing is taken); "none" when no lock is in the way, or a text in angle
// brackets when the child could not look. The child opens and closes a
// descriptor of its own, which releases nothing of this process's.
inline std::string lockHolderSeenByAnotherProcess(const std::string& path, off_t start,
                                                  off_t length) {
  return childOutputWithin(std::chrono::seconds(20), [&]() -> std::string {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<cannot open>";
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    const int rc = ::fcntl(fd, F_GETLK, &probe);
    ::close(fd);
    if (rc != 0) return "<F_GETLK failed>";
    return probe.l_type == F_UNLCK ? std::string("none") : std::to_string(probe.l_pid);
  });
}

// lockHolderSeenByAnotherProcess over the SHARED range of an SQLite database.
inline std::string sqliteSharedLockHolder(const std::string& path) {
  return lockHolderSeenByAnotherProcess(path, kSqliteSharedFirst, kSqliteSharedSize);
}

}  // namespace naxtest
