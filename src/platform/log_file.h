// The few file calls of the logger: presence of a path, folders made with an
// exact mode and owner, a log file opened for appending, whole writes.
// Nothing here logs.
//
// Folders and files are set up through a descriptor of their own (fchmod,
// fchown) and never through a symbolic link, so a process running as root in
// another user's home cannot be steered onto a file elsewhere.
//
// Thread: any thread.
#pragma once

#include <cstddef>
#include <string>

#include "platform/descriptor_io.h"
#include "platform/users.h"

namespace platform {

// Who a new folder or file is handed to. gid kNoGroupChange keeps the group.
struct FileOwner {
  UserId uid;
  GroupId gid;
};

// Whether the path exists in any form, as lstat sees it: a symbolic link
// counts, even one that points nowhere.
bool pathPresent(const std::string& path);

enum class FolderResult { kMade, kExisted, kFailed };

// mkdir(path) and then exactly `mode` (fchmod, so the umask is neither used
// nor changed); owner not null: the new folder is handed to it. kExisted when
// something of that name is already there (EEXIST), whatever it is; kFailed
// when it cannot be made or set up (a folder made but not set up is removed
// again).
FolderResult makeFolder(const std::string& path, unsigned mode, const FileOwner* owner);

// Opens path for appending (O_WRONLY | O_APPEND | O_CLOEXEC). A missing file
// is created with exactly `mode` and, owner not null, handed to the owner;
// *created tells which happened. An existing file keeps its mode, owner and
// content. Refuses a symbolic link and anything but a regular file (so that a
// FIFO planted there cannot hang the caller). The descriptor, or -1.
int openForAppend(const std::string& path, unsigned mode, const FileOwner* owner, bool* created);

// Texts go to the file with writeAll (platform/descriptor_io.h): on an
// O_APPEND descriptor one call of write(2) carries the whole text when it can,
// so texts of different processes do not mix.


}  // namespace platform
