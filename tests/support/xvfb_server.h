// An Xvfb server of the test's own, for tests that need a real X display.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace naxtest {

// The server runs from construction to destruction with one 1280 x 1024
// screen, on no TCP port, with the further arguments given (an "-auth" file,
// for instance); its display number comes back on fd 3.
class XvfbServer {
 public:
  explicit XvfbServer(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> words = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    // Bounded: a server that does not come up within 20 s is no server.
    while (poll(&wait, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) {
      number_ = number;
      display_ = ":" + number;
    }
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":<number>", or "" when the server did not come up.
  const std::string& display() const { return display_; }
  // The display number alone.
  const std::string& number() const { return number_; }

  // Whether Xvfb is in PATH.
  static bool installed() {
    const char* path = std::getenv("PATH");
    std::string entries = path != nullptr ? path : "/usr/bin:/bin";
    std::string::size_type start = 0;
    while (start <= entries.size()) {
      std::string::size_type end = entries.find(':', start);
      std::string folder = entries.substr(start, end == std::string::npos ? end : end - start);
      if (!folder.empty() && access((folder + "/Xvfb").c_str(), X_OK) == 0) return true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string number_;
};

}  // namespace naxtest
