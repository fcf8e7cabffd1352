// File-system functions of the installer-database layer: path tests, parent
// paths, the root-only folder creation, the bounded join, the byte copy, the
// owner-and-mode fix of a database folder and file, and the base folder of the
// installer databases. Nothing here logs.
//
// Thread: the host's calling thread (as the whole layer); none of them changes
// process-wide state.
#pragma once

#include <cstddef>
#include <string>

// The longest base + relative that fsJoinPath accepts (the "/" it may add is
// not counted).
constexpr std::size_t kFsJoinPathLimit = 1024;

// True when stat of path succeeds (symbolic links followed).
bool fsPathExists(const std::string& path);
// True when stat succeeds and shows a regular file / a folder.
bool fsIsRegularFile(const std::string& path);
bool fsIsDirectory(const std::string& path);

// *parent = the parent as dirname gives it: /a/b -> /a, /a -> /, b -> .,
// / -> /. Always true.
bool fsGetParentPath(const std::string& path, std::string* parent);

// Creates one folder (its parent must exist) with mode 0775, set on the folder
// itself (the umask is neither used nor changed). Only root creates folders.
// Returns 0 when made or already a folder; kVoskErrPermission (11) when the
// effective user is not root (nothing done) or on EACCES; kVoskErrIO (4) when
// something that is not a folder is there, a parent is missing, or any other
// failure; kVoskErrInvalidArgument (10) on ENAMETOOLONG.
int fsMakeDirectory(const std::string& path);

// *out = base "/" relative with exactly one "/" between them (leading "/" of
// relative skipped, trailing ones kept; an empty relative gives base). False
// with *out untouched when base and relative together are longer than
// kFsJoinPathLimit.
bool fsJoinPath(const std::string& base, const std::string& relative, std::string* out);

// Copies the bytes of source to destination (created with the source's
// permission bits, or truncated). False on any failure: a missing or
// unreadable source, a destination that cannot be opened, a read or write
// error; a partial destination is not removed.
// REQUIRES: no SQLite connection of the process has either file open (the
// close of the copy's descriptors would release that connection's locks); the
// library copies a database with SQLite's own backup instead.
bool fsCopyFile(const std::string& source, const std::string& destination);

// Gives folder and folder/fileName (each when it exists) mode 0755 / 0644, or
// with wide 01777 / 0666, and as root owner 0 with the administrators' group
// (fsAdminGroupId). A symbolic link is never followed: a path that is one is
// left alone. Neither is opened for reading or writing, so a database that
// connections of the process hold open keeps every lock they hold on it.
// Every failure is ignored; always returns 0.
int fsFixPermissions(const std::string& folder, const std::string& fileName, bool wide);

// The group that stands for the administrators' group 80: the group named
// "admin" when the group database has one, else group id 80.
unsigned fsAdminGroupId();

// *out = the local domain's Application Support folder (below the machine
// root) followed by "/Orvex". Neither folder is tested or created here. False
// with *out untouched when the path cannot be built.
bool fsGetOrvexSupportPath(std::string* out);
