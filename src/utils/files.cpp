#include "utils/files.h"

#include "frame/logger.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "utils/log_component.h"

namespace {

// What a file written with default attributes gets under the usual umask.
constexpr unsigned kFileMode = 0644;

}  // namespace

// A path whose status cannot be read is no file; anything else that is not a directory counts as
// one.
bool utilIsFile(const std::string& path) {
  platform::PathStatus status;
  return platform::pathStatus(path, &status) && !status.isDirectory;
}

bool utilWriteBytesToFile(const char* bytes, unsigned length, const std::string& path) {
  if (path.empty()) return false;
  return platform::writeFileReplacing(path, bytes, length, kFileMode, nullptr);
}

bool utilWriteBytesToTempFolder(const platform::OwnFolder& folder, const std::string& name,
                                const char* bytes, unsigned length) {
  return folder.writeFileReplacing(name, bytes, length, kFileMode,
                                   platform::FileDurability::kForThisSession, nullptr);
}

bool utilRemovePath(const std::string& path) {
  std::string error;
  if (platform::removeTree(path, &error)) return true;
  Logger::getInstance()->info(kNativeUtilsComponent,
                              "NOTE Could not remove existing backup path. Error %s.",
                              error.c_str());
  return false;
}
