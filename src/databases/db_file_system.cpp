#include "databases/db_file_system.h"

#include "databases/db_result.h"
#include "platform/file_system.h"
#include "platform/special_folders.h"
#include "platform/users.h"

namespace {

constexpr unsigned kNewFolderMode = 0775;
constexpr platform::GroupId kAdminGroupFallback = 80;
constexpr const char* kAdminGroupName = "admin";
constexpr const char* kLocalApplicationSupport = "/Library/Application Support";
constexpr const char* kOrvexFolderName = "/Orvex";

// The database is open through SQLite by now, maybe by several connections
// of the process: the handle is one whose close releases none of their
// locks.
void fixOne(const std::string& path, bool wide, bool isRoot, platform::GroupId adminGroup) {
  platform::OwnedPathHandle handle(path);
  if (!handle.isOpen()) return;
  platform::PathStatus status;
  if (!handle.status(&status)) return;
  if (isRoot && (status.owner != 0 || status.group != adminGroup)) {
    handle.changeOwner(0, adminGroup);
  }
  unsigned mode = status.isDirectory ? 0755 : 0644;
  if (wide) {
    // Adds write permission for group and others: 0755 becomes 0777 and 0644 becomes 0666. The
    // sticky bit makes a folder 01777, so users can create entries there but not remove or rename
    // those of others.
    mode |= 022;
    if (status.isDirectory) mode |= 01000;
  }
  handle.changeMode(mode);
}

}  // namespace

bool fsPathExists(const std::string& path) {
  platform::PathStatus status;
  return platform::pathStatus(path, &status);
}

bool fsIsRegularFile(const std::string& path) {
  platform::PathStatus status;
  return platform::pathStatus(path, &status) && status.isRegularFile;
}

bool fsIsDirectory(const std::string& path) {
  platform::PathStatus status;
  return platform::pathStatus(path, &status) && status.isDirectory;
}

bool fsGetParentPath(const std::string& path, std::string* parent) {
  // dirname(3) without its shared buffer.
  std::string::size_type end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  // Searches back from the last character that is not a trailing slash. For "/a/b//", end is 4 and
  // the slash found is at 2, giving "/a"; for "/a" it is at 0, giving "/". An empty path has no
  // slash and gives ".".
  std::string::size_type slash = path.find_last_of('/', end == 0 ? 0 : end - 1);
  if (path.empty() || slash == std::string::npos) {
    *parent = ".";
    return true;
  }
  while (slash > 0 && path[slash - 1] == '/') --slash;
  *parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  return true;
}

int fsMakeDirectory(const std::string& path) {
  // Tested before the disk is looked at, so another user gets kVoskErrPermission even when the
  // folder already exists.
  if (platform::effectiveUserId() != 0) return kVoskErrPermission;
  switch (platform::createFolder(path, kNewFolderMode)) {
    case platform::CreateFolderResult::kCreated:
      return kVoskOK;
    case platform::CreateFolderResult::kAlreadyExists:
      // The name may be taken by a file, so an existing entry counts as success only when it is a
      // folder. Repeating a successful call therefore succeeds again.
      return fsIsDirectory(path) ? kVoskOK : kVoskErrIO;
    case platform::CreateFolderResult::kNameTooLong:
      return kVoskErrInvalidArgument;
    case platform::CreateFolderResult::kAccessDenied:
      return kVoskErrPermission;
    case platform::CreateFolderResult::kFailed:
      break;
  }
  return kVoskErrIO;
}

bool fsJoinPath(const std::string& base, const std::string& relative, std::string* out) {
  if (base.size() + relative.size() > kFsJoinPathLimit) return false;
  std::string joined = base;
  if (!relative.empty()) {
    std::string::size_type start = relative.find_first_not_of('/');
    // A relative made only of slashes has no first other character; without this, append would
    // throw on the npos start. "/a" joined with "//" gives "/a/".
    if (start == std::string::npos) start = relative.size();
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined.append(relative, start, std::string::npos);
  }
  *out = std::move(joined);
  return true;
}

bool fsCopyFile(const std::string& source, const std::string& destination) {
  return platform::copyFileBytes(source, destination);
}

unsigned fsAdminGroupId() {
  platform::GroupId group = 0;
  if (platform::groupIdByName(kAdminGroupName, &group)) return group;
  return kAdminGroupFallback;
}

int fsFixPermissions(const std::string& folder, const std::string& fileName, bool wide) {
  bool isRoot = platform::effectiveUserId() == 0;
  // The group database is asked only for root, because fixOne uses the group only when it may
  // change ownership.
  platform::GroupId adminGroup = isRoot ? fsAdminGroupId() : kAdminGroupFallback;
  fixOne(folder, wide, isRoot, adminGroup);
  std::string file;
  if (fsJoinPath(folder, fileName, &file)) fixOne(file, wide, isRoot, adminGroup);
  return kVoskOK;
}

bool fsGetOrvexSupportPath(std::string* out) {
  std::string support;
  // The lookup names the folder only when it exists; a fresh machine root has
  // none yet, and the database opens make it (root only), so the platform's
  // fixed place for it stands in then.
  if (!platform::findFolder(platform::kLocalDomain, platform::kApplicationSupportFolderType, false,
                            &support)) {
    support = platform::machinePath(kLocalApplicationSupport);
    if (support.size() > platform::kMaxFolderPathLength) return false;
  }
  *out = support + kOrvexFolderName;
  return true;
}
