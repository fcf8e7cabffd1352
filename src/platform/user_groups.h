// The login user of the process and group membership, for the administrator
// test.
//
// Thread: any thread. Nothing here logs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/users.h"

namespace platform {

// The login name of the process (getlogin): the user of the session the
// process belongs to. False when the process has none (no login session, as
// for a service or a container without one); *out is then untouched.
bool loginName(std::string* out);

// The groups of the user `name` from the group database, `baseGroup` among
// them, at most `limit` ids in the database's order (getgrouplist). A user
// with more groups gets the first `limit`; an unknown user gets baseGroup
// alone.
std::vector<GroupId> groupListOf(const std::string& name, GroupId baseGroup, std::size_t limit);

// The name in the group record of gid; false when there is no record.
bool groupNameById(GroupId gid, std::string* out);

}  // namespace platform
