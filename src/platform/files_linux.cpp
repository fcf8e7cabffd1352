#include "platform/files.h"

#include "platform/descriptor_io.h"
#include "platform/files_linux.h"
#include "platform/uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Every descriptor opened here: close-on-exec, so that a program launched by
// the library never inherits one.
constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The name of a file being written, before it is renamed into place: hidden,
// then a UUID (36 characters).
constexpr const char kTemporaryPrefix[] = ".nax-partial-";

void describe(std::string* error, const char* call, const std::string& path, int errorNumber) {
  describeFailure(error, call, path, std::strerror(errorNumber));
}

void describe(std::string* error, const char* call, const std::string& path, const char* reason) {
  describeFailure(error, call, path, reason);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads every name of the open folder except "." and ".."; takes over fd.
bool readNames(int fd, const std::string& where, std::vector<std::string>* names,
               std::string* error) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int saved = errno;
    closeFile(fd);
    describe(error, "fdopendir", where, saved);
    return false;
  }
  std::vector<std::string> found;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    found.emplace_back(entry->d_name);
  }
  int saved = errno;
  closedir(dir);
  if (saved != 0) {
    describe(error, "readdir", where, saved);
    return false;
  }
  names->swap(found);
  return true;
}

void noteFirst(std::string* firstError, const std::string& error) {
  if (firstError != nullptr && firstError->empty()) *firstError = error;
}

// Empties the folder open as dirFd. Every step is relative to a descriptor
// opened with O_NOFOLLOW, so a link swapped in for a sub-folder meanwhile is
// unlinked rather than entered.
bool removeContents(int dirFd, const std::string& where, std::string* firstError) {
  int listFd = openRetrying(dirFd, ".", kDirectoryOpenFlags);
  if (listFd < 0) {
    std::string error;
    describe(&error, "open", where, errno);
    noteFirst(firstError, error);
    return false;
  }
  std::vector<std::string> names;
  std::string error;
  if (!readNames(listFd, where, &names, &error)) {
    noteFirst(firstError, error);
    return false;
  }
  bool ok = true;
  for (const std::string& name : names) {
    std::string childPath = where + "/" + name;
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: nothing left to remove
      describe(&error, "lstat", childPath, errno);
      noteFirst(firstError, error);
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      OwnedDescriptor child(openRetrying(dirFd, name.c_str(), kDirectoryOpenFlags));
      // A folder that cannot be opened may still be empty; rmdir below decides.
      if (child.get() >= 0) ok = removeContents(child.get(), childPath, firstError) && ok;
      if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        describe(&error, "rmdir", childPath, errno);
        noteFirst(firstError, error);
        ok = false;
      }
    } else if (unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
      describe(&error, "unlink", childPath, errno);
      noteFirst(firstError, error);
      ok = false;
    }
  }
  return ok;
}

// The last component of a path, trailing "/" ignored.
std::string lastComponent(const std::string& path) {
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";
  std::string::size_type slash = path.find_last_of('/', end);
  std::string::size_type begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end + 1 - begin);
}

