/*
 * Thin wrappers over Linux descriptor calls: opens and writes restart when a signal interrupts
 * them, and descriptors are opened close-on-exec.
 */
#include "platform/descriptor_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int openRetrying(const char* path, int flags, unsigned mode) {
  return openRetrying(AT_FDCWD, path, flags, mode);
}

int openRetrying(int dirFd, const char* path, int flags, unsigned mode) {
  for (;;) {
    int fd = ::openat(dirFd, path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

void closeFile(int fd) {
  if (fd >= 0) ::close(fd);
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Zero progress counts as failure, since retrying could loop forever.
    if (written == 0) return false;
    // After 3 of 10 bytes, the next write starts at offset 3 with 7 left.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The path names fd's file only while fd stays open.
std::string descriptorEntryPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace platform
