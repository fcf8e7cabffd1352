// The few file calls of the logger: the log folder reached one name at a time
// from the home folder, presence of a name in it, a log file opened for
// appending, whole writes, and a bounded lock on the log file itself.
// Nothing here logs.
//
// Folders and files are set up through a descriptor of their own (fchmod,
// fchown) and reached through descriptors of the folders above them
// (mkdirat, openat), never by a path that a link planted on the way could
// turn elsewhere: a process running as root in another user's home cannot be
// steered onto a folder or file of someone else's choosing.
//
// Thread: any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/users.h"

namespace platform {

// Who a new folder or file is handed to. gid kNoGroupChange keeps the group.
struct FileOwner {
  UserId uid;
  GroupId gid;
};

// What a walk down a folder chain does with a symbolic link on the way.
enum class LinkRule {
  kRefuse,     // any link ends the walk
  kFollowOwn,  // a link owned by the effective user or by root is followed
};

// Opens the folder base (as it is named: the caller chose it) and then each of
// names below the one before, with O_NOFOLLOW | O_DIRECTORY. A missing name is
// made with mkdirat and then exactly `mode` (fchmod, so the umask is neither
// used nor changed) and, owner not null, handed to the owner; an existing
// folder keeps its mode and owner. A name that is a symbolic link is followed
// only as `links` allows. The descriptor of the last folder (close-on-exec),
// or -1 when a folder cannot be opened or made, a name is not a folder, or a
// link is refused (a folder made but not set up is removed again).
int openFolderChain(const std::string& base, const std::vector<std::string>& names, unsigned mode,
                    const FileOwner* owner, LinkRule links);

// Whether name exists in the folder in any form, as lstat sees it: a symbolic
// link counts, even one that points nowhere. False for folder -1.
bool presentIn(int folderFd, const char* name);

// Opens name in the folder folderFd for appending (O_WRONLY | O_APPEND |
// O_CLOEXEC). A missing file is created with exactly `mode` and, owner not
// null, handed to the owner; *created tells which happened. An existing file
// keeps its mode, owner and content. Refuses a symbolic link and anything but
// a regular file (so that a FIFO planted there cannot hang the caller). The
// descriptor, or -1.
int openForAppendIn(int folderFd, const char* name, unsigned mode, const FileOwner* owner,
                    bool* created);

// Texts go to the file with writeAll (platform/descriptor_io.h): on an
// O_APPEND descriptor one call of write(2) carries the whole text when it can,
// so texts of different processes do not mix.

// An exclusive flock on the open file fd, waited for at most timeout (flock
// has no bound of its own, so it is tried again with short pauses). Only a
// process that could open the file can hold it. Descriptors of one open file
// share the lock. False when the time runs out or fd is not open.
bool lockFileWithin(int fd, std::chrono::milliseconds timeout);

// Gives the flock on fd back; false when fd is not open.
bool unlockFile(int fd);

}  // namespace platform