// A new, empty file in the folder, mode 0600 (less the umask until the
// caller sets its mode), made with O_EXCL and O_NOFOLLOW: a name already
// taken, by a link or anything else, is never opened but passed over. Its
// name is of a fixed length whatever the final name's, so that a final name
// at the file system's limit can still be written. The descriptor with
// *temporary its name, or -1 with errno set.
int createTemporaryBeside(int folderFd, std::string* temporary) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string uuid;
    if (!newUuidText(&uuid)) {
      errno = EAGAIN;
      return -1;
    }
    *temporary = kTemporaryPrefix + uuid;
    int fd = openRetrying(folderFd, temporary->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void describeFailure(std::string* error, const char* call, const std::string& path,
                     const std::string& reason) {
  if (error == nullptr) return;
  *error = std::string(call) + " " + path + ": " + reason;
}

bool replaceFileIn(int folderFd, const std::string& folderPath, const std::string& name,
                   const void* bytes, std::size_t length, unsigned mode,
                   FileDurability durability, std::string* error) {
  const std::string path = folderPath == "/" ? "/" + name : folderPath + "/" + name;
  if (bytes == nullptr && length > 0) {
    describe(error, "write", path, "no bytes given");
    return false;
  }
  const bool flushed = durability == FileDurability::kSurvivesCrash;
  std::string temporary;
  OwnedDescriptor file(createTemporaryBeside(folderFd, &temporary));
  if (file.get() < 0) {
    describe(error, "create", folderPath + "/" + temporary, errno);
    return false;
  }
  auto fail = [&](const char* call, int errorNumber) {
    describe(error, call, path, errorNumber);
    unlinkat(folderFd, temporary.c_str(), 0);
    return false;
  };
  if (!writeAll(file.get(), bytes, length)) return fail("write", errno);
  if (fchmod(file.get(), static_cast<mode_t>(mode)) != 0) return fail("chmod", errno);
  if (flushed && fsync(file.get()) != 0) return fail("fsync", errno);
  if (::close(file.release()) != 0) return fail("close", errno);
  // ext4 writes out a file renamed over another at once; a session's file is
  // read only after it has been written, so the old one can go first.
  if (!flushed) unlinkat(folderFd, name.c_str(), 0);
  if (renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
    return fail("rename", errno);
  }
  if (!flushed) return true;
  // The rename itself reaches the disk with the folder's entry; a failure here
  // no longer changes what readers see, so it is not reported.
  OwnedDescriptor readable(openRetrying(folderFd, ".", O_RDONLY | O_DIRECTORY));
  if (readable.get() >= 0) fsync(readable.get());
  return true;
}

bool createFolderTree(const std::string& path, unsigned mode, std::string* error) {
  if (path.empty()) {
    describe(error, "mkdir", path, "empty path");
    return false;
  }
  if (isFolder(path)) return true;
  std::string::size_type end = path.find_last_not_of('/');
  if (end != std::string::npos) {
    std::string::size_type slash = path.find_last_of('/', end);
    if (slash != std::string::npos && slash > 0) {
      if (!createFolderTree(path.substr(0, slash), mode, error)) return false;
    }
  }
  // Made private first and opened up by chmod: the umask decides nothing.
  if (mkdir(path.c_str(), 0700) != 0) {
    int saved = errno;
    if (saved == EEXIST && isFolder(path)) return true;
    describe(error, "mkdir", path, saved);
    return false;
  }
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    describe(error, "chmod", path, errno);
    return false;
  }
  return true;
}

bool removeTree(const std::string& path, std::string* error) {
  if (path.empty()) {
    describe(error, "remove", path, "empty path");
    return false;
  }
  if (path.front() != '/') {
    describe(error, "remove", path, "not an absolute path");
    return false;
  }
  // rmdir can never succeed on these, so emptying them first would only
  // destroy what they hold ("/tmp/x/.." would empty /tmp).
  std::string last = lastComponent(path);
  if (last.empty() || last == "." || last == "..") {
    describe(error, "remove", path, "refusing to remove this path");
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    describe(error, "lstat", path, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (unlink(path.c_str()) != 0) {
      describe(error, "unlink", path, errno);
      return false;
    }
    return true;
  }
  std::string firstError;
  {
    OwnedDescriptor dir(openRetrying(AT_FDCWD, path.c_str(), kDirectoryOpenFlags));
    if (dir.get() >= 0) {
      removeContents(dir.get(), path, &firstError);
    } else {
      describe(&firstError, "open", path, errno);
    }
  }
  if (rmdir(path.c_str()) != 0) {
    int saved = errno;
    if (firstError.empty()) describe(&firstError, "rmdir", path, saved);
    if (error != nullptr) *error = firstError;
    return false;
  }
  return true;
}

bool listFolder(const std::string& path, std::vector<std::string>* names, std::string* error) {
  // Links are followed here: the folder named may itself be a link to one.
  int fd = openRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    describe(error, "open", path, errno);
    return false;
  }
  return readNames(fd, path, names, error);
}

bool writeFileReplacing(const std::string& path, const void* bytes, std::size_t length,
                        unsigned mode, std::string* error, FileDurability durability) {
  std::string name = lastComponent(path);
  if (path.empty() || path.back() == '/' || name.empty()) {
    describe(error, "write", path, "not a file path");
    return false;
  }
  std::string::size_type slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // Links on the way to the folder are followed, as for any path; the write
  // itself then stays inside the folder found. O_PATH: creating and renaming
  // need only the folder's search and write rights, not its read right.
  OwnedDescriptor dir(openRetrying(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY));
  if (dir.get() < 0) {
    describe(error, "open", folder, errno);
    return false;
  }
  return replaceFileIn(dir.get(), folder, name, bytes, length, mode, durability, error);
}

bool executablePath(std::string* out) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", &buffer[0], buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      break;
    }
    if (buffer.size() >= (1u << 16)) return false;
    buffer.resize(buffer.size() * 2);
  }
  if (buffer.empty() || buffer.front() != '/') return false;
  *out = buffer;
  return true;
}

}  // namespace platform
