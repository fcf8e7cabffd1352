// The main display's size over XCB: how a DISPLAY text is read, how the
// authorisation is found in an authority file, servers that take the
// connection and never answer (on every transport the connector reaches),
// and a real Xvfb server that asks for an authorisation.
#include "platform/display.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x_authority.h"
#include "platform/x_display_name.h"
#include "support/test_env.h"
#include "support/xvfb_server.h"

namespace {

using platform::XDisplayName;

// ---- DISPLAY texts ----

struct NameCase {
  std::string text;
  bool accepted;
  XDisplayName::Transport transport;
  bool tcpWhenNoLocalSocket;
  std::string host;
  unsigned display;
  unsigned screen;
};

NameCase local(const std::string& text, bool tcpWhenNoLocalSocket, unsigned display,
               unsigned screen) {
  return {text, true, XDisplayName::Transport::kLocal, tcpWhenNoLocalSocket, "", display, screen};
}
NameCase tcp(const std::string& text, const std::string& host, unsigned display,
             unsigned screen = 0) {
  return {text, true, XDisplayName::Transport::kTcp, false, host, display, screen};
}
NameCase refused(const std::string& text) {
  return {text, false, XDisplayName::Transport::kLocal, false, "", 0, 0};
}

TEST(XDisplayNameTest, TextsAreReadAsXcbReadsThem) {
  const std::vector<NameCase> cases = {
      local(":0", true, 0, 0),
      local(":12.3", true, 12, 3),
      local("unix:4", false, 4, 0),
      local("unix/:5.1", false, 5, 1),
      local("unix/anyhost:6", false, 6, 0),
      tcp("localhost:10.2", "localhost", 10, 2),
      tcp("127.0.0.1:2", "127.0.0.1", 2),
      tcp("tcp/127.0.0.1:2", "127.0.0.1", 2),
      tcp("inet6/[::1]:7", "[::1]", 7),
      tcp("::1:8", "::1", 8),
      tcp("somehost:59535", "somehost", 59535),
      refused("somehost:59536"),
      refused("tcp/:0"),
      refused("decnet/host:0"),
      refused(""),
      refused("0"),
      refused(":"),
      refused(":x"),
      refused(":0."),
      refused(":0.x"),
      refused(":+1"),
      refused(": 1"),
      refused(":1.2.3"),
      refused(":99999999999"),
      refused("/tmp/.X11-unix/X0"),
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.text);
    XDisplayName name;
    name.host = "<untouched>";
    ASSERT_EQ(platform::parseXDisplayName(c.text, &name), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(name.host, "<untouched>");
      continue;
    }
    EXPECT_EQ(name.transport, c.transport);
    EXPECT_EQ(name.tcpWhenNoLocalSocket, c.tcpWhenNoLocalSocket);
    EXPECT_EQ(name.host, c.host);
    EXPECT_EQ(name.display, c.display);
    EXPECT_EQ(name.screen, c.screen);
  }
}

// ---- authority records ----

std::string counted(const std::string& bytes) {
  std::string out;
  out += static_cast<char>(bytes.size() >> 8);
  out += static_cast<char>(bytes.size() & 0xff);
  return out + bytes;
}

// One record of an authority file.
std::string record(unsigned family, const std::string& address, const std::string& number,
                   const std::string& name, const std::string& data) {
  std::string out;
  out += static_cast<char>(family >> 8);
  out += static_cast<char>(family & 0xff);
  return out + counted(address) + counted(number) + counted(name) + counted(data);
}

std::string cookieRecord(unsigned family, const std::string& address, const std::string& number,
                         const std::string& data) {
  return record(family, address, number, platform::kXMagicCookieName, data);
}

struct CookieCase {
  const char* name;
  std::string records;
  platform::XAuthAddress address;
  std::string number;
  std::string found;  // "" when nothing matches
};

