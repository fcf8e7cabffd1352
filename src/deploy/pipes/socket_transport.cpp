/*
 * Sets up a loopback TCP connection by polling: one side creates a socket, listens and accepts,
 * the other creates one and connects. Both sockets start non-blocking, so accept and connect
 * return at once and the caller's budget bounds the wait. A descriptor that is returned belongs to
 * the caller, while one that fails during creation is closed here.
 */
#include "deploy/pipes/socket_transport.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/fifo.h"
#include "platform/socket.h"

namespace {

constexpr unsigned long kWaitStep = 50;  // microseconds, and budget units
constexpr int kListenBacklog = 100;

void waitOneStep() { std::this_thread::sleep_for(std::chrono::microseconds(kWaitStep)); }

void printLine(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

void printErrno(const char* format, int err) {
  std::printf(format, err);
  std::fflush(stdout);
}

}  // namespace

int CreateSocketServer() {
  int fd = -1;
  if (platform::createStreamSocket(&fd) != 0) return 0;
  (void)platform::enableAddressReuse(fd);
  // Only the loopback address: the transport is for processes of this
  // machine, and nothing on the network may reach it.
  if (platform::setNonBlocking(fd, true) != 0 ||
      platform::bindLoopback(fd, kSocketTransportPort) != 0) {
    platform::closeDescriptor(fd);
    return 0;
  }
  return fd;
}

int WaitForClientConnection(int serverSocket, unsigned long budget) {
  int err = platform::listenOn(serverSocket, kListenBacklog);
  if (err != 0) {
    printErrno("*** Connection refused with errno=%d. ***\n", err);
    return 0;
  }
  for (;;) {
    int client = -1;
    err = platform::acceptConnection(serverSocket, &client);
    if (err == 0) {
      // The client is not yet the caller's, so it must be closed here if the mode switch fails.
      if (platform::setNonBlocking(client, false) != 0) {
        platform::closeDescriptor(client);
        return 0;
      }
      return client;
    }
    if (err != EAGAIN) {
      printErrno("*** Accept failed with errno=%d. ***\n", err);
      return 0;
    }
    // Tested before subtracting, so the unsigned budget cannot wrap: 120 gives tries at 120, 70
    // and 20, then 0.
    if (budget <= kWaitStep) return 0;
    budget -= kWaitStep;
    waitOneStep();
  }
}

int DisconnectServerSocket(int socket) { return platform::closeDescriptor(socket) == 0 ? 0 : -1; }

int CreateSocketConnection() {
  int fd = -1;
  if (platform::createStreamSocket(&fd) != 0) return 0;
  if (platform::setNonBlocking(fd, true) != 0) {
    platform::closeDescriptor(fd);
    return 0;
  }
  return fd;
}

int WaitForServerConnection(int socket, unsigned long budget) {
  if (socket < 1) return 0;
  for (;;) {
    int err = platform::connectLoopback(socket, kSocketTransportPort);
    if (err == 0) return socket;
    if (err == EISCONN) {
      printLine("*** Weird case.  Is connect(...) called twice? ***\n");
      return socket;
    }
    // The connection is still being made when the socket is returned, so a refusal may show only
    // at its first use.
    if (err == EINPROGRESS) {
      if (platform::clearStatusFlags(socket) != 0) printLine("*** Error setting BLOCKing mode. ***\n");
      return socket;
    }
    // Only EAGAIN is retried; other errors end the wait whatever budget is left.
    if (err != EAGAIN || budget <= kWaitStep) return 0;
    budget -= kWaitStep;
    waitOneStep();
  }
}
