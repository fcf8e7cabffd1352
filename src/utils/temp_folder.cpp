#include "utils/temp_folder.h"

#include "platform/uuid.h"
#include "utils/folders.h"

namespace {

// A real path on every machine, never placed below the machine root.
constexpr const char kTempFolderBase[] = "/tmp/";
// Readable by the programs the session starts (the deployment engine reads
// its document there), writable by the session alone.
constexpr unsigned kTempFolderMode = 0755;

}  // namespace

bool utilGetUUIDString(std::string* out) { return platform::newUuidText(out); }

bool utilCreateTempFolder(std::string* out) {
  std::string uuid;
  if (!utilGetUUIDString(&uuid)) return false;
  std::string path = kTempFolderBase + uuid;
  platform::OwnFolder folder;
  if (!utilOpenTempFolder(path, &folder)) return false;
  *out = path;
  return true;
}

bool utilOpenTempFolder(const std::string& path, platform::OwnFolder* folder) {
  std::string error;
  if (folder->openOrMake(path, kTempFolderMode, &error)) return true;
  utilLogFolderNotMade(path, error);
  return false;
}
