/*
 * Makes and sets up IPv4 stream sockets whose bind and connect addresses are fixed to loopback. A
 * server goes from createStreamSocket through bindLoopback and listenOn to acceptConnection, a
 * client from createStreamSocket to connectLoopback. New and accepted descriptors both pass
 * through the helper that keeps them off 0.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A new descriptor 0 (the host closed its standard input) is moved away, so
// that a caller reading 0 as "no socket" does not lose and leak it.
int keepAwayFromZero(int fd) {
  if (fd != 0) return fd;
  // This takes the lowest free descriptor from 1 up and sets close-on-exec, which a plain
  // duplicate would not carry over.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  // close may overwrite errno, and the callers read the reason from it when the move failed.
  int err = errno;
  close(fd);
  errno = err;
  return moved;
}

sockaddr_in loopbackAddress(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

int createStreamSocket(int* fd) {
  int made = keepAwayFromZero(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (made < 0) return errno;
  *fd = made;
  return 0;
}

int enableAddressReuse(int fd) {
  int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : errno;
}

int setNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

int clearStatusFlags(int fd) {
  if (fcntl(fd, F_GETFL) < 0) return errno;
  return fcntl(fd, F_SETFL, 0) == 0 ? 0 : errno;
}

int bindLoopback(int fd, unsigned short port) {
  sockaddr_in address = loopbackAddress(port);
  return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

int listenOn(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : errno; }

int acceptConnection(int fd, int* accepted) {
  for (;;) {
    // The flag is set within the accept itself, so a program started meanwhile by another thread
    // cannot inherit the connection.
    int got = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (got >= 0) {
      got = keepAwayFromZero(got);
      if (got < 0) return errno;
      *accepted = got;
      return 0;
    }
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? EAGAIN : errno;
  }
}

int connectLoopback(int fd, unsigned short port) {
  sockaddr_in address = loopbackAddress(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  return errno == EINTR ? EINPROGRESS : errno;
}

}  // namespace platform
