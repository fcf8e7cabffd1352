#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor_io.h"
#include "platform/side_files.h"

namespace platform {

SideFileState sideFileState(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? SideFileState::kMissing : SideFileState::kRefused;
  }
  const bool ownedByUs = st.st_uid == ::geteuid() || st.st_uid == 0;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !ownedByUs) return SideFileState::kRefused;
  return SideFileState::kUsable;
}

SideFileState createSideFile(const std::string& path, unsigned mode) {
  // O_EXCL makes the open fail on anything already at the name, a dangling
  // link included; O_NONBLOCK is only for the open, which then never waits.
  // Made private first and given its mode by fchmod: the umask is
  // process-wide and left alone.
  int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (errno != EEXIST) return SideFileState::kRefused;
    SideFileState there = sideFileState(path);
    return there == SideFileState::kUsable ? there : SideFileState::kRefused;
  }
  bool moded = ::fchmod(fd, static_cast<mode_t>(mode & 0777)) == 0;
  closeFile(fd);
  if (!moded) {
    ::unlink(path.c_str());
    return SideFileState::kRefused;
  }
  return SideFileState::kUsable;
}

}  // namespace platform
