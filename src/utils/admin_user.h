// Whether the login user is an administrator: a member of the group with id 80
// or of a group named "admin", among the first 16 groups of the user.
//
// Thread: any thread; no state, no locks. Nothing here logs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Groups looked at, as many as the system's own test examines.
constexpr std::size_t kAdminGroupScanLimit = 16;

// Finds the name of a group's record; false when the group has none.
using GroupNameLookup = std::function<bool(unsigned gid, std::string* name)>;

// The administrator rule over a group list: true when one of its first 16 ids
// is 80, or names (through nameOf) a group called exactly "admin". A group
// without a record counts only by its id.
bool utilIsAdminGroupList(const std::vector<unsigned>& groups, const GroupNameLookup& nameOf);

// The rule applied to the login user of the process (getlogin) with the
// effective group as base group; login name, groups and group names are read
// through the probe table (platform/machine_probes.h). No login name: false. A user who cannot be
// looked up is no administrator.
bool utilIsAdminUser();
