// A session bus of a test's own for the notification tests: a private
// dbus-daemon, a listener on it that collects the signals it receives, and a
// unix socket that takes connections and never speaks (a bus that hangs).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/timing.h"

extern char** environ;

namespace bustest {

// A dbus-daemon of the test's own, listening on the socket "bus" in
// folder() (so that folder() serves as an XDG_RUNTIME_DIR too), and
// DBUS_SESSION_BUS_ADDRESS pointing at it. Stopped (and waited for) when it
// goes.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    naxtest::makeDirs(folder());
    socket_ = folder() + "/bus";
    const std::string config = folder() + "/session.conf";
    naxtest::writeFile(config,
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=" + socket_ +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n");
    std::vector<std::string> argv = {kDaemon, "--config-file=" + config, "--nofork",
                                     "--nopidfile"};
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, kDaemon, &actions, nullptr, pointers.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0) {
      naxtest::eventually([&] { return naxtest::pathExists(socket_); });
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address().c_str(), 1);
  }
  ~PrivateSessionBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool running() const { return pid_ > 0 && naxtest::pathExists(socket_); }
  std::string address() const { return "unix:path=" + socket_; }
  std::string socketPath() const { return socket_; }
  pid_t pid() const { return pid_; }
  static std::string folder() { return naxtest::sandboxDir() + "/bus"; }

  static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

// One signal as a listener on the bus receives it.
struct ReceivedSignal {
  std::string path, interface, member, name, object;
  std::map<std::string, std::string> userInfo;
  std::string signature;
};

// A connection of the test's own on the bus, subscribed to the notification
// interface before anything is posted.
class SignalListener {
 public:
  explicit SignalListener(const std::string& address) {
    ok_ = sd_bus_new(&bus_) >= 0 && sd_bus_set_address(bus_, address.c_str()) >= 0 &&
          sd_bus_set_bus_client(bus_, 1) >= 0 && sd_bus_start(bus_) >= 0 &&
          sd_bus_add_match(bus_, nullptr,
                           "type='signal',interface='org.naxnative.Notification'", &onSignal,
                           this) >= 0;
  }
  ~SignalListener() { sd_bus_flush_close_unref(bus_); }
  SignalListener(const SignalListener&) = delete;
  SignalListener& operator=(const SignalListener&) = delete;

  bool ok() const { return ok_; }

  // Processes the bus for the given time, or until count signals have come.
  const std::vector<ReceivedSignal>& collect(std::size_t count, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (signals_.size() < count) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      int r = sd_bus_process(bus_, nullptr);
      if (r < 0) break;
      if (r == 0) sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
    }
    return signals_;
  }

 private:
  static int onSignal(sd_bus_message* m, void* self, sd_bus_error*) {
    ReceivedSignal s;
    s.path = sd_bus_message_get_path(m) ? sd_bus_message_get_path(m) : "";
    s.interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    s.member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    s.signature = sd_bus_message_get_signature(m, 1) ? sd_bus_message_get_signature(m, 1) : "";
    const char* name = nullptr;
    const char* object = nullptr;
    if (s.signature == "ssa{ss}" && sd_bus_message_read(m, "ss", &name, &object) >= 0 &&
        sd_bus_message_enter_container(m, 'a', "{ss}") >= 0) {
      s.name = name;
      s.object = object;
      const char* key = nullptr;
      const char* value = nullptr;
      while (sd_bus_message_read(m, "{ss}", &key, &value) > 0) s.userInfo[key] = value;
      sd_bus_message_exit_container(m);
    }
    static_cast<SignalListener*>(self)->signals_.push_back(s);
    return 0;
  }

  sd_bus* bus_ = nullptr;
  bool ok_ = false;
  std::vector<ReceivedSignal> signals_;
};

// A unix socket at path that takes connections into its backlog and never
// reads or writes: a bus that accepts and then does not answer.
class MuteSocket {
 public:
  explicit MuteSocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    listening_ = bound_ && listen(fd_, 4) == 0;
  }
  // The socket's file goes with it: a later case of the same process binds
  // the same path, which a file left there would refuse (EADDRINUSE).
  ~MuteSocket() {
    if (fd_ >= 0) close(fd_);
    if (bound_) unlink(path_.c_str());
  }
  MuteSocket(const MuteSocket&) = delete;
  MuteSocket& operator=(const MuteSocket&) = delete;

  bool listening() const { return listening_; }
  std::string address() const { return "unix:path=" + path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  bool listening_ = false;
};

}  // namespace bustest
