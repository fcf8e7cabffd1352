#include "platform/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/descriptor_io.h"
#include "platform/files_linux.h"

namespace platform {
namespace {

// O_NOFOLLOW: a link at the path fails the open (ELOOP) instead of leading
// elsewhere; O_DIRECTORY: so does anything but a folder (ENOTDIR).
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

// The permission bits that let the group or others add, remove or rename
// entries.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

std::string octal(unsigned value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 7u)));
    value >>= 3;
  } while (value != 0);
  return "0" + digits;
}

std::string openFailure(int errorNumber) {
  if (errorNumber == ELOOP) return "a symbolic link, not a folder";
  if (errorNumber == ENOTDIR) return "not a folder";
  return std::strerror(errorNumber);
}

// Why the open folder cannot be trusted, or "" when it can.
std::string untrusted(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  const uid_t self = geteuid();
  if (st.st_uid != self) {
    return "owned by user " + std::to_string(st.st_uid) + ", not by the effective user " +
           std::to_string(self);
  }
  if ((st.st_mode & kWritableByOthers) != 0) {
    return "writable by its group or others (mode " + octal(st.st_mode & 07777) + ")";
  }
  return "";
}

}  // namespace

bool OwnFolder::openExisting(const std::string& path, std::string* error) {
  return open(path, false, 0, error);
}

bool OwnFolder::openOrMake(const std::string& path, unsigned mode, std::string* error) {
  return open(path, true, mode, error);
}

bool OwnFolder::open(const std::string& path, bool make, unsigned mode, std::string* error) {
  if (fd_.get() >= 0) {
    describeFailure(error, "open", path, "a folder is open already");
    return false;
  }
  if (path.empty()) {
    describeFailure(error, "open", path, "empty path");
    return false;
  }
  OwnedDescriptor fd(openRetrying(path.c_str(), kFolderOpenFlags));
  bool made = false;
  if (fd.get() < 0 && errno == ENOENT && make) {
    // Private until it has been checked and is ours to open up; a folder
    // that appears meanwhile (EEXIST) is opened and checked like any.
    if (mkdir(path.c_str(), 0700) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      describeFailure(error, "mkdir", path, std::strerror(errno));
      return false;
    }
    fd.reset(openRetrying(path.c_str(), kFolderOpenFlags));
  }
  if (fd.get() < 0) {
    describeFailure(error, "open", path, openFailure(errno));
    return false;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    describeFailure(error, "fstat", path, std::strerror(errno));
    return false;
  }
  const std::string refusal = untrusted(st);
  if (!refusal.empty()) {
    describeFailure(error, "open", path, refusal);
    return false;
  }
  if (made && fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) {
    describeFailure(error, "chmod", path, std::strerror(errno));
    return false;
  }
  fd_.reset(fd.release());
  path_ = path;
  return true;
}

bool OwnFolder::writeFileReplacing(const std::string& name, const void* bytes,
                                   std::size_t length, unsigned mode, FileDurability durability,
                                   std::string* error) const {
  if (fd_.get() < 0) {
    describeFailure(error, "write", name, "no folder open");
    return false;
  }
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    describeFailure(error, "write", path_ + "/" + name, "not one plain file name");
    return false;
  }
  return replaceFileIn(fd_.get(), path_, name, bytes, length, mode, durability, error);
}

}  // namespace platform
