#include "platform/x_display_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/fifo.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char kLocalSocketBase[] = "/tmp/.X11-unix/X";

// A socket of family connected to target by deadline: 0 with *fd, or the
// errno value (ETIMEDOUT when the deadline came first).
int connectBy(int family, const sockaddr* target, socklen_t length, Clock::time_point deadline,
              int* fd) {
  OwnedDescriptor socketFd(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socketFd.get() < 0) return errno;
  if (family != AF_UNIX) {
    // As XCB sets them: X requests are small and answered one by one.
    int on = 1;
    setsockopt(socketFd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(socketFd.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  }
  if (connect(socketFd.get(), target, length) != 0) {
    // An interrupted connect goes on by itself, as one in progress does.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    WaitResult waited = waitWritable(socketFd.get(), -1, millisecondsUntil(deadline));
    if (waited == WaitResult::kTimedOut) return ETIMEDOUT;
    if (waited != WaitResult::kReady) return EIO;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socketFd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    if (error != 0) return error;
  }
  *fd = socketFd.release();
  return 0;
}

// This machine as the authorisation records name it: by its host name, left
// empty when it has none (no authorisation is then looked up).
void thisMachine(XAuthAddress* address) {
  char name[256] = {};
  address->family = kXFamilyLocal;
  address->address = gethostname(name, sizeof name - 1) == 0 ? name : "";
}

// The record address of a TCP peer, as XCB names it: 127.0.0.1 and ::1 are
// this machine; an IPv4 address mapped into IPv6 is the IPv4 one.
void peerAddress(const sockaddr* peer, XAuthAddress* address) {
  in_addr v4{};
  if (peer->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr;
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
      if (IN6_IS_ADDR_LOOPBACK(&v6)) return thisMachine(address);
      address->family = kXFamilyInternet6;
      address->address.assign(reinterpret_cast<const char*>(v6.s6_addr), sizeof v6.s6_addr);
      return;
    }
    std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
  } else {
    v4 = reinterpret_cast<const sockaddr_in*>(peer)->sin_addr;
  }
  if (v4.s_addr == htonl(INADDR_LOOPBACK)) return thisMachine(address);
  address->family = kXFamilyInternet;
  address->address.assign(reinterpret_cast<const char*>(&v4), sizeof v4);
}

// The local socket of display: the abstract name first, then the file; the
// file only when no one holds the abstract name (as XCB does).
int connectLocal(unsigned display, Clock::time_point deadline, XAuthAddress* address) {
  const std::string path = kLocalSocketBase + std::to_string(display);
  sockaddr_un target{};
  target.sun_family = AF_UNIX;
  // The abstract name: a NUL, then the path, its length counting exactly.
  std::memcpy(target.sun_path + 1, path.data(), path.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  int fd = -1;
  int err = connectBy(AF_UNIX, reinterpret_cast<sockaddr*>(&target), length, deadline, &fd);
  if (err == ENOENT || err == ECONNREFUSED) {
    target = sockaddr_un{};
    target.sun_family = AF_UNIX;
    std::memcpy(target.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    err = connectBy(AF_UNIX, reinterpret_cast<sockaddr*>(&target), length, deadline, &fd);
  }
  if (err != 0) return -1;
  thisMachine(address);
  return fd;
}

struct TcpTarget {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// The addresses of host: "localhost" is 127.0.0.1, then ::1; otherwise host
// must be a numeric IPv4 or IPv6 address ("[...]" around the latter too), since
// a name lookup may wait for a name server without bound.
std::vector<TcpTarget> tcpTargets(const std::string& host, unsigned port) {
  std::vector<TcpTarget> targets;
  auto addV4 = [&](const char* text) {
    TcpTarget target;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target.address);
    if (inet_pton(AF_INET, text, &v4->sin_addr) != 1) return;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    target.length = sizeof *v4;
    targets.push_back(target);
  };
  auto addV6 = [&](const std::string& text) {
    TcpTarget target;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target.address);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) != 1) return;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    target.length = sizeof *v6;
    targets.push_back(target);
  };
  if (host.empty() || host == "localhost") {
    addV4("127.0.0.1");
    addV6("::1");
  } else if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    addV6(host.substr(1, host.size() - 2));
  } else {
    addV4(host.c_str());
    if (targets.empty()) addV6(host);
  }
  return targets;
}

// The first of the host's addresses that takes a connection on port by
// deadline.
int connectTcp(const std::string& host, unsigned port, Clock::time_point deadline,
               XAuthAddress* address) {
  for (const TcpTarget& target : tcpTargets(host, port)) {
    const sockaddr* peer = reinterpret_cast<const sockaddr*>(&target.address);
    int fd = -1;
    if (connectBy(peer->sa_family, peer, target.length, deadline, &fd) == 0) {
      peerAddress(peer, address);
      return fd;
    }
    if (Clock::now() >= deadline) break;
  }
  return -1;
}

}  // namespace

int connectToXServer(const XDisplayName& name, Clock::time_point deadline, XAuthAddress* address) {
  if (name.transport == XDisplayName::Transport::kTcp) {
    return connectTcp(name.host, kXTcpBasePort + name.display, deadline, address);
  }
  int fd = connectLocal(name.display, deadline, address);
  if (fd < 0 && name.tcpWhenNoLocalSocket && name.display <= 65535u - kXTcpBasePort) {
    fd = connectTcp("", kXTcpBasePort + name.display, deadline, address);
  }
  return fd;
}

}  // namespace platform
