/*
 * Gathers facts about mounts and block devices from the kernel, libmount and libblkid. For a path,
 * lookUpMount obtains the table text through the probe table, parseMountTable turns it into
 * entries and mountHoldingPath picks one. For a mount source, the device number from stat leads to
 * a sysfs folder, where small flag files are read; labels come from the by-label links or the
 * superblock. Failures surface as false, an errno value or kUnknown. The unique_ptr deleters
 * release the library handles on every return path, so early returns need no cleanup.
 */
#include "platform/volumes.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/quota.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/file_contents.h"

namespace platform {
namespace {

// Under /proc/self the table is that of the process's own mount namespace, which can differ from
// that of other processes.
constexpr const char kMountTablePath[] = "/proc/self/mountinfo";
constexpr const char kByLabelFolder[] = "/dev/disk/by-label";
constexpr const char kSysBlockFolder[] = "/sys/dev/block/";
// Quota block limits count blocks of this many bytes (QIF_DQBLKSIZE).
constexpr std::uint64_t kQuotaBlockBytes = 1024;

// Drops the reference that mnt_new_table handed out; the table and its entries go with the last
// one.
struct TableDeleter {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IterDeleter {
  void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};
struct FileDeleter {
  void operator()(FILE* file) const { std::fclose(file); }
};
struct ProbeDeleter {
  void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};
struct DirDeleter {
  void operator()(DIR* dir) const { closedir(dir); }
};

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Whether target covers realPath by whole components.
bool covers(const std::string& target, const std::string& realPath) {
  if (target.empty() || target[0] != '/') return false;
  if (target == "/") return true;
  // compare clamps to the length of realPath, so a target longer than the path is unequal here and
  // the index below stays in range.
  if (realPath.compare(0, target.size(), target) != 0) return false;
  // "/home" covers "/home" and "/home/a" but not "/homework", where the character after the prefix
  // is "w".
  return realPath.size() == target.size() || realPath[target.size()] == '/';
}

// The block device node's device number; false for anything else.
bool blockDeviceNumber(const std::string& source, dev_t* out) {
  struct stat st {};
  // The slash test turns away sources such as "tmpfs" or "server:/x", which stat would look up
  // relative to the working directory. stat follows links, so a link to a device node works too.
  if (source.empty() || source[0] != '/' || stat(source.c_str(), &st) != 0) return false;
  if (!S_ISBLK(st.st_mode)) return false;
  *out = st.st_rdev;
  return true;
}

// "/sys/dev/block/M:m" of the device.
std::string sysfsFolderOf(dev_t device) {
  return std::string(kSysBlockFolder) + std::to_string(major(device)) + ":" +
         std::to_string(minor(device));
}

// A sysfs attribute holding "0" or "1".
FactState readFlagFile(const std::string& path) {
  std::string text;
  // An attribute that is missing or unreadable is unknown, not "no"; blockDeviceReadOnly relies on
  // this to move on to the parent disk.
  if (!readWholeFile(path, &text, nullptr)) return FactState::kUnknown;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text == "0") return FactState::kNo;
  if (text == "1") return FactState::kYes;
  return FactState::kUnknown;
}

// The sysfs folder of the whole disk that holds the device: the device's own
// for a disk, its parent folder for a partition.
bool diskFolderOf(dev_t device, std::string* out) {
  std::string folder = sysfsFolderOf(device);
  std::string real;
  // The M:m entry is a symbolic link. Only its resolved path, such as ".../block/vda/vda1", has
  // the disk's folder as parent; the parent of the link itself is just /sys/dev/block.
  if (realPathOf(folder, &real) != 0) return false;
  struct stat st {};
  // The kernel gives a "partition" attribute to partitions only, so its presence decides whether
  // to go up one level.
  if (stat((real + "/partition").c_str(), &st) == 0) {
    std::string::size_type slash = real.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    real.erase(slash);
  }
  *out = real;
  return true;
}

// Decodes udev's "\xNN" escapes in a /dev/disk/by-label name.
std::string decodeUdevName(const std::string& name) {
  std::string out;
  for (std::string::size_type i = 0; i < name.size(); ++i) {
    // All four characters of an escape must be there. In "My\x20Disk" the backslash is at 2, the
    // digits "20" give a blank, and i moves to 5 so that the loop goes on at "D".
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      char* end = nullptr;
      std::string hex = name.substr(i + 2, 2);
      long value = std::strtol(hex.c_str(), &end, 16);
      // strtol stops at the first character that is no hex digit. For "\x2g" end is one short, and
      // the text is kept as it stands.
      if (end == hex.c_str() + 2) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

// The by-label answer: true with *found set when the folder could be read;
// *found is false when no link there resolves to the device.
bool labelFromByLabel(const std::string& realSource, bool* found, std::string* label) {
  std::unique_ptr<DIR, DirDeleter> dir(opendir(kByLabelFolder));
  if (!dir) return false;
  *found = false;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string target;
    // A link that cannot be resolved, for instance because its device has just gone, is skipped
    // and does not end the search.
    if (realPathOf(std::string(kByLabelFolder) + "/" + name, &target) != 0) continue;
    if (target == realSource) {
      *label = decodeUdevName(name);
      *found = true;
      return true;
    }
  }
  // The folder was opened but no link matched: this still counts as an answer, so blockDeviceLabel
  // does not turn to libblkid.
  return true;
}

// Opens the device itself, so the process needs read permission on it; without that there is no
// probe and no label.
bool labelFromBlkid(const std::string& source, std::string* label) {
  std::unique_ptr<blkid_struct_probe, ProbeDeleter> probe(
      blkid_new_probe_from_filename(source.c_str()));
  if (!probe) return false;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL);
  // Non-zero covers errors, nothing recognised and several conflicting signatures; none of these
  // yields a label.
  if (blkid_do_safeprobe(probe.get()) != 0) return false;
  // The value belongs to the probe and is copied into *label before the probe is freed.
  const char* value = nullptr;
  if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, nullptr) != 0 || value == nullptr ||
      value[0] == '\0') {
    return false;
  }
  *label = value;
  return true;
}

