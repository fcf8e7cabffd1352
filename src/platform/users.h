// Users of the machine: the effective user, the user at the graphical console
// and their home folders. Nothing here logs (the logger itself relies on it).
//
// Thread: any thread. None of these switches the effective user.
#pragma once

#include <string>

namespace platform {

using UserId = unsigned int;
using GroupId = unsigned int;

// A group id that stands for "leave the group as it is" where an owner is set.
constexpr GroupId kNoGroupChange = static_cast<GroupId>(-1);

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

// Test seam: a query that answers consoleUserId in place of logind, so that a
// test can give a console user (or none) whatever the machine has. nullptr
// restores logind. Set it before the code under test runs.
using ConsoleUserQuery = bool (*)(UserId* out);
void setConsoleUserQueryForTesting(ConsoleUserQuery query);

// The home folder in the password-database entry of uid; false without one.
bool userHomeById(UserId uid, std::string* out);

// The primary group in the password-database entry of uid; false without one.
bool userPrimaryGroupById(UserId uid, GroupId* out);

}  // namespace platform
