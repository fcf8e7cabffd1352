// Files and folders: the whole-tree creations and removals, listings and
// atomic writes that the utility layer builds on (single calls such as stat
// are in platform/file_system.h). Failures come back as false with a short
// description in *error ("<call> <path>: <reason>") when error is not null.
//
// Thread: any thread; nothing here keeps state. Nothing here logs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Makes path and its missing parents, each new folder with exactly `mode`
// (chmod after mkdir, so the process's umask is neither used nor changed).
// True when a folder stands at path afterwards, also when it stood there
// before; false for an empty path or when something that is not a folder is
// in the way.
bool createFolderTree(const std::string& path, unsigned mode, std::string* error);

// Removes what stands at path: a file or a symbolic link itself, or a folder
// with everything inside it. Symbolic links inside the tree are removed, never
// followed, and the walk stays inside the folder it was given even when the
// tree changes meanwhile. Removes as much as it can and reports the first
// failure.
// REQUIRES (else false, nothing removed): an absolute path that is not "/"
// and whose last component is not "." or "..".
bool removeTree(const std::string& path, std::string* error);

// The names of every entry in the folder (hidden ones included, "." and ".."
// left out), in the order the file system gives them. On failure *names is
// untouched.
bool listFolder(const std::string& path, std::vector<std::string>* names, std::string* error);

// How far a replaced file must get before writeFileReplacing returns.
enum class FileDurability {
  // On the disk, the new content and the rename: the file survives a crash
  // of the machine. For every file that outlives the session.
  kSurvivesCrash,
  // Renamed into place only, left to the system to write out: readers see
  // the whole file at once all the same. For a file that is read at once and
  // removed with its session (a crash takes the session with it), where
  // waiting for the disk would only delay its reader. A file already at path
  // is removed just before the rename (which would otherwise make some file
  // systems write the new one out), so a reader that looks in that moment
  // finds no file rather than the old one.
  kForThisSession,
};

// Replaces the file at path by exactly `length` bytes, atomically: the bytes go
// to a new file beside it (flushed to disk unless durability says otherwise)
// that is then renamed onto path, so a reader sees the old content or the
// whole new one, never a part. The new file gets exactly `mode`. On failure
// the old file is unchanged (with kForThisSession, a rename that fails after
// the old file went leaves none) and no temporary file is left behind.
// REQUIRES: bytes is not null when length > 0.
bool writeFileReplacing(const std::string& path, const void* bytes, std::size_t length,
                        unsigned mode, std::string* error,
                        FileDurability durability = FileDurability::kSurvivesCrash);

// The absolute path of the running executable (/proc/self/exe resolved).
bool executablePath(std::string* out);

}  // namespace platform
