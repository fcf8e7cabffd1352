#include "platform/user_groups.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool loginName(std::string* out) {
  char name[256];
  if (getlogin_r(name, sizeof name) != 0 || name[0] == '\0') return false;
  *out = name;
  return true;
}

std::vector<GroupId> groupListOf(const std::string& name, GroupId baseGroup, std::size_t limit) {
  if (limit == 0) return {};
  std::vector<gid_t> groups(limit);
  int count = static_cast<int>(limit);
  // The result is -1 when the user has more groups than fit; glibc has then
  // filled the first `limit` and set count to the full number.
  getgrouplist(name.c_str(), static_cast<gid_t>(baseGroup), groups.data(), &count);
  std::size_t filled = count < 0 ? 0 : static_cast<std::size_t>(count);
  if (filled > limit) filled = limit;
  return std::vector<GroupId>(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(filled));
}

bool groupNameById(GroupId gid, std::string* out) {
  long hint = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> storage(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  for (;;) {
    group entry{};
    group* found = nullptr;
    int rc = getgrgid_r(static_cast<gid_t>(gid), &entry, storage.data(), storage.size(), &found);
    if (rc == ERANGE && storage.size() < (1u << 20)) {
      storage.resize(storage.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || entry.gr_name == nullptr) return false;
    *out = entry.gr_name;
    return true;
  }
}

}  // namespace platform
