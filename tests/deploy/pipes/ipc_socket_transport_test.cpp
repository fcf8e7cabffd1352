// The TCP transport on 127.0.0.1:9101: a server and a client of this process
// meeting and carrying packets, waiting budgets, a port already taken, the
// printed lines, and clients that connect and send nothing or find no server.
#include "deploy/pipes/socket_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/msg_pipe.h"
#include "pipe_fixtures.h"
#include "support/timing.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct Endpoint {
  std::string address;
  int port = 0;
};

Endpoint localEndpoint(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  Endpoint endpoint;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return endpoint;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  endpoint.address = text;
  endpoint.port = ntohs(address.sin_port);
  return endpoint;
}

bool isListening(int fd) {
  int on = 0;
  socklen_t length = sizeof on;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &on, &length) == 0 && on != 0;
}

bool closeOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A socket of the test's own listening on port 9101 the way another program
// would (address reuse on, so that an earlier test's closed connection does
// not stand in the way).
int takePort(in_addr_t address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(kSocketTransportPort);
  where.sin_addr.s_addr = htonl(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The wake event that record transfers wait on is made on first use and
    // kept until the library is finalised.
    naxpipes::channelWakeDescriptor();
    before_ = pipetest::openDescriptors();
  }
  void TearDown() override {
    EXPECT_EQ(pipetest::openDescriptors(), before_) << "a socket was left open";
  }

  // A connected pair: the server socket (listening), the accepted socket and
  // the client socket.
  void connectPair(int* server, int* accepted, int* client) {
    *server = CreateSocketServer();
    ASSERT_GT(*server, 0);
    ASSERT_EQ(WaitForClientConnection(*server, 50), 0) << "nobody has connected yet";
    *client = CreateSocketConnection();
    ASSERT_GT(*client, 0);
    ASSERT_EQ(WaitForServerConnection(*client, 1000), *client);
    *accepted = WaitForClientConnection(*server, 5000000);
    ASSERT_GT(*accepted, 0);
  }

  std::set<std::string> before_;
};

TEST_F(SocketTest, AServerOnLoopbackAcceptsAClientAndBothCarryPacketsInBlockingMode) {
  int server = CreateSocketServer();
  ASSERT_GT(server, 0);
  Endpoint bound = localEndpoint(server);
  EXPECT_EQ(bound.address, "127.0.0.1") << "the server must be reachable from this machine only";
  EXPECT_EQ(bound.port, 9101);
  EXPECT_TRUE(platform::isNonBlocking(server));
  EXPECT_FALSE(isListening(server)) << "listening starts with the first wait";
  EXPECT_TRUE(closeOnExec(server));
  EXPECT_EQ(DisconnectServerSocket(server), 0);

  int accepted = 0;
  int client = 0;
  CaptureStdout();
  connectPair(&server, &accepted, &client);
  EXPECT_EQ(GetCapturedStdout(), "") << "a normal meeting prints nothing";
  EXPECT_TRUE(isListening(server));
  for (int fd : {accepted, client}) {
    EXPECT_FALSE(platform::isNonBlocking(fd)) << fd;
    EXPECT_TRUE(closeOnExec(fd)) << fd;
  }

  MsgPipe serverSide;
  serverSide.fd = accepted;
  MsgPipe clientSide;
  clientSide.fd = client;
  for (std::uint32_t serial = 0; serial < 10; ++serial) {
    Packet out = pipetest::stampedPacket(1, serial);
    clientSide.Write(&out, sizeof out);
    Packet in;
    ASSERT_EQ(serverSide.Read(in), out.mid);
    std::uint32_t sender = 0;
    std::uint32_t got = 0;
    ASSERT_TRUE(pipetest::isWellStamped(in, &sender, &got));
    EXPECT_EQ(got, serial);
    serverSide.Write(&in, sizeof in);
    ASSERT_EQ(clientSide.Read(in), out.mid);
  }
  // The client goes: the server's next read is the empty packet.
  EXPECT_EQ(close(client), 0);
  Packet after;
  EXPECT_EQ(serverSide.Read(after), kID_Invalid);
  EXPECT_EQ(DisconnectServerSocket(accepted), 0);
  EXPECT_EQ(DisconnectServerSocket(server), 0);
}

TEST_F(SocketTest, AClientArrivingDuringTheWaitIsAcceptedEvenWhenItSendsNothing) {
  int server = CreateSocketServer();
  ASSERT_GT(server, 0);
  ASSERT_EQ(WaitForClientConnection(server, 50), 0);
  int client = 0;
  std::thread late([&client] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client = CreateSocketConnection();
    WaitForServerConnection(client, 1000);
  });
  auto start = std::chrono::steady_clock::now();
  int accepted = WaitForClientConnection(server, 50000000);
  double took = naxtest::secondsSince(start);
  late.join();
  ASSERT_GT(accepted, 0);
  EXPECT_GE(took, 0.05);
  EXPECT_LT(took, 5.0);
  EXPECT_FALSE(platform::isNonBlocking(accepted));
  close(client);
  close(accepted);
  close(server);
}

