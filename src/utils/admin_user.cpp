/*
 * Reads the login name and that user's group ids through the probe table, then applies the
 * group-list rule to them. Group names are looked up in the same table, and only as the rule asks
 * for them.
 */
#include "utils/admin_user.h"

#include "platform/machine_probes.h"
#include "platform/users.h"

namespace {

constexpr unsigned kAdminGroupId = 80;
constexpr const char kAdminGroupName[] = "admin";

}  // namespace

bool utilIsAdminGroupList(const std::vector<unsigned>& groups, const GroupNameLookup& nameOf) {
  std::size_t count = groups.size() < kAdminGroupScanLimit ? groups.size() : kAdminGroupScanLimit;
  for (std::size_t i = 0; i < count; ++i) {
    if (groups[i] == kAdminGroupId) return true;
    std::string name;
    // The id is tested first, so group 80 needs no lookup. Calling an empty std::function throws,
    // hence the check on nameOf.
    if (nameOf && nameOf(groups[i], &name) && name == kAdminGroupName) return true;
  }
  return false;
}

bool utilIsAdminUser() {
  // Through the probe table, so that a test can give any login and groups.
  const platform::MachineProbes* probes = platform::machineProbes();
  std::string login;
  if (!probes->loginName(&login)) return false;
  std::vector<platform::GroupId> groups =
      probes->groupList(login, platform::effectiveGroupId(), kAdminGroupScanLimit);
  return utilIsAdminGroupList(groups, [probes](unsigned gid, std::string* name) {
    return probes->groupName(gid, name);
  });
}
