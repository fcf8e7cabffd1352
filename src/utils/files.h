// The file test, atomic writes of a byte buffer (to a path, or into the
// session's temporary folder) and removal of a file or of a whole folder tree.
//
// Thread: any thread; no state, no locks.
#pragma once

#include <string>

#include "platform/own_folder.h"

// True when something that is not a folder exists at the path, symbolic links
// followed. False for a missing path, a dangling link or a path that cannot be
// examined; logs nothing.
bool utilIsFile(const std::string& path);

// Writes exactly length bytes to path atomically: into a new file beside it
// that then replaces any file of that name, so a reader never sees a partial
// file. The file gets mode 0644. False, nothing written, for an empty path;
// false, the old file untouched, when the folder is missing or the write fails.
// Logs nothing.
// REQUIRES: bytes is not null when length > 0 (else false).
bool utilWriteBytesToFile(const char* bytes, unsigned length, const std::string& path);

// Writes exactly length bytes to the file name inside the session's open
// temporary folder (utilOpenTempFolder), atomically and with mode 0644 as
// utilWriteBytesToFile, but every step relative to the open folder (a link
// at name is replaced, never followed) and without waiting for the disk: the
// file is read in the session and goes with its folder at endApplet, so it
// needs no crash durability. False, nothing written, for a name that is not
// one plain file name or when the write fails. Logs nothing.
// REQUIRES: folder is open; bytes is not null when length > 0 (else false).
bool utilWriteBytesToTempFolder(const platform::OwnFolder& folder, const std::string& name,
                                const char* bytes, unsigned length);

// Removes the file, the symbolic link itself, or the folder with everything
// inside it. Links inside the folder are removed, never followed, so nothing
// outside it is touched. An empty or relative path, "/", or a path ending in
// "." or ".." is refused and nothing is removed. True on success; otherwise
// INFO "NOTE Could not remove existing backup path. Error %s." with the
// reason, component "Native-Utils", and false.
bool utilRemovePath(const std::string& path);