TEST(XAuthorityTest, TheFirstMagicCookieForTheAddressAndNumberIsFound) {
  using platform::kXFamilyInternet;
  using platform::kXFamilyLocal;
  using platform::kXFamilyWild;
  const platform::XAuthAddress here{kXFamilyLocal, "vm"};
  const platform::XAuthAddress otherHost{kXFamilyLocal, "other"};
  const platform::XAuthAddress otherFamily{kXFamilyInternet, "vm"};
  const platform::XAuthAddress remote{kXFamilyInternet, std::string("\x0a\x00\x00\x05", 4)};
  const std::string local7 = cookieRecord(kXFamilyLocal, "vm", "7", "L7");
  const std::vector<CookieCase> cases = {
      {"this machine and display", local7, here, "7", "L7"},
      {"another display", local7, here, "8", ""},
      {"another host name", local7, otherHost, "7", ""},
      {"another family", local7, otherFamily, "7", ""},
      {"an empty number is every display", cookieRecord(kXFamilyLocal, "vm", "", "L"), here, "9",
       "L"},
      {"a wild family is every address", cookieRecord(kXFamilyWild, "", "", "W"), remote, "0",
       "W"},
      {"an IPv4 address", cookieRecord(kXFamilyInternet, remote.address, "0", "I"), remote, "0",
       "I"},
      {"the first that matches",
       cookieRecord(kXFamilyLocal, "vm", "8", "L8") + local7 +
           cookieRecord(kXFamilyWild, "", "", "W"),
       here, "7", "L7"},
      {"another kind of authorisation is passed over",
       record(kXFamilyLocal, "vm", "7", "XDM-AUTHORIZATION-1", "X") + local7, here, "7", "L7"},
      {"a record cut short", local7.substr(0, local7.size() - 1), here, "7", ""},
      {"a record cut short after one that matches", local7 + local7.substr(0, 5), here, "7",
       "L7"},
      {"no records", "", here, "7", ""},
  };
  for (const CookieCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::XAuthCookie cookie{"<untouched>", ""};
    EXPECT_EQ(platform::findXAuthCookieIn(c.records, c.address, c.number, &cookie),
              !c.found.empty());
    if (c.found.empty()) {
      EXPECT_EQ(cookie.name, "<untouched>");
    } else {
      EXPECT_EQ(cookie.name, platform::kXMagicCookieName);
      EXPECT_EQ(cookie.data, c.found);
    }
  }
}

TEST(XAuthorityTest, TheFileIsXauthorityElseTheHomeFoldersOwn) {
  std::string path;
  setenv("XAUTHORITY", "/some/where", 1);
  ASSERT_TRUE(platform::xAuthorityPath(&path));
  EXPECT_EQ(path, "/some/where");
  unsetenv("XAUTHORITY");
  ASSERT_TRUE(platform::xAuthorityPath(&path));
  EXPECT_EQ(path, naxtest::homeDir() + "/.Xauthority");
  setenv("HOME", "/", 1);
  ASSERT_TRUE(platform::xAuthorityPath(&path));
  EXPECT_EQ(path, "/.Xauthority");
  unsetenv("HOME");
  path = "<untouched>";
  EXPECT_FALSE(platform::xAuthorityPath(&path));
  EXPECT_EQ(path, "<untouched>");
  setenv("HOME", naxtest::homeDir().c_str(), 1);
}

// ---- servers that take the connection and never answer ----

