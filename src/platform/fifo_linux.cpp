#include "platform/fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/sigpipe_hold.h"

namespace platform {
namespace {

// Every descriptor opened here: never through a link, never inherited by a
// launched program.
constexpr int kFifoOpenBaseFlags = O_NOFOLLOW | O_CLOEXEC;

int openFlags(FifoOpenMode mode) {
  switch (mode) {
    case FifoOpenMode::kReadBlocking:
      return O_RDONLY;
    case FifoOpenMode::kReadNonBlocking:
      return O_RDONLY | O_NONBLOCK;
    case FifoOpenMode::kReadWriteNonBlocking:
      return O_RDWR | O_NONBLOCK;
  }
  return O_RDONLY | O_NONBLOCK;
}

void factsFromStat(const struct stat& st, FileFacts* out) {
  out->isFifo = S_ISFIFO(st.st_mode);
  out->isSymlink = S_ISLNK(st.st_mode);
  out->isRegular = S_ISREG(st.st_mode);
  out->isFolder = S_ISDIR(st.st_mode);
  out->owner = static_cast<unsigned>(st.st_uid);
  out->mode = static_cast<unsigned>(st.st_mode & 07777);
}

// Sets the mode of the entry at path without following a link. glibc does
// this through /proc; where that is not available, the entry is checked to be
// a FIFO first (in a sticky /tmp only its owner could swap it meanwhile).
int setFifoMode(const char* path, unsigned mode) {
  if (fchmodat(AT_FDCWD, path, static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) == 0) return 0;
  int err = errno;
  if (err != EOPNOTSUPP && err != ENOTSUP && err != ENOSYS) return err;
  struct stat st {};
  if (lstat(path, &st) != 0) return errno;
  if (!S_ISFIFO(st.st_mode)) return EINVAL;
  return chmod(path, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

WaitResult waitFor(int fd, short events, int wakeFd, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int wait = timeoutMs >= 0 ? millisecondsUntil(deadline) : -1;
    // poll skips entries whose descriptor is negative.
    int rc = poll(fds, 2, wait);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kFailed;
    }
    if (fds[1].revents != 0) return WaitResult::kWoken;
    if (fds[0].revents & POLLNVAL) return WaitResult::kFailed;
    if (fds[0].revents != 0) return WaitResult::kReady;
    if (rc == 0) return WaitResult::kTimedOut;
  }
}

}  // namespace

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int createFifo(const char* path, unsigned mode) {
  // Asking for `mode` already keeps the new FIFO at or below it whatever the
  // umask is; setting it afterwards restores bits the umask took away. Under
  // the usual umasks nothing was taken away, and the FIFO is left as it is:
  // a deployment makes two of them on its way to the engine's start.
  if (mkfifo(path, static_cast<mode_t>(mode)) != 0) return errno;
  struct stat made {};
  if (lstat(path, &made) == 0 && S_ISFIFO(made.st_mode) &&
      (made.st_mode & 07777) == (mode & 07777)) {
    return 0;
  }
  int err = setFifoMode(path, mode);
  if (err != 0) unlink(path);
  return err;
}

int openFifo(const char* path, FifoOpenMode mode, int* fd) {
  for (;;) {
    int opened = open(path, openFlags(mode) | kFifoOpenBaseFlags);
    if (opened >= 0) {
      *fd = opened;
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int describeDescriptor(int fd, FileFacts* out) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  factsFromStat(st, out);
  return 0;
}

int describePath(const char* path, FileFacts* out) {
  struct stat st {};
  if (lstat(path, &st) != 0) return errno;
  factsFromStat(st, out);
  return 0;
}

int removePath(const char* path) { return unlink(path) == 0 ? 0 : errno; }

int closeDescriptor(int fd) {
  if (close(fd) == 0) return 0;
  return errno == EINTR ? 0 : errno;
}

long readOnce(int fd, void* buffer, unsigned long length) {
  for (;;) {
    ssize_t n = read(fd, buffer, length);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -errno;
  }
}

long writeOnce(int fd, const void* buffer, unsigned long length) {
  // A reader that has gone away must not kill the host with SIGPIPE: sockets
  // are sent to with MSG_NOSIGNAL; anything else is written as a pipe, with
  // SIGPIPE blocked on this thread only. The host's own signal handling is
  // untouched.
  for (;;) {
    ssize_t n = send(fd, buffer, length, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != ENOTSOCK) return -errno;
    break;
  }
  return writePipeOnce(fd, buffer, length);
}

long writePipeOnce(int fd, const void* buffer, unsigned long length) {
  // SIGPIPE is held back on this thread for the write; the one a write to a
  // pipe without a reader raises is taken back.
  SigpipeHold hold;
  ssize_t n = 0;
  do {
    n = write(fd, buffer, length);
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  if (n < 0 && error == EPIPE) hold.takeBackRaised();
  return n >= 0 ? static_cast<long>(n) : -error;
}

bool isNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

bool pipeCapacity(int fd, unsigned long* capacity) {
  int size = fcntl(fd, F_GETPIPE_SZ);
  if (size <= 0) return false;
  *capacity = static_cast<unsigned long>(size);
  return true;
}

bool pipeRoom(int fd, unsigned long* room) {
  unsigned long capacity = 0;
  return pipeCapacity(fd, &capacity) && pipeRoomWithin(fd, capacity, room);
}

namespace {
unsigned long pageSize() {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<unsigned long>(page) : 4096;
}
}  // namespace

unsigned long pipeRoomTaken(unsigned long written) {
  // pipeRoom counts ceil(queued / half page) + 1 pages; written more bytes
  // add at most ceil(written / half page) + 1 to that count.
  const unsigned long page = pageSize();
  const unsigned long half = page / 2;
  return ((written + half - 1) / half + 1) * page;
}

bool pipeRoomWithin(int fd, unsigned long capacity, unsigned long* room) {
  int queued = 0;
  if (ioctl(fd, FIONREAD, &queued) != 0 || queued < 0) return false;
  const unsigned long page = pageSize();
  // A pipe keeps its bytes in a fixed number of page buffers, and a write
  // larger than a page starts new ones, so a page may hold far less than a
  // page of bytes: a 4128-byte record takes one full page and 32 bytes of
  // another. Counting every half page of queued bytes as a whole page, and one
  // more for the page a reader has begun, stays on the safe side for records
  // of that kind.
  const unsigned long half = page / 2;
  unsigned long usedPages = (static_cast<unsigned long>(queued) + half - 1) / half + 1;
  unsigned long used = usedPages * page;
  *room = used < capacity ? capacity - used : 0;
  return true;
}

WaitResult waitReadable(int fd, int wakeFd, int timeoutMs) {
  return waitFor(fd, POLLIN, wakeFd, timeoutMs);
}

WaitResult waitWritable(int fd, int wakeFd, int timeoutMs) {
  return waitFor(fd, POLLOUT, wakeFd, timeoutMs);
}

WaitResult waitWakeMicros(int wakeFd, long timeoutMicros) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(timeoutMicros);
  pollfd fds[1] = {{wakeFd, POLLIN, 0}};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() < 0) left = std::chrono::nanoseconds(0);
    timespec wait{static_cast<time_t>(left.count() / 1000000000),
                  static_cast<long>(left.count() % 1000000000)};
    // ppoll skips an entry whose descriptor is negative.
    int rc = ppoll(fds, 1, &wait, nullptr);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kFailed;
    }
    if (fds[0].revents != 0) return WaitResult::kWoken;
    if (rc == 0) return WaitResult::kTimedOut;
  }
}

int createWakeEvent() { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void raiseWakeEvent(int wakeFd) {
  if (wakeFd < 0) return;
  std::uint64_t one = 1;
  // A counter at its limit is raised already; EAGAIN changes nothing then.
  (void)writeOnce(wakeFd, &one, sizeof one);
}

void clearWakeEvent(int wakeFd) {
  if (wakeFd < 0) return;
  std::uint64_t count = 0;
  (void)readOnce(wakeFd, &count, sizeof count);
}

bool isWakeEventRaised(int wakeFd) {
  return wakeFd >= 0 && waitFor(-1, 0, wakeFd, 0) == WaitResult::kWoken;
}

std::string errorText(int errorNumber) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may not be the buffer.
  const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(errorNumber);
}

}  // namespace platform
