/*
 * Turns a domain and folder type into a path: the domain gives the base folder, a fixed table
 * gives the part below it, and joinPath puts them together. findFolder then either makes the
 * folder or requires that it exists, and writes the result only after that. The environment and
 * the home folder are looked up anew on each call.
 */
#include "platform/special_folders.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/users.h"

namespace platform {
namespace {

// Where each folder type lives below its domain's base folder. The 'root'
// type is the base itself and exists only in the user domain.
bool relativeFolder(std::uint32_t type, std::string* out) {
  switch (type) {
    case kApplicationsFolderType: *out = "Applications"; return true;
    case kApplicationSupportFolderType: *out = "Library/Application Support"; return true;
    case kDomainLibraryFolderType: *out = "Library"; return true;
    case kFontsFolderType: *out = "Library/Fonts"; return true;
    case kPreferencesFolderType: *out = "Library/Preferences"; return true;
    case kScriptingAdditionsFolderType: *out = "Library/ScriptingAdditions"; return true;
    case kUtilitiesFolderType: *out = "Applications/Utilities"; return true;
    case kSharedUserDataFolderType: *out = "Users/Shared"; return true;
    default: return false;
  }
}

bool isDirectory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts as one.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string machineRoot() {
  const char* root = std::getenv("NAXNATIVE_ROOT");
  if (root == nullptr || root[0] == '\0') return "/";
  // Trailing slashes go, but the first character stays: "/opt/nax//" becomes "/opt/nax", and "//"
  // becomes "/".
  std::string path(root);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string joinPath(const std::string& base, const std::string& rest) {
  if (base.empty()) return rest;
  if (rest.empty()) return base;
  // "/" and "/Volumes" give "/Volumes", while "/a" and "b" give "/a/b". Only one slash is dropped
  // at the joint.
  bool baseSlash = base.back() == '/';
  bool restSlash = rest.front() == '/';
  if (baseSlash && restSlash) return base + rest.substr(1);
  if (baseSlash || restSlash) return base + rest;
  return base + "/" + rest;
}

std::string machinePath(const std::string& absolutePath) {
  return joinPath(machineRoot(), absolutePath);
}

bool makeFolders(const std::string& path, unsigned mode) {
  return createFolderTree(path, mode, nullptr);
}

bool findFolder(short domain, std::uint32_t folderType, bool create, std::string* out) {
  std::string base;
  if (domain == kLocalDomain) {
    if (folderType == kRootFolderType) return false;
    base = machineRoot();
  } else if (domain == kUserDomain) {
    if (!effectiveUserHome(&base)) return false;
    // The root type is settled here because relativeFolder has no entry for it and would refuse
    // it.
    if (folderType == kRootFolderType) {
      if (base.size() > kMaxFolderPathLength) return false;
      if (create && !makeFolders(base, 0755)) return false;
      if (!isDirectory(base)) return false;
      *out = base;
      return true;
    }
  } else {
    return false;
  }
  std::string relative;
  if (!relativeFolder(folderType, &relative)) return false;
  std::string path = joinPath(base, relative);
  // The length is checked before anything is made, so a path that is too long leaves no new
  // folders behind.
  if (path.size() > kMaxFolderPathLength) return false;
  if (create) {
    if (!makeFolders(path, 0755)) return false;
  } else if (!isDirectory(path)) {
    return false;
  }
  *out = path;
  return true;
}

}  // namespace platform
