// Running a piece of a test as a user that is not root, in a real child
// process: when the tests run as root the child becomes "nobody" (uid/gid
// 65534), so folder creation is refused and file modes are enforced as they
// would be for an ordinary user; otherwise the child keeps the test's user.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/test_env.h"

namespace dbfixture {

constexpr uid_t kUnprivilegedId = 65534;

inline bool runningAsRoot() { return geteuid() == 0; }

// Hands path to the user that runUnprivileged runs as (nothing to do when the
// tests do not run as root).
inline void giveToUnprivileged(const std::string& path) {
  if (runningAsRoot() && chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    throw std::runtime_error("chown " + path);
  }
}

// Runs body in a forked child as a user that is not root and returns the text
// it returned; "<child failed>" when the child could not drop root or died.
inline std::string runUnprivileged(const std::function<std::string()>& body) {
  if (runningAsRoot()) {
    // The sandbox (mkdtemp, 0700) must be searchable by the other user.
    chmod(naxtest::sandboxDir().c_str(), 0755);
  }
  int fds[2];
  if (pipe(fds) != 0) return "<pipe failed>";
  pid_t child = fork();
  if (child < 0) return "<fork failed>";
  if (child == 0) {
    close(fds[0]);
    if (runningAsRoot()) {
      if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
          setuid(kUnprivilegedId) != 0) {
        _exit(2);
      }
    }
    std::string out = body();
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
      ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(3);
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return out;
}

}  // namespace dbfixture
