#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool handOver(int fd, const FileOwner* owner) {
  if (owner == nullptr) return true;
  return fchown(fd, static_cast<uid_t>(owner->uid), static_cast<gid_t>(owner->gid)) == 0;
}

}  // namespace

bool pathPresent(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

FolderResult makeFolder(const std::string& path, unsigned mode, const FileOwner* owner) {
  if (mkdir(path.c_str(), 0700) != 0) {
    return errno == EEXIST ? FolderResult::kExisted : FolderResult::kFailed;
  }
  // Set up through a descriptor of the new folder: should the name be
  // replaced by a link in between, O_NOFOLLOW fails rather than follow it.
  int fd = openRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  bool ok = fd >= 0 && fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && handOver(fd, owner);
  closeFile(fd);
  if (!ok) {
    rmdir(path.c_str());
    return FolderResult::kFailed;
  }
  return FolderResult::kMade;
}

int openForAppend(const std::string& path, unsigned mode, const FileOwner* owner, bool* created) {
  // O_NONBLOCK only matters for a FIFO, whose open would otherwise wait for a
  // reader; such a file is refused below.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  // Creating exclusively tells for certain whether this process made the file.
  int fd = openRetrying(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  bool made = fd >= 0;
  if (!made) {
    if (errno != EEXIST) return -1;
    fd = openRetrying(path.c_str(), flags, 0);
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

}  // namespace platform
