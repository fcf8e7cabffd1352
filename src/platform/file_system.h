// Files and folders at the level of single POSIX calls: status, folder
// creation, owner and mode changes, byte copies, renames, unique file names and
// group lookups. The installer-database layer builds its file-system functions
// on these; nothing here logs or keeps state.
//
// Thread: any thread. Nothing here changes process-wide state (the umask in
// particular is never touched).
#pragma once

#include <string>

#include "platform/users.h"

namespace platform {

// What stat reports about a path, symbolic links followed (or, from
// entryStatus, about the name itself).
struct PathStatus {
  bool isRegularFile = false;
  bool isDirectory = false;
  bool isSymbolicLink = false;  // only ever set by entryStatus
  unsigned mode = 0;  // permission bits with set-id and sticky bits (07777)
  UserId owner = 0;
  GroupId group = 0;
  unsigned long long size = 0;  // in bytes
  // Which file it is: the pair is unique among the files that exist.
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

// True with *out filled when stat of path succeeds; false when it does not
// (missing, a parent that cannot be searched, ...), *out untouched.
bool pathStatus(const std::string& path, PathStatus* out);

enum class EntryLookup {
  kFound,    // *out describes what is at the name
  kMissing,  // nothing is there (ENOENT)
  kFailed,   // the name cannot be looked at (a parent that cannot be searched, ...)
};

// What lstat reports about the name itself: a final symbolic link is reported
// as one (isSymbolicLink) and never followed, and nothing is opened, so
// whatever is there (a FIFO, a device) can neither make the call wait nor be
// acted on. *out is untouched unless kFound.
EntryLookup entryStatus(const std::string& path, PathStatus* out);

enum class CreateFileResult {
  kCreated,        // a new, empty regular file
  kAlreadyExists,  // something (of any kind, a link among them) is at the name
  kFailed,         // any other failure
};

// Creates path as a new, empty regular file with mode less the process's
// umask (as open(2) applies it; the umask is never read or changed here),
// exclusively: whatever is already at the name, a link, a FIFO or a file, is
// never opened or followed.
CreateFileResult createFileExclusively(const std::string& path, unsigned mode);

enum class CreateFolderResult {
  kCreated,        // made now, with exactly the mode asked for
  kAlreadyExists,  // something (of any kind) is already at the path
  kNameTooLong,    // ENAMETOOLONG
  kAccessDenied,   // EACCES
  kFailed,         // any other failure (a missing parent among them)
};

// Creates one folder (its parent must exist) and sets `mode` on it with chmod,
// so the result does not depend on the process's umask and the umask is left
// alone. A folder that is made but cannot be given its mode is kFailed.
CreateFolderResult createFolder(const std::string& path, unsigned mode);

// Copies the bytes of source into destination, which is created (with the
// source's permission bits, less the umask) or truncated. Retries on EINTR and
// finishes short writes. False on any failure; a partial destination may then
// remain.
// REQUIRES: no SQLite connection of this process may have source or
// destination open: closing the copy's descriptors would release every lock
// the process holds on that file.
bool copyFileBytes(const std::string& source, const std::string& destination);

// One file or folder held for changing its owner and mode, never through a
// final symbolic link: the changes go to the object that was found, so a path
// swapped for a link afterwards cannot redirect them. The handle is an O_PATH
// descriptor, which neither reads, waits on (a FIFO) nor acts on (a device)
// what it names, and whose close releases none of the POSIX locks that the
// process holds on the file; so it may be taken on a database that SQLite
// connections of the process hold open and locked. Non-copyable; the
// descriptor is closed by the destructor.
class OwnedPathHandle {
 public:
  // Takes path without following a final symbolic link. isOpen() is false for
  // a symbolic link, a missing path or one that cannot be reached.
  explicit OwnedPathHandle(const std::string& path);
  ~OwnedPathHandle();
  OwnedPathHandle(const OwnedPathHandle&) = delete;
  OwnedPathHandle& operator=(const OwnedPathHandle&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // REQUIRES: isOpen(). False when fstat fails.
  bool status(PathStatus* out) const;
  // REQUIRES: isOpen(). False when the change fails. The mode goes through
  // /proc/self/fd (the kernel has no fchmod of an O_PATH descriptor before
  // fchmodat2), so without /proc mounted it is not changed.
  bool changeOwner(UserId owner, GroupId group) const;
  bool changeMode(unsigned mode) const;

 private:
  int fd_ = -1;
};

// Atomically replaces `to` with `from` (rename(2)); both in one file system.
bool renamePath(const std::string& from, const std::string& to);

// Removes a file (not a folder); true when it is gone afterwards, also when it
// was not there.
bool removeFile(const std::string& path);

// Creates a new, empty file named prefix + six unique characters in folder,
// mode 0600, and closes it; *path gets its full path. False when it cannot be
// made.
bool createUniqueFile(const std::string& folder, const std::string& prefix, std::string* path);

// The id of the group of that name in the group database; false when there is
// none.
bool groupIdByName(const std::string& name, GroupId* out);

}  // namespace platform