TEST_F(SocketTest, AWaitWithNobodyComingEndsWithItsBudget) {
  int server = CreateSocketServer();
  ASSERT_GT(server, 0);
  struct Case {
    unsigned long budget;
    double atLeast;  // seconds of 50-microsecond sleeps
  } cases[] = {{0, 0.0}, {50, 0.0}, {200, 0.00015}, {20000, 0.0199}};
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForClientConnection(server, c.budget), 0) << c.budget;
    double took = naxtest::secondsSince(start);
    EXPECT_GE(took, c.atLeast) << c.budget;
    EXPECT_LT(took, 2.0) << c.budget;
  }
  EXPECT_EQ(DisconnectServerSocket(server), 0);
}

TEST_F(SocketTest, APortAlreadyTakenGivesNoServerAndLeavesNothingOpen) {
  for (in_addr_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
    int other = takePort(address);
    ASSERT_GE(other, 0);
    EXPECT_EQ(CreateSocketServer(), 0) << address;
    close(other);
  }
  // A second server of this process, bound before the first listens, cannot
  // listen once the first does.
  int first = CreateSocketServer();
  int second = CreateSocketServer();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitForClientConnection(first, 50), 0);
  CaptureStdout();
  EXPECT_EQ(WaitForClientConnection(second, 50), 0);
  EXPECT_EQ(GetCapturedStdout(),
            "*** Connection refused with errno=" + std::to_string(EADDRINUSE) + ". ***\n");
  EXPECT_EQ(DisconnectServerSocket(second), 0);
  EXPECT_EQ(DisconnectServerSocket(first), 0);
}

TEST_F(SocketTest, FailuresGiveZeroAndThePrintedLines) {
  int notASocket[2];
  ASSERT_EQ(pipe2(notASocket, O_CLOEXEC), 0);
  struct Case {
    const char* label;
    int socket;
    std::string printed;
  } cases[] = {
      {"closed descriptor", -1, "*** Connection refused with errno=" + std::to_string(EBADF) + ". ***\n"},
      {"a pipe", notASocket[0],
       "*** Connection refused with errno=" + std::to_string(ENOTSOCK) + ". ***\n"},
  };
  for (const Case& c : cases) {
    CaptureStdout();
    EXPECT_EQ(WaitForClientConnection(c.socket, 50), 0) << c.label;
    EXPECT_EQ(GetCapturedStdout(), c.printed) << c.label;
  }
  CaptureStdout();
  EXPECT_EQ(WaitForServerConnection(0, 1000), 0);
  EXPECT_EQ(WaitForServerConnection(-3, 1000), 0);
  EXPECT_EQ(WaitForServerConnection(notASocket[0], 1000), 0);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(DisconnectServerSocket(-1), -1);
  close(notASocket[0]);
  close(notASocket[1]);
}

TEST_F(SocketTest, ConnectingTwiceIsReportedAndKeepsTheConnection) {
  int server = 0;
  int accepted = 0;
  int client = 0;
  connectPair(&server, &accepted, &client);
  // The first connect after a connection under way has completed may still
  // report plain success; the one after it finds the socket connected.
  CaptureStdout();
  EXPECT_EQ(WaitForServerConnection(client, 1000), client);
  EXPECT_EQ(WaitForServerConnection(client, 1000), client);
  std::string printed = GetCapturedStdout();
  const std::string line = "*** Weird case.  Is connect(...) called twice? ***\n";
  EXPECT_TRUE(printed == line || printed == line + line) << printed;
  Packet out = pipetest::makePacket(kID_Acknowledgement, "still there");
  MsgPipe clientSide;
  clientSide.fd = client;
  clientSide.Write(&out, sizeof out);
  MsgPipe serverSide;
  serverSide.fd = accepted;
  Packet in;
  EXPECT_EQ(serverSide.Read(in), kID_Acknowledgement);
  close(client);
  close(accepted);
  close(server);
}

TEST_F(SocketTest, AClientWithNoServerLearnsItAtItsFirstRead) {
  int client = CreateSocketConnection();
  ASSERT_GT(client, 0);
  // The connection is under way when the call returns; it is refused then.
  int result = WaitForServerConnection(client, 1000);
  if (result != 0) {
    EXPECT_EQ(result, client);
    EXPECT_FALSE(platform::isNonBlocking(client));
    char byte = 0;
    EXPECT_EQ(read(client, &byte, 1), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
  }
  close(client);
}

}  // namespace
