// The launch-status notification: tells the bootstrapper, a separate program
// of the user's session, that the launch it started went well. Nothing comes
// back from it.
#pragma once

#include <string>

// The reverse-DNS prefix of the notification's name and object, ours to
// choose; the bootstrapper listens for the same texts.
constexpr const char* kLaunchNotificationPrefix = "org.naxnative";

// kLaunchNotificationPrefix + ".installer.nax.launch_status"
std::string launchStatusNotificationName();
// kLaunchNotificationPrefix + ".installer.bootstrapper"
std::string launchStatusNotificationObject();

// Posts the notification launchStatusNotificationName() with the object
// launchStatusNotificationObject() and the user information {"launch_status":
// "0"} as a distributed notification (platform/notification.h), one per call.
// True always: with no session bus, or when the bus does not take it, the
// notification is dropped after a WARN line (component "NAXNative"), as a
// post that nobody listens to is lost.
// Thread: the host's calling thread (any thread would do).
bool postLaunchSuccessNotification();