int entriesOf(const char* folder) {
  int count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

// A server that takes one connection, reads what the client sends and never
// answers: a child process that holds the connection until the test lets it
// go, or for at most 10 s (a client that waits for its answer then sees end
// of file, so that the test ends whatever the library does). It reports on a
// pipe: "a" once it has accepted, "r" once the client's first bytes came.
class FrozenServer {
 public:
  // Takes over the listening socket.
  explicit FrozenServer(int listening) {
    int release[2];
    int report[2];
    if (pipe2(release, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(release[1]);
      close(report[0]);
      pollfd incoming{listening, POLLIN, 0};
      if (poll(&incoming, 1, 10000) != 1) _exit(2);
      int connection = accept(listening, nullptr, nullptr);
      if (connection < 0) _exit(3);
      (void)!write(report[1], "a", 1);
      char request[64];
      pollfd sent{connection, POLLIN, 0};
      if (poll(&sent, 1, 10000) == 1 && read(connection, request, sizeof request) > 0) {
        (void)!write(report[1], "r", 1);
      }
      pollfd letGo{release[0], POLLIN, 0};
      poll(&letGo, 1, 10000);
      _exit(0);
    }
    close(listening);
    close(release[0]);
    close(report[1]);
    release_ = release[1];
    report_ = report[0];
  }
  ~FrozenServer() {
    if (release_ >= 0) close(release_);
    if (report_ >= 0) close(report_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;

  bool started() const { return pid_ > 0; }
  // True while the server has not let the connection go.
  bool stillHolding() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // What the server reported: "ar" when the client connected and spoke.
  std::string report() const {
    std::string out;
    pollfd more{report_, POLLIN, 0};
    char c = 0;
    while (out.size() < 2 && poll(&more, 1, 10000) == 1 && read(report_, &c, 1) == 1) out += c;
    return out;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int report_ = -1;
};

int listeningOn(int family, const sockaddr* address, socklen_t length) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (family != AF_UNIX) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, address, length) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string localSocketPath(unsigned display) {
  return "/tmp/.X11-unix/X" + std::to_string(display);
}

int abstractListener(unsigned display) {
  const std::string path = localSocketPath(display);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  return listeningOn(AF_UNIX, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()));
}

// No one holds the display's local socket, by either name.
bool noLocalSocket(unsigned display) {
  int fd = abstractListener(display);
  if (fd < 0) return false;
  close(fd);
  return !naxtest::pathExists(localSocketPath(display));
}

// The file of the local socket, in the folder X servers use (made as they
// make it when it is missing); removed by the test.
int fileListener(unsigned display) {
  if (!noLocalSocket(display)) return -1;
  if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
  const std::string path = localSocketPath(display);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return listeningOn(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

int tcpListener(int family, unsigned display) {
  const unsigned short port = static_cast<unsigned short>(platform::kXTcpBasePort + display);
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return listeningOn(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  return listeningOn(AF_INET6, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

struct FrozenCase {
  const char* name;
  // The DISPLAY text for display n.
  std::function<std::string(unsigned)> display;
  // A listening socket for display n, -1 when n cannot be used.
  std::function<int(unsigned)> listen;
  bool localFile = false;  // the listener is the local socket's file
};

TEST(DisplayTest, AServerThatNeverAnswersIsNoDisplayAndLeavesNothingBehind) {
  setenv("XAUTHORITY", (naxtest::sandboxDir() + "/no-authority").c_str(), 1);
  // A runtime that starts a thread of its own along with the first one
  // (ThreadSanitizer's) has done so before the threads are counted.
  std::thread([] {}).join();
  auto number = [](unsigned n) { return std::to_string(n); };
  const std::vector<FrozenCase> cases = {
      {"the local socket's abstract name", [&](unsigned n) { return ":" + number(n); },
       abstractListener},
      {"the local socket's file", [&](unsigned n) { return "unix:" + number(n); }, fileListener,
       true},
      {"TCP to 127.0.0.1", [&](unsigned n) { return "127.0.0.1:" + number(n); },
       [](unsigned n) { return tcpListener(AF_INET, n); }},
      {"TCP to localhost", [&](unsigned n) { return "localhost:" + number(n) + ".0"; },
       [](unsigned n) { return tcpListener(AF_INET, n); }},
      {"TCP to [::1]", [&](unsigned n) { return "[::1]:" + number(n); },
       [](unsigned n) { return tcpListener(AF_INET6, n); }},
      {"TCP to localhost when there is no local socket",
       [&](unsigned n) { return ":" + number(n); },
       [](unsigned n) { return noLocalSocket(n) ? tcpListener(AF_INET, n) : -1; }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FrozenCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // Display numbers far above any real server's, a range of their own for
    // each case, so that tests running side by side do not meet.
    unsigned display = 0;
    int listening = -1;
    for (unsigned n = 4000 + 100 * static_cast<unsigned>(i) + getpid() % 50;
         listening < 0 && n < 4100 + 100 * i; ++n) {
      listening = c.listen(n);
      display = n;
    }
    if (listening < 0) {
      // Only IPv6 may be missing here.
      EXPECT_EQ(std::string(c.name), "TCP to [::1]") << "no display number was free";
      continue;
    }
    struct RemovedAtEnd {
      std::string path;
      ~RemovedAtEnd() {
        if (!path.empty()) unlink(path.c_str());
      }
    } socketFile{c.localFile ? localSocketPath(display) : ""};
    FrozenServer server(listening);
    ASSERT_TRUE(server.started());
    setenv("DISPLAY", c.display(display).c_str(), 1);
    const int descriptors = entriesOf("/proc/self/fd");
    const int threads = entriesOf("/proc/self/task");
    unsigned width = 1;
    unsigned height = 1;
    platform::mainDisplaySize(&width, &height);
    EXPECT_TRUE(server.stillHolding()) << "the answer waited for the server";
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
    EXPECT_EQ(server.report(), "ar") << "the server was not asked";
  }
  unsetenv("DISPLAY");
  unsetenv("XAUTHORITY");
}

// ---- a real server that asks for an authorisation ----

constexpr char kCookie[] = "0123456789abcdef";

std::string hostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

struct AuthCase {
  const char* name;
  std::string xauthority;   // "" leaves XAUTHORITY unset: HOME's file is used
  std::string homeRecords;  // what HOME's .Xauthority holds
  unsigned width;
};

TEST(DisplayTest, AnXvfbThatAsksForACookieGetsTheOneTheAuthorityFileHolds) {
  if (!naxtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string sandbox = naxtest::sandboxDir();
  const std::string serverFile = sandbox + "/server-authority";
  naxtest::writeFile(serverFile, cookieRecord(platform::kXFamilyWild, "", "", kCookie));
  naxtest::XvfbServer server({"-auth", serverFile});
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";

  const std::string wild = sandbox + "/wild";
  naxtest::writeFile(wild, cookieRecord(platform::kXFamilyWild, "", "", kCookie));
  const std::string wrong = sandbox + "/wrong";
  naxtest::writeFile(wrong, cookieRecord(platform::kXFamilyWild, "", "", "fedcba9876543210"));
  const std::string fifo = sandbox + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string here =
      cookieRecord(platform::kXFamilyLocal, hostName(), server.number(), kCookie);
  const std::string elsewhere =
      cookieRecord(platform::kXFamilyLocal, hostName() + "-not", server.number(), kCookie);

  // A FIFO must not hold the question: should anything open it, a writer
  // comes after 10 s, and the answer must have come before.
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool writerCame = false;
  std::thread writer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (answered.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    writerCame = true;
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  });

  const std::vector<AuthCase> cases = {
      {"the cookie of a wild record", wild, "", 1280},
      {"a wrong cookie", wrong, "", 0},
      {"no authority file", sandbox + "/missing", "", 0},
      {"a FIFO in its place", fifo, "", 0},
      {"HOME's file, this machine and display", "", here, 1280},
      {"HOME's file, another machine", "", elsewhere, 0},
  };
  setenv("DISPLAY", server.display().c_str(), 1);
  for (const AuthCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.xauthority.empty()) {
      unsetenv("XAUTHORITY");
    } else {
      setenv("XAUTHORITY", c.xauthority.c_str(), 1);
    }
    naxtest::writeFile(naxtest::homeDir() + "/.Xauthority", c.homeRecords);
    unsigned width = 1;
    unsigned height = 1;
    platform::mainDisplaySize(&width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.width == 0 ? 0u : 1024u);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(writerCame) << "the answer waited for the FIFO";
    done = true;
  }
  answered.notify_one();
  writer.join();
  unsetenv("DISPLAY");
  unsetenv("XAUTHORITY");
}

}  // namespace
