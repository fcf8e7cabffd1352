#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"

#include "platform/descriptor_io.h"

namespace platform {
namespace {

constexpr size_t kCopyBufferSize = 16384;

void fill(const struct stat& st, PathStatus* out) {
  out->isRegularFile = S_ISREG(st.st_mode);
  out->isDirectory = S_ISDIR(st.st_mode);
  out->isSymbolicLink = S_ISLNK(st.st_mode);
  out->mode = static_cast<unsigned>(st.st_mode & 07777);
  out->owner = static_cast<UserId>(st.st_uid);
  out->group = static_cast<GroupId>(st.st_gid);
  out->size = st.st_size > 0 ? static_cast<unsigned long long>(st.st_size) : 0;
  out->device = static_cast<unsigned long long>(st.st_dev);
  out->inode = static_cast<unsigned long long>(st.st_ino);
}

}  // namespace

bool pathStatus(const std::string& path, PathStatus* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  fill(st, out);
  return true;
}

EntryLookup entryStatus(const std::string& path, PathStatus* out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? EntryLookup::kMissing : EntryLookup::kFailed;
  }
  fill(st, out);
  return EntryLookup::kFound;
}

CreateFileResult createFileExclusively(const std::string& path, unsigned mode) {
  // O_EXCL fails on anything already at the name, a dangling link included;
  // O_NONBLOCK is only for the open, which then never waits.
  int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK,
                        mode & 0777);
  if (fd < 0) return errno == EEXIST ? CreateFileResult::kAlreadyExists : CreateFileResult::kFailed;
  // A file made just now: no lock of anyone's is on it yet.
  closeFile(fd);
  return CreateFileResult::kCreated;
}

CreateFolderResult createFolder(const std::string& path, unsigned mode) {
  // Made private first and opened up by chmod: the umask is process-wide and
  // another thread may be creating files while this runs.
  if (::mkdir(path.c_str(), 0700) != 0) {
    switch (errno) {
      case EEXIST:
        return CreateFolderResult::kAlreadyExists;
      case ENAMETOOLONG:
        return CreateFolderResult::kNameTooLong;
      case EACCES:
        return CreateFolderResult::kAccessDenied;
      default:
        return CreateFolderResult::kFailed;
    }
  }
  // Under umask 022, mkdir with 0777 would give 0755; chmod gives 0777. If it fails, the new
  // folder stays behind, still private.
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return CreateFolderResult::kFailed;
  return CreateFolderResult::kCreated;
}

bool copyFileBytes(const std::string& source, const std::string& destination) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return false;
  // Opened before the destination, so a source that cannot be opened never costs the destination
  // its content.
  int in = openRetrying(source.c_str(), O_RDONLY);
  if (in < 0) return false;
  // The mode counts only when the file is created; an existing one keeps its own. A 04775 source
  // asks for 0775, which umask 022 turns into 0755.
  int out = openRetrying(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 0777);
  if (out < 0) {
    closeFile(in);
    return false;
  }
  std::vector<char> buffer(kCopyBufferSize);
  bool ok = true;
  for (;;) {
    ssize_t count = ::read(in, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (count == 0) break;
    if (!writeAll(out, buffer.data(), static_cast<size_t>(count))) {
      ok = false;
      break;
    }
  }
  if (::close(out) != 0) ok = false;  // a delayed write error shows up here
  closeFile(in);
  return ok;
}

OwnedPathHandle::OwnedPathHandle(const std::string& path) {
  // With O_NOFOLLOW an O_PATH open of a link takes the link itself.
  fd_ = openRetrying(path.c_str(), O_PATH | O_NOFOLLOW);
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISLNK(st.st_mode))) {
    closeFile(fd_);
    fd_ = -1;
  }
}

OwnedPathHandle::~OwnedPathHandle() {
  if (fd_ >= 0) closeFile(fd_);
}

bool OwnedPathHandle::status(PathStatus* out) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  fill(st, out);
  return true;
}

bool OwnedPathHandle::changeOwner(UserId owner, GroupId group) const {
  return ::fchownat(fd_, "", static_cast<uid_t>(owner), static_cast<gid_t>(group),
                    AT_EMPTY_PATH) == 0;
}

bool OwnedPathHandle::changeMode(unsigned mode) const {
  // The descriptor's own entry names exactly the object it holds, whatever is
  // at the path by now; chmod resolves it without opening anything.
  return ::chmod(descriptorEntryPath(fd_).c_str(), static_cast<mode_t>(mode)) == 0;
}

bool renamePath(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// errno is looked at only after unlink has failed, so a stale value cannot matter.
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool createUniqueFile(const std::string& folder, const std::string& prefix, std::string* path) {
  std::string name = folder;
  if (name.empty() || name.back() != '/') name += '/';
  name += prefix;
  name += "XXXXXX";
  int fd = -1;
  for (;;) {
    // mkostemp writes the chosen characters over the X's in name itself, which is why name is the
    // path handed back.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0) return false;
  closeFile(fd);
  *path = name;
  return true;
}

bool groupIdByName(const std::string& name, GroupId* out) {
  group entry{};
  group* found = nullptr;
  long hint = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to suggest; 4096 is then the starting size.
  std::vector<char> storage(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    int rc = ::getgrnam_r(name.c_str(), &entry, storage.data(), storage.size(), &found);
    // The buffer doubles from 4096 to 8192 and so on; once it has reached 1 MiB, ERANGE counts as
    // failure.
    if (rc == ERANGE && storage.size() < (1u << 20)) {
      storage.resize(storage.size() * 2);
      continue;
    }
    // A group that does not exist can come back as rc 0 with found null, so both are tested.
    if (rc != 0 || found == nullptr) return false;
    *out = static_cast<GroupId>(entry.gr_gid);
    return true;
  }
}

}  // namespace platform
