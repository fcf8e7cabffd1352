// Users of the machine: the effective user, the user at the graphical console
// and their home folders. Nothing here logs (the logger itself relies on it).
//
// Thread: any thread. None of these switches the effective user.
#pragma once

#include <string>

namespace platform {

using UserId = unsigned int;
using GroupId = unsigned int;

UserId effectiveUserId();
GroupId effectiveGroupId();

// The effective user's home folder: $HOME when it holds an absolute path, else
// the password-database entry of the effective user. No trailing "/" (the root
// folder stays "/"). False when neither gives an
// absolute path; *out is then untouched.
bool effectiveUserHome(std::string* out);

// The user of the active session on seat0 as systemd-logind reports it. False
// when there is no logind, no seat0 or no active session on it.
bool consoleUserId(UserId* out);

// The home folder in the password-database entry of uid; false without one.
bool userHomeById(UserId uid, std::string* out);

// The primary group in the password-database entry of uid; false without one.
bool userPrimaryGroupById(UserId uid, GroupId* out);

}  // namespace platform
