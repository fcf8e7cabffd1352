// The files that SQLite connections of the process hold open and locked,
// which nothing outside SQLite may open: Linux releases every POSIX lock a
// process holds on a file when any descriptor of that file is closed, so a
// reader that opened and closed one would silently take those connections'
// locks away. The bounded reader (platform/file_contents.h) refuses them,
// whatever link leads to them. The database layer marks each file it opens
// and unmarks it at the close.
//
// Thread: any thread.
#pragma once

namespace platform {

// A file by its device and inode numbers (PathStatus's).
struct FileId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

// Marks the file as in use once more: it stays in use until unmarked as often
// as it was marked. False, with nothing marked, when out of memory.
bool markFileInUse(const FileId& file);
// Takes back one mark of the file (nothing when it has none).
void unmarkFileInUse(const FileId& file);
bool isFileInUse(const FileId& file);

}  // namespace platform
