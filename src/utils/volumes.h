// Volumes: the mount point of the volume holding a path (also of a path that
// does not exist yet), whether a path is its volume's root, the volume's name,
// the system volume (the one that holds ROOT/Applications), and the bytes the
// effective user may still write there: the remaining user quota where one
// applies, else the volume's free space.
//
// Mount points are real paths (symbolic links resolved, the machine root not
// stripped), without a trailing "/" but "/" itself. Every fact is read afresh
// through the probe table (platform/machine_probes.h).
//
// Logs: util_getVolumePath, util_GetQuotaSize and utilGetDiskSpace under
// "NAXNative", utilGetVolumeNameOfPath under "Native-Utils".
// Thread: any thread; no state, no locks. Outputs are written only on success.
#pragma once

#include <cstdint>
#include <string>

#include "platform/volumes.h"

// The status util_GetQuotaSize answers.
enum kUtilQuotaStatus : int {
  kUtilQuotaUnreadable = -1,  // the quota state cannot be read
  kUtilQuotaNone = 0,         // root, no quota support, quotas off, or no limit for the user
  kUtilQuotaApplies = 1,      // a limit applies; the remaining bytes are given
};

// The mount holding path, or its nearest existing ancestor: path (or the
// ancestor) is resolved with realpath, walking up one component at a time
// only while that fails with ENOENT or ENAMETOOLONG; then the mount table's
// longest whole-component prefix, the last line winning among equals.
// False for an empty or relative path, any other realpath failure (a path
// through a file, a folder that cannot be searched), or no covering mount.
// Logs nothing.
bool utilFindVolumeMount(const std::string& path, platform::MountEntry* mount);

// *mountPoint = utilFindVolumeMount's mount point. Failure: ERROR "Error in
// getting ... util_getVolumePath"; false.
bool util_getVolumePath(const std::string& path, std::string* mountPoint);
bool utilGetVolumePathOfPath(const std::string& path, std::string* mountPoint);

// util_getVolumePath of ROOT/Applications, which need not exist (and is not
// made here).
bool utilGetSystemVolumePath(std::string* mountPoint);

// *isRoot = path is, byte for byte, its volume's mount point ("/mnt/x/" is
// not "/mnt/x"). False (*isRoot untouched) when util_getVolumePath fails or
// path is null.
bool utilIsVolumeRootPath(const char* path, bool* isRoot);

// *name = the file-system label of the volume's block device, else the mount
// point's last component ("/" for "/"). Empty path: DEBUG
// "utilGetVolumeNameOfPath empty path"; no volume: DEBUG
// "utilGetVolumeNameOfPath failed to get volume path."; false.
bool utilGetVolumeNameOfPath(const std::string& path, std::string* name);

// The quota status of the effective user on the volume whose mount point is
// given. Root: 0, *remaining untouched. Otherwise *remaining is set to 0 first;
// with status 1 it holds the bytes left under the soft limit (the hard one
// when there is no soft one), 0 when usage reached it. A mount source that is
// no absolute device path, and the errors that mean "no quota" (ESRCH,
// ENOSYS, EOPNOTSUPP, ENOTBLK, ENODEV, ENOENT) give 0; any other failure the
// FATAL lines and -1.
int util_GetQuotaSize(const std::string& volume, std::uint64_t* remaining);

// *bytes = the bytes the effective user may still write on the volume of
// path (which need not exist): the remaining quota when one applies (even
// above the volume's free space), else the free space (0 when unreadable), as
// unsigned decimal text. False with FATAL lines when the volume cannot be
// found or the quota cannot be read.
bool utilGetDiskSpace(const std::string& path, std::string* bytes);
