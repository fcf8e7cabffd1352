#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/file_contents.h"

namespace platform {
namespace {

void describe(std::string* error, const char* call, const std::string& path, const char* reason) {
  if (error != nullptr) *error = std::string(call) + " " + path + ": " + reason;
}

// Owns one descriptor for the length of a read.
class ReadDescriptor {
 public:
  explicit ReadDescriptor(int fd) : fd_(fd) {}
  ~ReadDescriptor() {
    // Linux releases the descriptor even when close reports EINTR.
    if (fd_ >= 0) ::close(fd_);
  }
  ReadDescriptor(const ReadDescriptor&) = delete;
  ReadDescriptor& operator=(const ReadDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool readWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  if (path.empty()) {
    describe(error, "open", path, "empty path");
    return false;
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    describe(error, "open", path, std::strerror(errno));
    return false;
  }
  ReadDescriptor file(fd);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) {
    describe(error, "stat", path, std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    describe(error, "read", path, std::strerror(EISDIR));
    return false;
  }
  std::string content;
  try {
    // The size is only a hint: the file may grow or shrink while it is read,
    // and special files report 0.
    if (S_ISREG(st.st_mode) && st.st_size > 0)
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
