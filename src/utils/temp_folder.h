// New UUID texts and the install session's temporary folder.
//
// Thread: any thread; no state, no locks.
#pragma once

#include <string>

#include "platform/own_folder.h"

// *out = a new random UUID text: 36 characters, 8-4-4-4-12 upper-case
// hexadecimal digits joined by hyphens (version 4). True; false, *out
// untouched, only when the system has no random bytes to give. Logs nothing.
bool utilGetUUIDString(std::string* out);

// Creates "/tmp/" followed by a new UUID text (41 characters, no trailing "/")
// as utilOpenTempFolder makes a missing folder. Success: *out = that path,
// true. Failure: false, *out untouched, after utilOpenTempFolder's lines.
bool utilCreateTempFolder(std::string* out);

// Opens the install session's temporary folder at path, the only way files
// are written into it: made with mode 0755 when nothing is there (its parent
// must exist), and refused when path holds a symbolic link (wherever it
// points), anything that is not a folder, or a folder that another user owns
// or that its group or others may write. Its name is visible in /tmp, so
// another local user may have put something there; the files are then made
// relative to the open folder (utilWriteBytesToTempFolder), never through
// the path again. Success: true, *folder open. Failure: false, nothing made
// or changed, and the lines of a folder that cannot be made
// (utilLogFolderNotMade: FATAL "Error in creating Directory path %s.", WARN
// "Error is %s." with the reason).
// REQUIRES: folder is not open yet.
bool utilOpenTempFolder(const std::string& path, platform::OwnFolder* folder);
