// A distributed notification posted against the session bus addresses a host's
// environment may hold: a private dbus-daemon receives it through a unix
// socket address (one entry, a list, or the runtime folder's socket); every
// other transport is no bus, so that no program is started in this process
// (a unixexec: script that would leave a mark and outlast its SIGTERM) and no
// connection leaves for a TCP listener; a unix socket that never answers is
// given up within the post's own bound. Each post runs on a thread of its own
// that the test waits for with a generous limit, so that a post that hangs
// fails the test instead of holding it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "deploy/pipes/pipe_fixtures.h"
#include "platform/notification.h"
#include "platform/session_bus_fixtures.h"
#include "utils/launch_children.h"

namespace platform {
void PrintTo(NotificationPostResult result, std::ostream* out) {
  *out << (result == NotificationPostResult::kPosted  ? "kPosted"
           : result == NotificationPostResult::kNoBus ? "kNoBus"
                                                      : "kFailed");
}
}  // namespace platform

namespace {

using namespace std::chrono_literals;
using platform::NotificationPostResult;

constexpr const char kName[] = "org.naxtest.notification";
constexpr const char kObject[] = "org.naxtest.sender";

// A TCP listener on the loopback interface that nobody is accepted from: it
// tells whether a connection came.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listening_ = fd_ >= 0 &&
                 bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(fd_, 4) == 0 &&
                 getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool listening() const { return listening_; }
  int port() const { return port_; }
  bool connectionCame() const {
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    close(connection);
    return true;
  }

 private:
  int fd_ = -1;
  bool listening_ = false;
  int port_ = 0;
};

struct Outcome {
  NotificationPostResult result = NotificationPostResult::kFailed;
  std::string reason;
};

// Posts on a thread of its own. Nothing when the post has not come back
// within limit; the thread is then left to end by itself.
std::optional<Outcome> postOnAThread(std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> outcome = done->get_future();
  std::thread poster([done] {
    Outcome o;
    o.result = platform::postDistributedNotification(kName, kObject, {{"key", "value"}}, &o.reason);
    done->set_value(o);
  });
  if (outcome.wait_for(limit) != std::future_status::ready) {
    poster.detach();
    return std::nullopt;
  }
  poster.join();
  return outcome.get();
}

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& by) {
  for (const auto& [placeholder, value] : by) {
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

const char kRefused[] = "the session bus address is not a unix socket address";
const char kNothingThere[] = "cannot connect to the session bus: ";
const char kNoAnswer[] = "cannot deliver the signal: ";

struct AddressCase {
  const char* label;
  // DBUS_SESSION_BUS_ADDRESS; null: unset, with XDG_RUNTIME_DIR the folder of
  // the bus's socket "bus". Placeholders: @BUS the bus's socket, @NONE a path
  // with nothing at it, @MUTE a socket that never answers, @SCRIPT the marking
  // script, @PORT the loopback listener's port, @SANDBOX the sandbox.
  const char* address;
  NotificationPostResult result;
  const char* reasonStart;  // "" for kPosted
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.label; }

class NotificationAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NotificationAddresses, OnlyUnixSocketsAreABusAndThePostEndsWithinItsBound) {
  ASSERT_TRUE(naxtest::pathExists(bustest::PrivateSessionBus::kDaemon)) << "install dbus-daemon";
  bustest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running());
  bustest::SignalListener listener(bus.address());
  ASSERT_TRUE(listener.ok());
  bustest::MuteSocket mute(naxtest::sandboxDir() + "/mute-bus");
  ASSERT_TRUE(mute.listening());
  LoopbackListener tcp;
  ASSERT_TRUE(tcp.listening());
  // Leaves its mark first thing, then outlasts a SIGTERM for a while.
  const std::string mark = naxtest::sandboxDir() + "/script-ran";
  const std::string script = naxtest::sandboxDir() + "/bus-script";
  naxtest::writeFile(script, "#!/bin/sh\n: > '" + mark + "'\ntrap '' TERM\nsleep 5\n");
  chmod(script.c_str(), 0755);

  const AddressCase& c = GetParam();
  unsetenv("XDG_RUNTIME_DIR");
  if (c.address == nullptr) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", bustest::PrivateSessionBus::folder().c_str(), 1);
  } else {
    const std::string address =
        replaced(c.address, {{"@BUS", bus.socketPath()},
                             {"@NONE", naxtest::sandboxDir() + "/no-bus-here"},
                             {"@MUTE", naxtest::sandboxDir() + "/mute-bus"},
                             {"@SCRIPT", script},
                             {"@PORT", std::to_string(tcp.port())},
                             {"@SANDBOX", naxtest::sandboxDir()}});
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  const std::set<std::string> descriptorsBefore = pipetest::openDescriptors();

  const std::optional<Outcome> outcome = postOnAThread(30s);
  ASSERT_TRUE(outcome.has_value()) << "the post did not come back";
  EXPECT_EQ(outcome->result, c.result) << outcome->reason;
  EXPECT_EQ(outcome->reason.rfind(c.reasonStart, 0), 0u) << outcome->reason;

  // Nothing was started, nothing stays open, nothing left the machine.
  EXPECT_FALSE(naxtest::pathExists(mark)) << "the script of the address was run";
  for (const launchtest::ChildProcess& child : launchtest::childrenOfThisProcess()) {
    EXPECT_EQ(child.pid, bus.pid()) << "a process was started by the post";
  }
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  EXPECT_FALSE(tcp.connectionCame());

  const bool posted = c.result == NotificationPostResult::kPosted;
  const std::vector<bustest::ReceivedSignal>& got = listener.collect(1, posted ? 10s : 300ms);
  ASSERT_EQ(got.size(), posted ? 1u : 0u);
  if (posted) {
    EXPECT_EQ(got[0].name, kName);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NotificationAddresses,
    ::testing::Values(
        AddressCase{"UnixPath", "unix:path=@BUS", NotificationPostResult::kPosted, ""},
        AddressCase{"UnixPathsTriedInTurn", "unix:path=@NONE;unix:path=@BUS;",
                    NotificationPostResult::kPosted, ""},
        AddressCase{"TheRuntimeFolderSocket", nullptr, NotificationPostResult::kPosted, ""},
        AddressCase{"UnixAbstractWithNobodyThere", "unix:abstract=@SANDBOX/no-bus",
                    NotificationPostResult::kNoBus, kNothingThere},
        AddressCase{"UnixSocketThatNeverAnswers", "unix:path=@MUTE",
                    NotificationPostResult::kFailed, kNoAnswer},
        AddressCase{"UnixExec", "unixexec:path=@SCRIPT", NotificationPostResult::kNoBus,
                    kRefused},
        AddressCase{"UnixExecAfterAUnixSocket", "unix:path=@NONE;unixexec:path=@SCRIPT",
                    NotificationPostResult::kNoBus, kRefused},
        AddressCase{"UnixExecBeforeTheBus", "unixexec:path=@SCRIPT;unix:path=@BUS",
                    NotificationPostResult::kNoBus, kRefused},
        AddressCase{"Tcp", "tcp:host=127.0.0.1,port=@PORT", NotificationPostResult::kNoBus,
                    kRefused},
        AddressCase{"UnixListeningForm", "unix:tmpdir=@SANDBOX", NotificationPostResult::kNoBus,
                    kRefused},
        AddressCase{"UnixPathWithAListeningKey", "unix:path=@BUS,tmpdir=@SANDBOX",
                    NotificationPostResult::kNoBus, kRefused},
        AddressCase{"Empty", "", NotificationPostResult::kNoBus, kRefused}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.label); });

}  // namespace