std::uint64_t blocksToBytes(std::uint64_t blocks) {
  // Saturates instead of wrapping: 2^54 blocks would be 2^64 bytes, which wraps to 0 and would
  // turn a huge limit into none.
  if (blocks > std::numeric_limits<std::uint64_t>::max() / kQuotaBlockBytes) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * kQuotaBlockBytes;
}

}  // namespace

bool parseMountTable(const std::string& text, std::vector<MountEntry>* out) {
  std::unique_ptr<libmnt_table, TableDeleter> table(mnt_new_table());
  if (!table) return false;
  // Filled aside and swapped in at the very end, so that a failure on the way leaves *out as it
  // was.
  std::vector<MountEntry> entries;
  if (!text.empty()) {
    // fmemopen does not take an empty buffer; an empty table has no lines.
    std::unique_ptr<FILE, FileDeleter> stream(
        fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
    if (!stream) return false;
    // The path only names the source in libmount's messages; the lines are read from the stream
    // over text.
    if (mnt_table_parse_stream(table.get(), stream.get(), kMountTablePath) != 0) return false;
  }
  std::unique_ptr<libmnt_iter, IterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) return false;
  libmnt_fs* fs = nullptr;
  // Forward iteration keeps the line order, by which mountHoldingPath tells the top of a stack of
  // mounts.
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    MountEntry entry;
    entry.target = orEmpty(mnt_fs_get_target(fs));
    entry.source = orEmpty(mnt_fs_get_source(fs));
    entry.fsType = orEmpty(mnt_fs_get_fstype(fs));
    entries.push_back(std::move(entry));
  }
  out->swap(entries);
  return true;
}

bool mountHoldingPath(const std::vector<MountEntry>& table, const std::string& realPath,
                      MountEntry* out) {
  const MountEntry* best = nullptr;
  for (const MountEntry& entry : table) {
    if (!covers(entry.target, realPath)) continue;
    // With ">=" a later entry wins a tie. For "/home/a" and the targets "/", "/home", "/home", the
    // third entry is chosen.
    if (best == nullptr || entry.target.size() >= best->target.size()) best = &entry;
  }
  if (best == nullptr) return false;
  *out = *best;
  return true;
}

