#include "platform/notification.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/fifo.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// One connection to the session bus, closed at once when it goes (what has not
// been written by then is dropped).
class SessionBus {
 public:
  SessionBus() = default;
  ~SessionBus() {
    if (bus_ != nullptr) sd_bus_close_unref(bus_);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // 0 or a negative errno value.
  int open() { return sd_bus_open_user(&bus_); }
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

// sd_bus_flush with a bound: drives the connection (authentication, Hello)
// until it runs and every queued message has been written, or the time is up
// (-ETIMEDOUT). sd_bus_flush itself would wait as long as the bus takes.
int flushWithin(sd_bus* bus, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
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

}  // namespace

NotificationPostResult postDistributedNotification(
    const std::string& name, const std::string& object,
    const std::vector<std::pair<std::string, std::string>>& userInfo, std::string* reason) {
  SessionBus bus;
  int r = bus.open();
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
  r = flushWithin(bus.get(), std::chrono::milliseconds(kNotificationPostTimeoutMs));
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
