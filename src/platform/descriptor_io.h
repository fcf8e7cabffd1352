// Descriptors opened, written whole and closed the same way everywhere in
// the platform layer: every open is close-on-exec (a launched program never
// inherits one) and retried on EINTR; a close is never retried.
//
// Thread: any thread.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// open(2) of path with flags | O_CLOEXEC, retried on EINTR. The descriptor,
// or -1 with errno set.
int openRetrying(const char* path, int flags, unsigned mode = 0);
// The same relative to the folder descriptor dirFd (openat).
int openRetrying(int dirFd, const char* path, int flags, unsigned mode = 0);

// Closes fd once; -1 is ignored. Linux releases the descriptor even when close
// reports EINTR, so retrying could close one another thread has just been
// given.
void closeFile(int fd);

// The name of fd's own entry in /proc/self/fd, which names exactly the object
// the descriptor holds, whatever is at its path by now (an O_PATH descriptor
// included); it resolves only while /proc is mounted.
std::string descriptorEntryPath(int fd);

// One descriptor owned by one scope and closed once, when the owner goes or
// is given another (-1 is no descriptor).
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
  ~OwnedDescriptor() { closeFile(fd_); }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    closeFile(fd_);
    fd_ = fd;
  }
  // The descriptor, no longer owned here.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Writes all size bytes of data to fd, going on after short writes and EINTR.
// False on any error (or a write that makes no progress); part of the data may
// then have been written.
bool writeAll(int fd, const void* data, std::size_t size);

}  // namespace platform
