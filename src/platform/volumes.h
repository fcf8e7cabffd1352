// Volumes on Linux: the mount table (libmount over /proc/self/mountinfo), the
// mount holding a path, free space (statvfs), user quotas (quotactl),
// file-system labels (/dev/disk/by-label, else libblkid) and the folder facts
// of a mount source or a folder (sysfs, statvfs, the inode flags).
//
// The functions below the "machine's own probes" line are the defaults of the
// probe table (platform/machine_probes.h); the library asks them through
// machineProbes() so that tests can replace them. lookUpMount reads the mount
// table through the probe table too.
//
// Thread: any thread; nothing here keeps state or logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine_probes.h"

namespace platform {

// One line of the mount table, escapes ("\040" for a blank) decoded.
struct MountEntry {
  std::string target;  // the mount point, a real path, no trailing "/" but "/"
  std::string source;  // the mount source ("/dev/vda1", "tmpfs", "server:/x")
  std::string fsType;  // "ext4", "tmpfs", ...
};

// The entries of a mountinfo (or fstab-like) text in the order of its lines.
// False when libmount cannot parse it; *out is then untouched.
bool parseMountTable(const std::string& text, std::vector<MountEntry>* out);

// The mount that holds realPath: the entry with the longest target that is
// realPath itself or a prefix of it ending at a "/" boundary; among entries
// with the same target the last one (the top of a stack of mounts). False
// when no entry covers the path.
// REQUIRES: realPath is absolute and canonical (no "." / ".." / links).
bool mountHoldingPath(const std::vector<MountEntry>& table, const std::string& realPath,
                      MountEntry* out);

// mountHoldingPath over the mount table read now through the probe table.
// False when the table cannot be read or parsed or no entry covers the path.
bool lookUpMount(const std::string& realPath, MountEntry* out);

// *out = realpath(path); 0, or errno (ENOENT for a missing component,
// ENOTDIR for a path through a file, ENAMETOOLONG, EACCES, ...).
int realPathOf(const std::string& path, std::string* out);

// ---- the machine's own probes (defaults of the probe table) ----

// readWholeFile of /proc/self/mountinfo.
bool readMountTableText(std::string* text);
// statvfs(path): f_bavail x f_frsize in 64 bits; 0 or errno.
int statvfsFreeBytes(const std::string& path, std::uint64_t* bytes);
// quotactl Q_GETINFO for USRQUOTA on the device; 0 or errno.
int quotactlUserInfo(const std::string& device);
// quotactl Q_GETQUOTA for USRQUOTA and uid on the device, block limits
// multiplied by the 1 KiB quota block; 0 or errno.
int quotactlUserQuota(const std::string& device, UserId uid, QuotaUsage* out);
// The label of the block device source. Where /dev/disk/by-label can be read
// it alone answers (so an unprivileged user and root get the same name);
// elsewhere libblkid reads the superblock when the device can be opened.
bool blockDeviceLabel(const std::string& source, std::string* label);

// /sys/dev/block/M:m/removable of the source's device (M:m from st_rdev), the
// parent disk's for a partition. kUnknown for a source that is no block
// device node or without that sysfs entry.
FactState blockDeviceRemovable(const std::string& source);
// /sys/dev/block/M:m/ro of the source's device (the parent disk's when the
// partition has none); kUnknown as above.
FactState blockDeviceReadOnly(const std::string& source);
// statvfs(path) ST_RDONLY; kUnknown when statvfs fails.
FactState mountIsReadOnly(const std::string& path);
// The immutable inode flag (FS_IOC_GETFLAGS & FS_IMMUTABLE_FL). A file system
// without inode flags (ENOTTY, EOPNOTSUPP, EINVAL) has nothing locked, and so
// does an open refused with EACCES (a locked folder can still be opened for
// reading); kUnknown for any other failure.
FactState folderIsImmutable(const std::string& path);

}  // namespace platform
