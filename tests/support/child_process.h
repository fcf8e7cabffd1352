// Forked helper processes for tests that need a second process (two
// processes logging at once, several openers of one semaphore set).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace naxtest {

// Runs body in a child process; the child's result is its exit status.
inline pid_t startChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit status, or -1 when it did not exit normally.
inline int waitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child process and hands back the text it returned. A child
// still running at the deadline is killed and gives "<hung>"; one that dies or
// cannot be started gives "<child failed>". For steps that must not wait: the
// limit bounds the test, it is no measure of speed.
inline std::string childOutputWithin(std::chrono::milliseconds limit,
                                     const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "<child failed>";
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return "<child failed>";
  }
  if (child == 0) {
    close(fds[0]);
    const std::string out = body();
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  bool hung = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      hung = true;
      break;
    }
    pollfd readable{fds[0], POLLIN, 0};
    int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0) continue;
    if (ready == 0) continue;
    char chunk[4096];
    ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (hung) kill(child, SIGKILL);
  int status = waitChild(child);
  if (hung) return "<hung>";
  return status == 0 ? out : "<child failed>";
}

struct ShellResult {
  int exitCode = -1;   // -1 when the command did not exit normally
  std::string output;  // its standard output (add "2>&1" for standard error too)
};

// text as one word for /bin/sh, whatever it holds.
inline std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs command through /bin/sh, as a tool's user would, and waits for it.
inline ShellResult runShell(const std::string& command) {
  ShellResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace naxtest
