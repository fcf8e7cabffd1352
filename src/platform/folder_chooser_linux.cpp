#include "platform/folder_chooser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/process_launch.h"
#include "platform/special_folders.h"

namespace platform {
namespace {

constexpr const char kZenity[] = "zenity";
constexpr const char kKdialog[] = "kdialog";

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool isRunnableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// name in the first absolute entry of PATH that holds it as a runnable file;
// a relative entry (the current folder among them) is never searched.
bool findInPath(const char* name, std::string* out) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string entries = path;
  std::string::size_type start = 0;
  while (start <= entries.size()) {
    std::string::size_type end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    std::string folder = entries.substr(start, end - start);
    if (isAbsolute(folder)) {
      std::string candidate = joinPath(folder, name);
      if (isRunnableFile(candidate)) {
        *out = candidate;
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

// The program and argument vector of the first available dialog; false when
// there is none.
bool dialogCommand(const std::string& startFolder, std::string* program,
                   std::vector<std::string>* argv) {
  const bool withStart = isAbsolute(startFolder);
  const char* configured = std::getenv(kFolderChooserVariable);
  if (configured != nullptr && isAbsolute(configured) && isRunnableFile(configured)) {
    *program = configured;
    *argv = {*program};
    if (withStart) argv->push_back(startFolder);
    return true;
  }
  if (findInPath(kZenity, program)) {
    *argv = {*program, "--file-selection", "--directory", "--title="};
    // zenity opens a folder given as a file name ending in "/".
    if (withStart) {
      argv->push_back("--filename=" + startFolder + (startFolder.back() == '/' ? "" : "/"));
    }
    return true;
  }
  if (findInPath(kKdialog, program)) {
    *argv = {*program, "--getexistingdirectory"};
    if (withStart) argv->push_back(startFolder);
    return true;
  }
  return false;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    closeFile(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Everything fd gives up to its end; true when it all fitted into
// kMaxChooserOutput bytes and no read failed.
bool readToEnd(int fd, std::string* out) {
  char buffer[1024];
  bool fits = true;
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return fits;
    std::size_t room = kMaxChooserOutput - out->size();
    if (static_cast<std::size_t>(got) > room) fits = false;
    out->append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
}

// The folder of a dialog's answer: one line holding an absolute path.
bool folderOfAnswer(std::string output, std::string* folder) {
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (!isAbsolute(output) || output.find('\n') != std::string::npos ||
      output.find('\0') != std::string::npos) {
    return false;
  }
  *folder = output;
  return true;
}

}  // namespace

bool runFolderDialog(const std::string& startFolder, std::string* chosen) {
  std::string program;
  std::vector<std::string> argv;
  if (!dialogCommand(startFolder, &program, &argv)) return false;

  int ends[2] = {-1, -1};
  if (createPipePair(ends) != 0) return false;
  Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);
  LaunchSetup setup;
  setup.closeStandardInput = true;
  setup.standardOutput = writeEnd.get();
  int pid = -1;
  if (spawnProgram(program, argv, setup, &pid) != 0) return false;
  // Only the program may hold the write end now, so the read ends with it.
  writeEnd.reset();

  std::string output;
  bool complete = readToEnd(readEnd.get(), &output);
  readEnd.reset();
  int status = -1;
  if (waitForProgram(pid, &status) != 0 || status != 0 || !complete) return false;
  return folderOfAnswer(output, chosen);
}

}  // namespace platform
