#include "utils/folder_chooser.h"

#include "platform/file_system.h"
#include "platform/folder_chooser.h"
#include "platform/machine_probes.h"
#include "platform/special_folders.h"
#include "platform/users.h"
#include "platform/volumes.h"
#include "utils/volumes.h"

namespace {

constexpr const char kVolumeRoot[] = "1";
constexpr const char kVolumeNotSuitable[] = "3";
constexpr const char kNotLocalVolume[] = "4";
constexpr const char kLocked[] = "6";
constexpr const char kInvalidFolder[] = "7";

// The name endings of bundles that show as one item and are not folders to
// install into.
constexpr const char* kPackageSuffixes[] = {".app", ".bundle", ".framework", ".plugin",
                                            ".pkg", ".mpkg",   ".kext"};

// The folders where removable and network volumes get mounted, so that a
// mount below them can be unmounted by the user.
constexpr const char* kUnmountableParents[] = {"/media", "/run/media"};
constexpr const char kVolumesFolder[] = "/Volumes";

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
  std::string ending = suffix;
  if (text.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (asciiLower(text[text.size() - ending.size() + i]) != ending[i]) return false;
  }
  return true;
}

bool isPackage(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string name = trimmed.substr(trimmed.find_last_of('/') + 1);
  for (const char* suffix : kPackageSuffixes) {
    if (endsWithIgnoringCase(name, suffix)) return true;
  }
  return false;
}

// path is folder itself or lies below it, by whole components ("/home/bob2"
// is not inside "/home/bob"); every path is inside "/".
bool isWithin(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

bool isBelow(const std::string& path, const std::string& folder) {
  return path != folder && isWithin(path, folder);
}

bool insideHome(const std::string& path) {
  std::string home;
  return platform::effectiveUserHome(&home) && isWithin(path, home);
}

// Mount points are real paths; the machine root may be reached through a link.
bool isUnmountable(const std::string& mountPoint) {
  std::string volumes = platform::machinePath(kVolumesFolder);
  std::string realVolumes;
  if (platform::realPathOf(volumes, &realVolumes) == 0 && isBelow(mountPoint, realVolumes)) {
    return true;
  }
  if (isBelow(mountPoint, volumes)) return true;
  for (const char* parent : kUnmountableParents) {
    if (isBelow(mountPoint, parent)) return true;
  }
  return false;
}

bool yesOrUnknown(platform::FactState state) { return state != platform::FactState::kNo; }
bool yes(platform::FactState state) { return state == platform::FactState::kYes; }

bool isFolder(const std::string& path) {
  platform::PathStatus status;
  return platform::pathStatus(path, &status) && status.isDirectory;
}

}  // namespace

NAXOpenPanelDelegate* NAXOpenPanelDelegate::sharedDelegate() {
  static NAXOpenPanelDelegate* const shared = new NAXOpenPanelDelegate();
  return shared;
}

bool NAXOpenPanelDelegate::restrictFileOrPackage(const std::string& path) const {
  return !path.empty() && isFolder(path) && !isPackage(path);
}

bool NAXOpenPanelDelegate::panelShouldShowFilename(const void*, const std::string& filename) const {
  return restrictFileOrPackage(filename);
}

bool NAXOpenPanelDelegate::panelIsValidFilename(const void*, const std::string& filename) const {
  return restrictFileOrPackage(filename);
}

bool NAXOpenPanelDelegate::isInstallableFile(const std::string& path,
                                             std::string* errorNumStr) const {
  if (!restrictFileOrPackage(path)) {
    *errorNumStr = kInvalidFolder;
    return false;
  }

  platform::MountEntry mount;
  if (!utilFindVolumeMount(path, &mount) || mount.source.empty() || mount.source[0] != '/') {
    *errorNumStr = kNotLocalVolume;
    return true;
  }

  // A fact that cannot be read (no sysfs entry, a source such as /dev/root
  // without a device node) makes the volume as unsuitable as a bad answer.
  const platform::MachineProbes* probes = platform::machineProbes();
  const platform::FactState deviceReadOnly = probes->deviceReadOnly(mount.source);
  const platform::FactState mountReadOnly = probes->mountReadOnly(path);
  const bool unsuitable =
      yesOrUnknown(probes->deviceRemovable(mount.source)) || yesOrUnknown(mountReadOnly) ||
      deviceReadOnly == platform::FactState::kUnknown || isUnmountable(mount.target);
  if (unsuitable && !insideHome(path)) {
    *errorNumStr = kVolumeNotSuitable;
    return true;
  }

  // The folder's own facts.
  const platform::FactState immutable = probes->folderImmutable(path);
  if (!isFolder(path) || immutable == platform::FactState::kUnknown) {
    *errorNumStr = kInvalidFolder;
    return false;
  }
  if (yes(immutable) || yes(deviceReadOnly) || yes(mountReadOnly)) {
    *errorNumStr = kLocked;
    return true;
  }

  // No case-sensitivity check ("5"): see the header.
  bool isRoot = false;
  if (utilIsVolumeRootPath(path.c_str(), &isRoot) && isRoot) *errorNumStr = kVolumeRoot;
  return true;
}

bool utilBrowseForFolder(const std::string& initialDir, std::string* chosen,
                         std::string* errorNumStr) {
  std::string picked;
  if (!platform::runFolderDialog(initialDir, &picked)) {
    *chosen = initialDir;
    return true;
  }
  *chosen = picked;
  if (!NAXOpenPanelDelegate::sharedDelegate()->isInstallableFile(picked, errorNumStr)) {
    *errorNumStr = kInvalidFolder;
  }
  return true;
}
