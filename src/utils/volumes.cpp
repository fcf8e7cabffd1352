/*
 * Turns a path into the mount that holds it and answers from that mount entry: its target, its
 * name, and the bytes the user may still write. The climb to an existing ancestor happens in
 * utilFindVolumeMount; findMountLogged wraps it with the ERROR line for the callers that want one,
 * while util_GetQuotaSize calls it directly and logs its own lines. The quota rules live in
 * quotaStatusOfMount, which takes a mount already found, so utilGetDiskSpace resolves its path
 * once for both the quota and the free space.
 */
#include "utils/volumes.h"

#include <cerrno>
#include <cstring>

#include "frame/logger.h"
#include "platform/machine_probes.h"
#include "platform/special_folders.h"
#include "utils/log_component.h"
#include "utils/paths.h"

namespace {

constexpr const char kVolumesComponent[] = "NAXNative";
constexpr const char kApplicationsPath[] = "/Applications";

Logger* logger() { return Logger::getInstance(); }

// The errors Linux gives for "this file system has no usable quota": quotas
// off (ESRCH), no quota support in the kernel (ENOSYS) or the file system
// (EOPNOTSUPP, which is ENOTSUP), a source that is no block device (ENOTBLK,
// ENODEV) or no device node at all (ENOENT, as for /dev/root).
bool meansNoQuota(int error) {
  // An error outside this list, such as EACCES, counts as an unreadable quota, and
  // utilGetDiskSpace then fails instead of falling back to the free space.
  switch (error) {
    case ESRCH:
    case ENOSYS:
    case EOPNOTSUPP:
    case ENOTBLK:
    case ENODEV:
    case ENOENT:
      return true;
    default:
      return false;
  }
}

void logQuotaErrno(int error) {
  logger()->fatal(kVolumesComponent, "Error util_GetQuotaSize got global errorno (%d). error msg -- %s",
                  error, std::strerror(error));
}

// util_GetQuotaSize on an already found mount.
int quotaStatusOfMount(const platform::MountEntry& mount, std::uint64_t* remaining) {
  const platform::MachineProbes* probes = platform::machineProbes();
  platform::UserId uid = probes->effectiveUserId();
  // Tested here although util_GetQuotaSize has tested it already, because utilGetDiskSpace comes
  // straight to this function.
  if (uid == 0) return kUtilQuotaNone;
  *remaining = 0;
  // Quotas live on block devices; tmpfs, network and pseudo file systems
  // name their source otherwise.
  if (mount.source.empty() || mount.source[0] != '/') return kUtilQuotaNone;
  int error = probes->userQuotaInfo(mount.source);
  if (error != 0 && !meansNoQuota(error)) {
    logger()->fatal(kVolumesComponent,
                    "Error util_GetQuotaSize got (%d) while querying isQutoaEnabled.", -1);
    logQuotaErrno(error);
    return kUtilQuotaUnreadable;
  }
  int enabled = error == 0 ? 1 : 0;
  logger()->trace(kVolumesComponent, "isQutoaEnabled %d userID %d ", enabled,
                  static_cast<int>(uid));
  // Past this point the quota is switched on, so the user's own figures are worth asking for.
  if (enabled == 0) return kUtilQuotaNone;
  platform::QuotaUsage usage;
  error = probes->userQuota(mount.source, uid, &usage);
  if (error != 0) {
    // Quotas switched off since the first question.
    if (meansNoQuota(error)) return kUtilQuotaNone;
    logger()->fatal(kVolumesComponent,
                    "Error util_GetQuotaSize got error (%d) while querying quota information.", -1);
    logQuotaErrno(error);
    return kUtilQuotaUnreadable;
  }
  // A limit of 0 means "not set". With a soft limit of 100 and a hard one of 120, usage 90 leaves
  // 10.
  std::uint64_t limit = usage.softLimitBytes != 0 ? usage.softLimitBytes : usage.hardLimitBytes;
  if (limit == 0) {
    logger()->info(kVolumesComponent,
                   "Note there is Quota on system and not configured or zero quotaLimit specified "
                   "for this user. Treating as quota not enabled.");
    return kUtilQuotaNone;
  }
  // The comparison keeps the unsigned subtraction from wrapping: usage 110 under a limit of 100
  // leaves the 0 set above, not a huge number.
  if (usage.currentBytes < limit) *remaining = limit - usage.currentBytes;
  return kUtilQuotaApplies;
}

// utilFindVolumeMount with util_getVolumePath's ERROR line on failure.
bool findMountLogged(const std::string& path, platform::MountEntry* mount) {
  if (utilFindVolumeMount(path, mount)) return true;
  logger()->error(kVolumesComponent, "Error in getting ... util_getVolumePath");
  return false;
}

// "/mnt/data" has its last slash at 4 and gives "data". A text with no slash, or one ending in a
// slash, comes back whole, so the name is not cut down to nothing.
std::string lastComponent(const std::string& mountPoint) {
  std::string::size_type slash = mountPoint.find_last_of('/');
  if (mountPoint == "/" || slash == std::string::npos || slash + 1 == mountPoint.size()) {
    return mountPoint;
  }
  return mountPoint.substr(slash + 1);
}

}  // namespace

