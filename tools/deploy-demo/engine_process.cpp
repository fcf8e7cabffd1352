/*
 * Runs one child at a time, with pid_ as the only state: positive while a child is still to be
 * reaped. wait() polls and resets it, leaving the destructor to end a child that was not
 * collected.
 */
#include "deploy-demo/engine_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/process_launch.h"

namespace deploydemo {

EngineProcess::~EngineProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // A signal can interrupt waitpid; without the retry the child could stay a zombie.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool EngineProcess::start(const std::vector<std::string>& argv, std::string* error) {
  int pid = -1;
  int err = platform::spawnProgram(argv[0], argv, platform::LaunchSetup(), &pid);
  if (err != 0) {
    *error = std::string("cannot start ") + argv[0] + ": " + std::strerror(err);
    return false;
  }
  pid_ = pid;
  return true;
}

bool EngineProcess::wait(int seconds, int* status) {
  if (pid_ <= 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int raw = 0;
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // Once reaped, the pid may be reused, so the destructor must not signal it.
      pid_ = -1;
      *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return true;
    }
    if (done < 0 && errno != EINTR) return false;
    // Checked after polling, so even zero seconds notices a child that has already ended.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace deploydemo
