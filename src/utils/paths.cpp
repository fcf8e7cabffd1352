/*
 * Cuts path text by its slashes. The one outside input is the running executable's path:
 * utilGetSelfPath drops its file name, and utilGetSelfPathFromBundlePath then drops a second
 * component when an ".app" folder is left.
 */
#include "utils/paths.h"

#include "platform/files.h"

namespace {

constexpr const char kBundleSuffix[] = ".app";

std::string withoutLastComponent(const std::string& path) {
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "" : "/";
  std::string::size_type slash = path.find_last_of('/', end);
  if (slash == std::string::npos) return "";
  // Skips a run of slashes before the last component. For "/a//b/", end is 4, slash is 3 and keep
  // is 1, which gives "/a".
  std::string::size_type keep = path.find_last_not_of('/', slash);
  if (keep == std::string::npos) return "/";
  return path.substr(0, keep + 1);
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool utilGetZudPathFromKestoPath(const std::string& path, std::string* parent) {
  *parent = withoutLastComponent(path);
  return true;
}

bool utilGetSelfPathFromBundlePath(const std::string& bundlePath, std::string* out) {
  if (bundlePath.empty()) return false;
  *out = endsWith(bundlePath, kBundleSuffix) ? withoutLastComponent(bundlePath) : bundlePath;
  return true;
}

bool utilGetSelfPath(std::string* out) {
  std::string executable;
  if (!platform::executablePath(&executable)) return false;
  return utilGetSelfPathFromBundlePath(withoutLastComponent(executable), out);
}
