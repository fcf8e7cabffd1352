// Reading a whole file into memory: the one reader of files that come from the
// install media or the machine.
//
// Only a regular file of at most kMaxReadableFileSize bytes is read. Anything
// else (a FIFO, a device, a socket, a folder) is refused before it is opened,
// since opening a FIFO blocks until a writer comes and opening a device can
// act on it; a link is followed, and what it names must be a regular file. So
// a call never waits on another process and never reads without end. A
// database that SQLite connections of the process hold open
// (platform/files_in_use.h) is refused too, before it is opened: the close of
// the reader's descriptor would release their locks.
//
// Thread: any thread; nothing here keeps state. Nothing here logs.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Far above any manifest, proxy file or load-data document.
constexpr std::size_t kMaxReadableFileSize = 16u * 1024u * 1024u;

// Reads every byte of the regular file at path (symbolic links followed) into
// *bytes. False for a path that cannot be opened or read, anything but a
// regular file, a file larger than kMaxReadableFileSize (also one that grows
// past it while it is read), or a file too large to hold in memory; *error
// then says why ("<call> <path>: <reason>") and *bytes is untouched.
bool readWholeFile(const std::string& path, std::string* bytes, std::string* error);

// Reads the first `count` bytes of the regular file at path (all of it when
// it is shorter) into *bytes: for a file's header, whatever the size of the
// file. Refuses what readWholeFile refuses but a file over its limit; *bytes
// is untouched on failure.
bool readFileStart(const std::string& path, std::size_t count, std::string* bytes,
                   std::string* error);

}  // namespace platform
