#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool handOver(int fd, const FileOwner* owner) {
  if (owner == nullptr) return true;
  return fchown(fd, static_cast<uid_t>(owner->uid), static_cast<gid_t>(owner->gid)) == 0;
}

// The link at name in parent, followed, when the rule lets it be: its owner
// is the effective user or root. Whoever else owns a link in the way could
// point it anywhere.
int followTrustedLink(int parent, const char* name, LinkRule links) {
  if (links != LinkRule::kFollowOwn) return -1;
  struct stat st {};
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return -1;
  if (st.st_uid != geteuid() && st.st_uid != 0) return -1;
  return openRetrying(parent, name, kFolderFlags);
}

// The folder name in parent, made when missing; -1 when it cannot be had.
int openOrMakeFolderIn(int parent, const char* name, unsigned mode, const FileOwner* owner,
                       LinkRule links) {
  if (mkdirat(parent, name, 0700) == 0) {
    // Set up through a descriptor of the new folder: should the name be
    // replaced by a link in between, O_NOFOLLOW fails rather than follow it.
    int fd = openRetrying(parent, name, kFolderFlags | O_NOFOLLOW);
    if (fd >= 0 && fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && handOver(fd, owner)) {
      return fd;
    }
    closeFile(fd);
    unlinkat(parent, name, AT_REMOVEDIR);
    return -1;
  }
  if (errno != EEXIST) return -1;
  int fd = openRetrying(parent, name, kFolderFlags | O_NOFOLLOW);
  if (fd >= 0) return fd;
  // O_NOFOLLOW on a link fails with ELOOP (ENOTDIR on some file systems with
  // O_DIRECTORY); anything else is not ours to reach.
  if (errno != ELOOP && errno != ENOTDIR) return -1;
  return followTrustedLink(parent, name, links);
}

}  // namespace

int openFolderChain(const std::string& base, const std::vector<std::string>& names, unsigned mode,
                    const FileOwner* owner, LinkRule links) {
  int fd = openRetrying(base.c_str(), kFolderFlags);
  for (const std::string& name : names) {
    if (fd < 0) return -1;
    int next = openOrMakeFolderIn(fd, name.c_str(), mode, owner, links);
    closeFile(fd);
    fd = next;
  }
  return fd;
}

bool presentIn(int folderFd, const char* name) {
  struct stat st {};
  return folderFd >= 0 && fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int openForAppendIn(int folderFd, const char* name, unsigned mode, const FileOwner* owner,
                    bool* created) {
  if (folderFd < 0) return -1;
  // O_NONBLOCK only matters for a FIFO, whose open would otherwise wait for a
  // reader; such a file is refused below.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  // Creating exclusively tells for certain whether this process made the file.
  int fd = openRetrying(folderFd, name, flags | O_CREAT | O_EXCL, 0600);
  bool made = fd >= 0;
  if (!made) {
    if (errno != EEXIST) return -1;
    fd = openRetrying(folderFd, name, flags, 0);
    if (fd < 0) return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    closeFile(fd);
    return -1;
  }
  if (made && (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0 || !handOver(fd, owner))) {
    closeFile(fd);
    return -1;
  }
  *created = made;
  return fd;
}

bool lockFileWithin(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  std::chrono::microseconds pause(50);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    if (pause < std::chrono::milliseconds(4)) pause *= 2;
  }
}

bool unlockFile(int fd) {
  for (;;) {
    if (flock(fd, LOCK_UN) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace platform
