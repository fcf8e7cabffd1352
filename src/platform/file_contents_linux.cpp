#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "platform/descriptor_io.h"
#include "platform/file_contents.h"
#include "platform/files_in_use.h"

namespace platform {
namespace {

void describe(std::string* error, const char* call, const std::string& path, const char* reason) {
  if (error != nullptr) *error = std::string(call) + " " + path + ": " + reason;
}

// Why a file of this kind is not read; null for a regular file.
const char* refusalFor(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  return "not a regular file";
}

// The regular file at path, opened for reading, with its status; -1 (and
// *error) for anything else.
int openRegularFile(const std::string& path, struct stat* st, std::string* error) {
  if (path.empty()) {
    describe(error, "open", path, "empty path");
    return -1;
  }
  // Judge the file before opening it for reading: an open of a FIFO waits for
  // a writer, an open of a device may act on it, and the close of any
  // descriptor of a database that SQLite connections of the process hold
  // would release their locks. An O_PATH descriptor does none of these.
  OwnedDescriptor found(openRetrying(path.c_str(), O_PATH));
  if (found.get() < 0 || ::fstat(found.get(), st) != 0) {
    describe(error, "open", path, std::strerror(errno));
    return -1;
  }
  if (const char* refusal = refusalFor(st->st_mode)) {
    describe(error, "read", path, refusal);
    return -1;
  }
  const FileId file{static_cast<unsigned long long>(st->st_dev),
                    static_cast<unsigned long long>(st->st_ino)};
  if (isFileInUse(file)) {
    describe(error, "read", path, "a database that SQLite holds open in this process");
    return -1;
  }
  // The descriptor's own entry opens exactly the file judged, whatever is at
  // the path by now.
  const std::string self = descriptorEntryPath(found.get());
  OwnedDescriptor opened(openRetrying(self.c_str(), O_RDONLY | O_NONBLOCK));
  if (opened.get() < 0 && errno == ENOENT) {
    // No /proc: the path again, and what it names now checked once more.
    opened.reset(openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK));
  }
  if (opened.get() < 0) {
    describe(error, "open", path, std::strerror(errno));
    return -1;
  }
  if (::fstat(opened.get(), st) != 0) {
    describe(error, "stat", path, std::strerror(errno));
    return -1;
  }
  if (const char* refusal = refusalFor(st->st_mode)) {
    describe(error, "read", path, refusal);
    return -1;
  }
  return opened.release();
}

// Appends what the open file holds, up to limit bytes in all, to *content.
// False (and *error) on a read error; *overLimit tells whether more was there.
bool readUpTo(int fd, const std::string& path, std::size_t limit, std::string* content,
              bool* overLimit, std::string* error) {
  *overLimit = false;
  char chunk[65536];
  for (;;) {
    std::size_t wanted = sizeof chunk;
    // One byte past the limit tells a file that goes on from one that ends there.
    if (limit + 1 - content->size() < wanted) wanted = limit + 1 - content->size();
    ssize_t got = ::read(fd, chunk, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      describe(error, "read", path, std::strerror(errno));
      return false;
    }
    if (got == 0) return true;
    if (content->size() + static_cast<std::size_t>(got) > limit) {
      content->append(chunk, limit - content->size());
      *overLimit = true;
      return true;
    }
    content->append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool readWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  struct stat st {};
  OwnedDescriptor file(openRegularFile(path, &st, error));
  if (file.get() < 0) return false;
  if (static_cast<unsigned long long>(st.st_size) > kMaxReadableFileSize) {
    describe(error, "read", path, "the file is larger than the reader's limit");
    return false;
  }
  std::string content;
  try {
    // The size is only a hint: the file may grow or shrink while it is read.
    content.reserve(static_cast<std::size_t>(st.st_size));
    bool overLimit = false;
    if (!readUpTo(file.get(), path, kMaxReadableFileSize, &content, &overLimit, error)) {
      return false;
    }
    if (overLimit) {
      describe(error, "read", path, "the file is larger than the reader's limit");
      return false;
    }
  } catch (const std::exception&) {
    describe(error, "read", path, "the file is too large to read into memory");
    return false;
  }
  bytes->swap(content);
  return true;
}

bool readFileStart(const std::string& path, std::size_t count, std::string* bytes,
                   std::string* error) {
  struct stat st {};
  OwnedDescriptor file(openRegularFile(path, &st, error));
  if (file.get() < 0) return false;
  std::string content;
  try {
    bool overLimit = false;
    if (!readUpTo(file.get(), path, count, &content, &overLimit, error)) return false;
  } catch (const std::exception&) {
    describe(error, "read", path, "the file is too large to read into memory");
    return false;
  }
  bytes->swap(content);
  return true;
}

}  // namespace platform