bool lookUpMount(const std::string& realPath, MountEntry* out) {
  std::string text;
  if (!machineProbes()->mountTableText(&text)) return false;
  std::vector<MountEntry> table;
  if (!parseMountTable(text, &table)) return false;
  return mountHoldingPath(table, realPath, out);
}

int realPathOf(const std::string& path, std::string* out) {
  char* resolved = realpath(path.c_str(), nullptr);
  // Callers take 0 for success, so a failure must never return it, even if errno were unset.
  if (resolved == nullptr) return errno != 0 ? errno : ENOENT;
  *out = resolved;
  std::free(resolved);
  return 0;
}

bool readMountTableText(std::string* text) { return readWholeFile(kMountTablePath, text, nullptr); }

int statvfsFreeBytes(const std::string& path, std::uint64_t* bytes) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return errno;
  *bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return 0;
}

int quotactlUserInfo(const std::string& device) {
  dqinfo info{};
  // The filled structure is dropped; callers learn only whether the query succeeded or why it
  // failed.
  if (quotactl(QCMD(Q_GETINFO, USRQUOTA), device.c_str(), 0, reinterpret_cast<caddr_t>(&info)) !=
      0) {
    return errno;
  }
  return 0;
}

int quotactlUserQuota(const std::string& device, UserId uid, QuotaUsage* out) {
  dqblk quota{};
  if (quotactl(QCMD(Q_GETQUOTA, USRQUOTA), device.c_str(), static_cast<int>(uid),
               reinterpret_cast<caddr_t>(&quota)) != 0) {
    return errno;
  }
  out->hardLimitBytes = blocksToBytes(quota.dqb_bhardlimit);
  out->softLimitBytes = blocksToBytes(quota.dqb_bsoftlimit);
  // The kernel counts the used space in bytes already, unlike the two limits, so it is not
  // multiplied.
  out->currentBytes = quota.dqb_curspace;
  return 0;
}

bool blockDeviceLabel(const std::string& source, std::string* label) {
  dev_t device = 0;
  if (!blockDeviceNumber(source, &device)) return false;
  std::string realSource;
  if (realPathOf(source, &realSource) != 0) return false;
  bool found = false;
  std::string name;
  if (labelFromByLabel(realSource, &found, &name)) {
    if (!found || name.empty()) return false;
    *label = name;
    return true;
  }
  return labelFromBlkid(source, label);
}

FactState blockDeviceRemovable(const std::string& source) {
  dev_t device = 0;
  std::string disk;
  if (!blockDeviceNumber(source, &device) || !diskFolderOf(device, &disk)) {
    return FactState::kUnknown;
  }
  // The kernel keeps this attribute on whole disks, hence the way through diskFolderOf.
  return readFlagFile(disk + "/removable");
}

FactState blockDeviceReadOnly(const std::string& source) {
  dev_t device = 0;
  if (!blockDeviceNumber(source, &device)) return FactState::kUnknown;
  FactState own = readFlagFile(sysfsFolderOf(device) + "/ro");
  // A flag of the device's own wins over the disk's, so a partition reporting 0 gives kNo without
  // a look at its parent.
  if (own != FactState::kUnknown) return own;
  std::string disk;
  if (!diskFolderOf(device, &disk)) return FactState::kUnknown;
  return readFlagFile(disk + "/ro");
}

FactState mountIsReadOnly(const std::string& path) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return FactState::kUnknown;
  return (info.f_flag & ST_RDONLY) != 0 ? FactState::kYes : FactState::kNo;
}

FactState folderIsImmutable(const std::string& path) {
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open from waiting should the path be a FIFO, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EACCES ? FactState::kNo : FactState::kUnknown;
  int flags = 0;
  // errno is saved at once because the close that follows may overwrite it.
  int error = ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ? errno : 0;
  ::close(fd);
  if (error == ENOTTY || error == EOPNOTSUPP || error == EINVAL) return FactState::kNo;
  if (error != 0) return FactState::kUnknown;
  return (flags & FS_IMMUTABLE_FL) != 0 ? FactState::kYes : FactState::kNo;
}

}  // namespace platform
