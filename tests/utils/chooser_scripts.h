// Folder-chooser programs for tests: shell scripts named by
// NAXNATIVE_FOLDER_CHOOSER that note the argument vector they were given and
// answer as the test says, and the descriptors this process holds.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folder_chooser.h"
#include "support/test_env.h"
#include "utils/launch_children.h"

namespace choosertest {

// The file in which the script at path notes its argument vector.
inline std::string argvRecord(const std::string& script) { return script + ".argv"; }

// An executable script at path that first notes its argument vector ($0, then
// every argument, each followed by a NUL) and then runs body.
inline std::string writeScript(const std::string& path, const std::string& body) {
  naxtest::writeFile(
      path, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + argvRecord(path) + "'\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// A chooser script in the sandbox, named by NAXNATIVE_FOLDER_CHOOSER.
inline std::string useChooser(const std::string& body, const std::string& name = "chooser") {
  std::string path = writeScript(naxtest::sandboxDir() + "/" + name, body);
  setenv(platform::kFolderChooserVariable, path.c_str(), 1);
  return path;
}

// A chooser that answers folder at once.
inline std::string chooserAnswering(const std::string& folder) {
  return useChooser("printf '%s\\n' '" + folder + "'");
}

// The argument vector the script was given; empty when it never ran.
inline std::vector<std::string> receivedArgv(const std::string& script) {
  if (!naxtest::pathExists(argvRecord(script))) return {};
  return launchtest::splitArgv(naxtest::readFile(argvRecord(script)));
}

// The number of descriptors this process holds now.
inline int openDescriptorCount() {
  int count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace choosertest
