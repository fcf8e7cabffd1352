#include "platform/notification.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "platform/fifo.h"
#include "platform/session_bus_address.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// One connection to the session bus, closed at once when it goes (what has not
// been written by then is dropped). Only unix socket addresses reach it, so
// closing has no program of the bus library's to wait for.
class SessionBus {
 public:
  SessionBus() = default;
  ~SessionBus() {
    if (bus_ != nullptr) sd_bus_close_unref(bus_);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Starts connecting to address as a bus client; the connection is set up
  // by the flush that follows. 0 or a negative errno value (nothing at the
  // address: -ENOENT, -ECONNREFUSED).
  // REQUIRES: isUnixSocketBusAddress(address).
  int open(const std::string& address) {
    int r = sd_bus_new(&bus_);
    if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
    if (r >= 0) r = sd_bus_start(bus_);
    return r;
  }
  sd_bus* get() const { return bus_; }

 private:
  sd_bus* bus_ = nullptr;
};

class BusMessage {
 public:
  BusMessage() = default;
  ~BusMessage() { sd_bus_message_unref(message_); }
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;

  sd_bus_message** out() { return &message_; }
  sd_bus_message* get() const { return message_; }

 private:
  sd_bus_message* message_ = nullptr;
};

// The signal's body: name, object, then the user information as a{ss}.
int appendBody(sd_bus_message* message, const std::string& name, const std::string& object,
               const std::vector<std::pair<std::string, std::string>>& userInfo) {
  int r = sd_bus_message_append(message, "ss", name.c_str(), object.c_str());
  if (r < 0) return r;
  r = sd_bus_message_open_container(message, 'a', "{ss}");
  if (r < 0) return r;
  for (const auto& entry : userInfo) {
    r = sd_bus_message_append(message, "{ss}", entry.first.c_str(), entry.second.c_str());
    if (r < 0) return r;
  }
  return sd_bus_message_close_container(message);
}

// The session bus address as the bus library would find it for the user's
// bus: DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR
// (when that is an absolute path, as a runtime folder must be). Read as the
// library reads them, not at all in a process that runs with privileges it
// was not started with. False when there is neither.
bool sessionBusAddress(std::string* address) {
  if (const char* named = secure_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    *address = named;
    return true;
  }
  const char* runtimeDir = secure_getenv("XDG_RUNTIME_DIR");
  if (runtimeDir == nullptr || runtimeDir[0] != '/') return false;
  *address = runtimeFolderBusAddress(runtimeDir);
  return true;
}

// sd_bus_flush with a bound: drives the connection (authentication, Hello)
// until it runs and every queued message has been written, or the deadline
// has passed (-ETIMEDOUT). sd_bus_flush itself would wait as long as the bus
// takes.
int flushUntil(sd_bus* bus, Clock::time_point deadline) {
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return r;
    if (r > 0) continue;  // more may be ready without waiting
    std::uint64_t queued = 0;
    r = sd_bus_get_n_queued_write(bus, &queued);
    if (r < 0) return r;
    if (sd_bus_is_ready(bus) > 0 && queued == 0) return 0;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return -ETIMEDOUT;
    r = sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
    if (r < 0 && r != -EINTR) return r;
  }
}

NotificationPostResult failed(NotificationPostResult result, const char* step, int negativeErrno,
                              std::string* reason) {
  if (reason != nullptr) *reason = std::string(step) + ": " + errorText(-negativeErrno);
  return result;
}

NotificationPostResult withoutBus(const char* why, std::string* reason) {
  if (reason != nullptr) *reason = why;
  return NotificationPostResult::kNoBus;
}

}  // namespace

NotificationPostResult postDistributedNotification(
    const std::string& name, const std::string& object,
    const std::vector<std::pair<std::string, std::string>>& userInfo, std::string* reason) {
  // The whole post, connecting and closing included, within one bound.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kNotificationPostTimeoutMs);
  std::string address;
  if (!sessionBusAddress(&address)) {
    return withoutBus(
        "no session bus address (no DBUS_SESSION_BUS_ADDRESS, no absolute XDG_RUNTIME_DIR)",
        reason);
  }
  // Any other transport would have the bus library start a program in the
  // host's process (and wait for it at the close) or reach another machine.
  if (!isUnixSocketBusAddress(address)) {
    return withoutBus("the session bus address is not a unix socket address", reason);
  }
  SessionBus bus;
  int r = bus.open(address);
  if (r < 0) {
    return failed(NotificationPostResult::kNoBus, "cannot connect to the session bus", r, reason);
  }
  BusMessage message;
  r = sd_bus_message_new_signal(bus.get(), message.out(), kNotificationObjectPath,
                                kNotificationInterface, kNotificationMember);
  if (r >= 0) r = appendBody(message.get(), name, object, userInfo);
  if (r < 0) return failed(NotificationPostResult::kFailed, "cannot build the signal", r, reason);
  r = sd_bus_send(bus.get(), message.get(), nullptr);
  if (r < 0) return failed(NotificationPostResult::kFailed, "cannot send the signal", r, reason);
  r = flushUntil(bus.get(), deadline);
  if (r < 0) {
    // A connection refused during set-up means there is no bus to speak of.
    const bool noBus = r == -ECONNREFUSED || r == -ENOENT;
    return failed(noBus ? NotificationPostResult::kNoBus : NotificationPostResult::kFailed,
                  noBus ? "cannot connect to the session bus" : "cannot deliver the signal", r,
                  reason);
  }
  return NotificationPostResult::kPosted;
}

}  // namespace platform
