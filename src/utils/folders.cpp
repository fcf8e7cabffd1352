#include "utils/folders.h"

#include "frame/logger.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "utils/log_component.h"

namespace {

// What a folder made with default attributes gets under the usual umask.
constexpr unsigned kFolderMode = 0755;

}  // namespace

bool utilCreateDirectory(const std::string& path) {
  std::string error;
  if (platform::createFolderTree(path, kFolderMode, &error)) return true;
  utilLogFolderNotMade(path, error);
  return false;
}

void utilLogFolderNotMade(const std::string& path, const std::string& reason) {
  Logger* logger = Logger::getInstance();
  logger->fatal(kNativeUtilsComponent, "Error in creating Directory path %s.", path.c_str());
  logger->warn(kNativeUtilsComponent, "Error is %s.", reason.c_str());
}

bool utilIsDirectory(const std::string& path) {
  platform::PathStatus status;
  return platform::pathStatus(path, &status) && status.isDirectory;
}

bool utilGetSubFolderList(const std::string& folder, std::vector<std::string>* names) {
  if (!utilIsDirectory(folder)) return false;
  std::vector<std::string> entries;
  // Names are read into a local list first, so a failed read leaves *names untouched.
  if (!platform::listFolder(folder, &entries, nullptr)) return false;
  for (const std::string& entry : entries) {
    // The test needs the joined path, since entries are bare names. An entry removed since the
    // listing fails it and is skipped.
    if (utilIsDirectory(folder + "/" + entry)) names->push_back(entry);
  }
  return true;
}
