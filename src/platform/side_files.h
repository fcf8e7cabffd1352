// Files that a program keeps beside one of its own in a folder that others
// may write (a database's journal, say): looked at and made without
// following a link and without opening anything, so that whatever another
// user left at the name can neither redirect the program nor make it wait.
//
// Thread: any thread. Nothing here changes process-wide state (the umask in
// particular is never used).
#pragma once

#include <string>

namespace platform {

enum class SideFileState {
  // A regular file with a single name, owned by the effective user or root.
  kUsable,
  // Nothing at the path.
  kMissing,
  // Anything else: a symbolic link, a FIFO, a socket, a device, a folder, a
  // file with further hard links or owned by another user, or a path that
  // cannot be looked at.
  kRefused,
};

// What is at path, told by lstat: no link is followed and nothing is opened.
SideFileState sideFileState(const std::string& path);

// Makes path a new, empty regular file with exactly the permission bits mode
// (& 0777), never through a link and never opening what is already there.
// kUsable when it was made, or when what someone else made there first is
// usable; kRefused for anything else there and when it cannot be made (a
// folder that may not be written, a missing folder).
SideFileState createSideFile(const std::string& path, unsigned mode);

}  // namespace platform
