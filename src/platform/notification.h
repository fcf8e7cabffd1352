// Distributed notifications: a notification posted here reaches every
// program of the user's session that listens for it. On this system a
// notification is a D-Bus signal on the session bus: path
// kNotificationObjectPath, interface kNotificationInterface, member
// kNotificationMember, body (name string, object string, user information as
// a dictionary of strings, "ssa{ss}"). A signal is delivered at once to every
// listener the bus knows; there is no suspended delivery to override.
//
// No connection is kept: every post opens its own connection to the session
// bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), sends, waits until
// the signal has been written and closes it, so that nothing of the bus stays
// in the host's process between posts. Only an address of unix sockets counts
// as a bus (platform/session_bus_address.h): any other address is no bus, so a
// post never starts a program or connects off the machine. Nothing here logs.
//
// Thread: any thread; posts of two threads use connections of their own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

constexpr const char* kNotificationObjectPath = "/org/naxnative/Notification";
constexpr const char* kNotificationInterface = "org.naxnative.Notification";
constexpr const char* kNotificationMember = "Posted";

// The longest a post takes in all (connecting, authenticating, writing the
// signal and closing), so that a bus that accepts but does not answer cannot
// hold the caller's thread.
constexpr int kNotificationPostTimeoutMs = 2000;

enum class NotificationPostResult {
  kPosted,   // the bus has the signal
  kNoBus,    // no session bus address, one that is not of unix sockets, or
             // nothing listening at it; nothing was sent
  kFailed,   // the bus was reached but the signal could not be built or sent in time
};

// Posts the notification name with object and userInfo (key, value pairs, in
// that order). On kNoBus and kFailed *reason (when not null) says what failed,
// with the system's error text.
// REQUIRES: name, object and every key and value are UTF-8 text without NUL.
NotificationPostResult postDistributedNotification(
    const std::string& name, const std::string& object,
    const std::vector<std::pair<std::string, std::string>>& userInfo, std::string* reason);

}  // namespace platform
