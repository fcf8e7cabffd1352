// Looks at the processes a test has started: its children (zombies included)
// as /proc shows them, waiting for files that a child writes, and the
// argument vector a recorder program was given.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process_launch.h"
#include "support/timing.h"
#include "support/test_env.h"

namespace launchtest {

struct ChildProcess {
  int pid = 0;
  char state = '?';  // 'Z' for a zombie
};

// A /proc file's text, "" when the process has gone meanwhile. Read with
// plain read(2): a process that ends between the listing and the read makes
// read fail with ESRCH, which a std::ifstream turns into an exception.
inline std::string readProcFile(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[512];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(fd);
  return text;
}

// The children of this process right now, from every /proc/<pid>/stat.
inline std::vector<ChildProcess> childrenOfThisProcess() {
  std::vector<ChildProcess> children;
  const int self = static_cast<int>(getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readProcFile(entry.path() / "stat");
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    std::string::size_type close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = '?';
    int parent = 0;
    rest >> state >> parent;
    if (parent == self) children.push_back({std::stoi(name), state});
  }
  return children;
}

// No child left, zombie or running, and the library's reaper done with all
// of them (it has then closed their process descriptors too).
inline bool noChildLeft(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return naxtest::eventually(
      [] { return childrenOfThisProcess().empty() && platform::reaperPendingCount() == 0; },
      limit);
}

// The file a child writes whole (into a temporary name, then renamed), once
// it is there; "" when it did not come in time.
inline std::string awaitFile(const std::string& path,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  if (!naxtest::eventually([&] { return naxtest::pathExists(path); }, limit)) return "";
  return naxtest::readFile(path);
}

// A shell program that writes its own argument vector, as the kernel holds it
// (every argument followed by a NUL), to the file named by its first argument
// after the script: /bin/sh -c kRecordArgv sh OUT ARGS...
constexpr const char kRecordArgv[] = "cat /proc/$$/cmdline > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";

// The texts of a NUL-separated argument vector.
inline std::vector<std::string> splitArgv(const std::string& cmdline) {
  std::vector<std::string> argv;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = cmdline.find('\0', start)) != std::string::npos;
       start = end + 1) {
    argv.push_back(cmdline.substr(start, end - start));
  }
  return argv;
}

// While it lives, this process ignores SIGCHLD, as some hosts do: the kernel
// then collects every child itself and its exit status is lost.
class IgnoringSigchld {
 public:
  IgnoringSigchld() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    active_ = sigaction(SIGCHLD, &ignore, &previous_) == 0;
  }
  ~IgnoringSigchld() {
    if (active_) sigaction(SIGCHLD, &previous_, nullptr);
  }
  IgnoringSigchld(const IgnoringSigchld&) = delete;
  IgnoringSigchld& operator=(const IgnoringSigchld&) = delete;
  bool active() const { return active_; }

 private:
  struct sigaction previous_ {};
  bool active_ = false;
};

}  // namespace launchtest
