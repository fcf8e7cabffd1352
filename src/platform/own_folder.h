// A folder that only the effective user can change, held open while files are
// made in it: the install session's temporary folder in the world-writable
// /tmp, whose name others can see. The path is looked at once, by opening it
// without following a link there; every file is then made relative to the
// open folder, so a link or another folder put at the path afterwards changes
// nothing, and since no one else may write the folder, no one else can put
// anything inside it.
//
// Thread: one object is used by one thread at a time. Nothing here logs.
#pragma once

#include <cstddef>
#include <string>

#include "platform/descriptor_io.h"
#include "platform/files.h"

namespace platform {

class OwnFolder {
 public:
  // Closes the folder when it goes; the folder itself stays.
  OwnFolder() = default;
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;

  // Opens the folder at path. Refused, false with *error saying why
  // ("<call> <path>: <reason>", when error is not null) and nothing made or
  // changed: an empty path, nothing at the path, a symbolic link at the path
  // (wherever it points), anything that is not a folder, a folder owned by a
  // user other than the effective user, or one that its group or others may
  // write. Links on the way to the last component are followed.
  // REQUIRES: not open yet (else false).
  bool openExisting(const std::string& path, std::string* error);

  // openExisting, but with nothing at the path the folder is made first (its
  // parent must exist) and given exactly `mode`, set through the open folder
  // (the umask is neither used nor changed). A folder that stands there
  // already keeps its mode; one that appears meanwhile is checked like any.
  // REQUIRES: not open yet (else false); mode lets no group or other write.
  bool openOrMake(const std::string& path, unsigned mode, std::string* error);

  bool isOpen() const { return fd_.get() >= 0; }

  // Replaces the file `name` in the folder by exactly length bytes, as
  // platform::writeFileReplacing does (a new file beside it, given exactly
  // `mode`, renamed onto name), all of it inside the open folder: a link at
  // name is replaced, never followed, and the new file is never opened
  // through one. On failure the old file is unchanged (with kForThisSession
  // it may be gone) and no temporary file is left behind.
  // REQUIRES: isOpen(); name one plain name (not empty, no "/", neither "."
  // nor ".."), else false; bytes not null when length > 0.
  bool writeFileReplacing(const std::string& name, const void* bytes, std::size_t length,
                          unsigned mode, FileDurability durability, std::string* error) const;

 private:
  bool open(const std::string& path, bool make, unsigned mode, std::string* error);

  OwnedDescriptor fd_;
  std::string path_;
};

}  // namespace platform
