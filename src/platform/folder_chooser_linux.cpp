#include "platform/folder_chooser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/fifo.h"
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

// How often a dialog without a process descriptor is looked at to see whether
// it has ended.
constexpr int kEndLookMs = 50;

// What a dialog printed, as far as it has been read.
struct DialogOutput {
  std::string text;  // at most kMaxChooserOutput bytes
  bool fits = true;  // nothing beyond kMaxChooserOutput came
  bool failed = false;
};

// One read of what fd holds now (it was reported readable, so the read does
// not wait). False at the pipe's end or when the read failed.
bool readAvailable(int fd, DialogOutput* out) {
  char buffer[1024];
  long got = readOnce(fd, buffer, sizeof buffer);
  if (got < 0) out->failed = true;
  if (got <= 0) return false;
  std::size_t room = kMaxChooserOutput - out->text.size();
  if (static_cast<std::size_t>(got) > room) out->fits = false;
  out->text.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  return true;
}

// Reads the output of the dialog of pid from fd until the dialog ends. A
// process the dialog left running in the background (a session helper) may
// hold the pipe long after; the dialog's end, not the pipe's, ends its answer,
// and what it wrote before it ended is in the pipe by then. The wait lasts as
// long as the dialog runs, as a modal dialog's must.
void readUntilDialogEnds(int pid, int fd, DialogOutput* out) {
  // The process descriptor serves as the wait's wake event: it turns readable
  // when the dialog ends. Without one, the dialog is looked at periodically.
  OwnedDescriptor ended(openProcessDescriptor(pid));
  bool pipeOpen = true;
  for (;;) {
    WaitResult result = WaitResult::kFailed;
    if (ended.get() >= 0) {
      result = waitReadable(pipeOpen ? fd : -1, ended.get(), -1);
    } else if (programHasEnded(pid)) {
      result = WaitResult::kWoken;
    } else {
      result = waitReadable(pipeOpen ? fd : -1, -1, kEndLookMs);
    }
    if (result == WaitResult::kWoken) break;
    if (result == WaitResult::kFailed) {
      // Nothing more is read; the caller's wait for the dialog is then the
      // plain one.
      out->failed = true;
      return;
    }
    if (result == WaitResult::kReady && pipeOpen) pipeOpen = readAvailable(fd, out);
  }
  // Only what is there already: a background writer could go on for ever,
  // and anything past the limit is no answer anyway.
  while (pipeOpen && out->fits && waitReadable(fd, -1, 0) == WaitResult::kReady) {
    pipeOpen = readAvailable(fd, out);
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
  OwnedDescriptor readEnd(ends[0]);
  OwnedDescriptor writeEnd(ends[1]);
  LaunchSetup setup;
  setup.closeStandardInput = true;
  setup.standardOutput = writeEnd.get();
  int pid = -1;
  if (spawnProgram(program, argv, setup, &pid) != 0) return false;
  // Only the program, and what it starts, may hold the write end now.
  writeEnd.reset();

  DialogOutput output;
  readUntilDialogEnds(pid, readEnd.get(), &output);
  // A process still holding the write end finds no reader from now on.
  readEnd.reset();
  int status = -1;
  if (waitForProgram(pid, &status) != 0 || status != 0 || !output.fits || output.failed) {
    return false;
  }
  return folderOfAnswer(output.text, chosen);
}

}  // namespace platform
