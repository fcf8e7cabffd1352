/*
 * Finds special folders through platform::findFolder. The other functions go through
 * utilGetFolderPath, so the true passed there makes their missing folders as well.
 */
#include "utils/special_folder_paths.h"

namespace {

constexpr const char kOrvexFolderName[] = "Orvex";

}  // namespace

bool utilGetFolderPath(short domain, OSType folderType, std::string* out) {
  return platform::findFolder(domain, folderType, true, out);
}

bool utilGetOrvexCommonPath(std::string* out) {
  // A local takes the lookup, so *out changes only on success.
  std::string support;
  if (!utilGetFolderPath(platform::kLocalDomain, platform::kApplicationSupportFolderType,
                         &support)) {
    return false;
  }
  *out = platform::joinPath(support, kOrvexFolderName);
  return true;
}

bool utilGetProgramFilesPath(std::string* out) {
  return utilGetFolderPath(platform::kLocalDomain, platform::kApplicationsFolderType, out);
}
