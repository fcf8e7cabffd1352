/*
 * Finds the home folder and the file owner that go with the console user, comparing that user with
 * the effective one. Results are built in locals and copied out only on success, so a failed call
 * leaves the caller's value alone.
 */
#include "frame/console_home.h"

#include "platform/special_folders.h"
#include "platform/users.h"

namespace {

bool fitsFolderPath(const std::string& path) {
  return path.size() <= platform::kMaxFolderPathLength;
}

}  // namespace

bool utilGetHomeFolderPath(std::string* out) {
  std::string home;
  if (!platform::effectiveUserHome(&home) || !fitsFolderPath(home)) return false;
  *out = home;
  return true;
}

bool utilGetConsoleUserHomePath(std::string* out) {
  platform::UserId console = 0;
  // With both ids equal, the effective user's own lookup is used, which also honours $HOME.
  if (!platform::consoleUserId(&console) || console == platform::effectiveUserId()) {
    return utilGetHomeFolderPath(out);
  }
  std::string home;
  if (!platform::userHomeById(console, &home) || !fitsFolderPath(home)) return false;
  *out = home;
  return true;
}

bool consoleUserHandOver(platform::FileOwner* out) {
  constexpr platform::UserId kRoot = 0;
  platform::UserId console = 0;
  if (platform::effectiveUserId() != kRoot) return false;
  if (!platform::consoleUserId(&console) || console == kRoot) return false;
  platform::GroupId group = platform::kNoGroupChange;
  // Set again on failure, so that nothing the lookup may have left in group is used.
  if (!platform::userPrimaryGroupById(console, &group)) group = platform::kNoGroupChange;
  *out = platform::FileOwner{console, group};
  return true;
}