bool utilFindVolumeMount(const std::string& path, platform::MountEntry* mount) {
  std::string current = path;
  for (;;) {
    // Tested in each round, so it also covers what the step to the parent delivered.
    if (current.empty() || current[0] != '/') return false;
    std::string real;
    int error = platform::realPathOf(current, &real);
    // The resolved path is looked up, so a symbolic link into another volume counts as a path on
    // that other volume.
    if (error == 0) return platform::lookUpMount(real, mount);
    // Climbing can cure a missing or overlong tail: for "/mnt/x/a/b" with only "/mnt/x" present,
    // two steps up succeed.
    if (error != ENOENT && error != ENAMETOOLONG) return false;
    std::string parent;
    utilGetZudPathFromKestoPath(current, &parent);
    // A parent equal to the path means there is nothing left to climb; without this test the loop
    // would never end.
    if (parent == current) return false;
    current = parent;
  }
}

bool util_getVolumePath(const std::string& path, std::string* mountPoint) {
  platform::MountEntry mount;
  if (!findMountLogged(path, &mount)) return false;
  *mountPoint = mount.target;
  return true;
}

bool utilGetVolumePathOfPath(const std::string& path, std::string* mountPoint) {
  return util_getVolumePath(path, mountPoint);
}

bool utilGetSystemVolumePath(std::string* mountPoint) {
  return util_getVolumePath(platform::machinePath(kApplicationsPath), mountPoint);
}

bool utilIsVolumeRootPath(const char* path, bool* isRoot) {
  // Null becomes the empty text, which the lookup refuses. The text itself is compared unresolved,
  // so a symbolic link to a mount point is not a root.
  std::string text = path != nullptr ? path : "";
  std::string mountPoint;
  if (!util_getVolumePath(text, &mountPoint)) return false;
  *isRoot = text == mountPoint;
  return true;
}

bool utilGetVolumeNameOfPath(const std::string& path, std::string* name) {
  if (path.empty()) {
    logger()->debug(kNativeUtilsComponent, "utilGetVolumeNameOfPath empty path");
    return false;
  }
  platform::MountEntry mount;
  if (!findMountLogged(path, &mount)) {
    logger()->debug(kNativeUtilsComponent, "utilGetVolumeNameOfPath failed to get volume path.");
    return false;
  }
  std::string label;
  // An empty label is treated like a missing one, so the name falls back to the mount point.
  if (platform::machineProbes()->volumeLabel(mount.source, &label) && !label.empty()) {
    *name = label;
  } else {
    *name = lastComponent(mount.target);
  }
  return true;
}

int util_GetQuotaSize(const std::string& volume, std::uint64_t* remaining) {
  // Comes before the lookup, so root gets this answer even for a volume that cannot be found.
  if (platform::machineProbes()->effectiveUserId() == 0) return kUtilQuotaNone;
  platform::MountEntry mount;
  if (!utilFindVolumeMount(volume, &mount)) {
    *remaining = 0;
    logger()->fatal(kVolumesComponent,
                    "Error util_GetQuotaSize got (%d) while querying isQutoaEnabled.", -1);
    // The lookup answers only true or false, so ENOENT is logged for whichever reason it failed.
    logQuotaErrno(ENOENT);
    return kUtilQuotaUnreadable;
  }
  return quotaStatusOfMount(mount, remaining);
}

bool utilGetDiskSpace(const std::string& path, std::string* bytes) {
  platform::MountEntry mount;
  if (!findMountLogged(path, &mount)) {
    logger()->fatal(kVolumesComponent, "Error util_getVolumePath failed to get the volume path.");
    return false;
  }
  logger()->trace(kVolumesComponent, "utilGetDiskSpace ->util_getVolumePath %s",
                  mount.target.c_str());
  // Needs its own start value, since quotaStatusOfMount leaves it alone for root.
  std::uint64_t remaining = 0;
  int status = quotaStatusOfMount(mount, &remaining);
  logger()->trace(kVolumesComponent, "kUtilQuotaStatus ... %d", status);
  if (status == kUtilQuotaUnreadable) {
    logger()->fatal(kVolumesComponent, "Error util_GetQuotaSize got error.");
    return false;
  }
  if (status == kUtilQuotaApplies) {
    logger()->info(kVolumesComponent, "availableQuotaSize ... %llu",
                   static_cast<unsigned long long>(remaining));
    *bytes = std::to_string(remaining);
    return true;
  }
  std::uint64_t freeBytes = 0;
  // A failed probe is not an error here: the answer is then "0" with true.
  if (platform::machineProbes()->freeBytes(mount.target, &freeBytes) != 0) freeBytes = 0;
  logger()->info(kVolumesComponent, "freeDiskSpace ... %llu",
                 static_cast<unsigned long long>(freeBytes));
  *bytes = std::to_string(freeBytes);
  return true;
}
