// The file test, atomic writes of a byte buffer and removal of a file or of a
// whole folder tree.
//
// Thread: any thread; no state, no locks.
#pragma once

#include <string>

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

// Removes the file, the symbolic link itself, or the folder with everything
// inside it. Links inside the folder are removed, never followed, so nothing
// outside it is touched. An empty or relative path, "/", or a path ending in
// "." or ".." is refused and nothing is removed. True on success; otherwise
// INFO "NOTE Could not remove existing backup path. Error %s." with the
// reason, component "Native-Utils", and false.
bool utilRemovePath(const std::string& path);
