#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/descriptor_io.h"
#include "platform/file_contents.h"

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

}  // namespace

bool readWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  if (path.empty()) {
    describe(error, "open", path, "empty path");
    return false;
  }
  // Judge the kind before opening: an open of a FIFO waits for a writer and
  // an open of a device may act on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    describe(error, "open", path, std::strerror(errno));
    return false;
  }
  if (const char* refusal = refusalFor(st.st_mode)) {
    describe(error, "read", path, refusal);
    return false;
  }
  // O_NONBLOCK keeps the open from waiting should the path have been swapped
  // for a FIFO since the stat; the kind is checked again on what was opened.
  OwnedDescriptor file(openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK));
  if (file.get() < 0) {
    describe(error, "open", path, std::strerror(errno));
    return false;
  }
  if (fstat(file.get(), &st) != 0) {
    describe(error, "stat", path, std::strerror(errno));
    return false;
  }
  if (const char* refusal = refusalFor(st.st_mode)) {
    describe(error, "read", path, refusal);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxReadableFileSize) {
    describe(error, "read", path, "the file is larger than the reader's limit");
    return false;
  }
  std::string content;
  try {
    // The size is only a hint: the file may grow or shrink while it is read.
    content.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      ssize_t got = ::read(file.get(), chunk, sizeof chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        describe(error, "read", path, std::strerror(errno));
        return false;
      }
      if (got == 0) break;
      if (content.size() + static_cast<std::size_t>(got) > kMaxReadableFileSize) {
        describe(error, "read", path, "the file is larger than the reader's limit");
        return false;
      }
      content.append(chunk, static_cast<std::size_t>(got));
    }
  } catch (const std::exception&) {
    describe(error, "read", path, "the file is too large to read into memory");
    return false;
  }
  bytes->swap(content);
  return true;
}

}  // namespace platform
