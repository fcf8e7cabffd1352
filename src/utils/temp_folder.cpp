#include "utils/temp_folder.h"

#include "platform/uuid.h"
#include "utils/folders.h"

namespace {

// A real path on every machine, never placed below the machine root.
constexpr const char kTempFolderBase[] = "/tmp/";

}  // namespace

bool utilGetUUIDString(std::string* out) { return platform::newUuidText(out); }

bool utilCreateTempFolder(std::string* out) {
  std::string uuid;
  if (!utilGetUUIDString(&uuid)) return false;
  std::string path = kTempFolderBase + uuid;
  if (!utilCreateDirectory(path)) return false;
  *out = path;
  return true;
}
