/*
 * Builds the notification's name and object from one shared prefix, posts them with a fixed status
 * and turns a failed post into a warning, so the launch command's reply never depends on the
 * bootstrapper.
 */
#include "deploy/launch_notification.h"

#include <utility>
#include <vector>

#include "frame/logger.h"
#include "platform/notification.h"

namespace {
constexpr const char* kComponent = "NAXNative";
}

std::string launchStatusNotificationName() {
  // With the prefix "org.naxnative" this gives "org.naxnative.installer.nax.launch_status".
  return std::string(kLaunchNotificationPrefix) + ".installer.nax.launch_status";
}

std::string launchStatusNotificationObject() {
  return std::string(kLaunchNotificationPrefix) + ".installer.bootstrapper";
}

bool postLaunchSuccessNotification() {
  const std::string name = launchStatusNotificationName();
  std::string reason;
  // The post's result decides just the log line, with reason filled in for the two warnings; each
  // case goes on to the same return.
  switch (platform::postDistributedNotification(name, launchStatusNotificationObject(),
                                                {{"launch_status", "0"}}, &reason)) {
    case platform::NotificationPostResult::kPosted:
      break;
    case platform::NotificationPostResult::kNoBus:
      Logger::getInstance()->warn(kComponent, "No session bus, notification %s dropped: %s",
                                  name.c_str(), reason.c_str());
      break;
    case platform::NotificationPostResult::kFailed:
      Logger::getInstance()->warn(kComponent, "Failed to post notification %s: %s", name.c_str(),
                                  reason.c_str());
      break;
  }
  return true;
}
