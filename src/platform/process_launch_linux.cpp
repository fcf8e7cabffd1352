#include "platform/process_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

// The posix_spawn attributes and file actions of one launch, released in one
// place whatever path the launch takes.
class SpawnRequest {
 public:
  SpawnRequest() {
    actionsReady_ = posix_spawn_file_actions_init(&actions_) == 0;
    attributesReady_ = posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnRequest() {
    if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
    if (attributesReady_) posix_spawnattr_destroy(&attributes_);
    for (int fd : temporaries_) close(fd);
  }
  SpawnRequest(const SpawnRequest&) = delete;
  SpawnRequest& operator=(const SpawnRequest&) = delete;

  // 0, or the errno value of the first step that failed.
  int prepare(const LaunchSetup& setup) {
    if (!actionsReady_ || !attributesReady_) return ENOMEM;
    // A launched program must not depend on what the launching thread blocked
    // or what the host chose to ignore (SIGPIPE, typically).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int err = posix_spawnattr_setsigmask(&attributes_, &none);
    if (err == 0) err = posix_spawnattr_setsigdefault(&attributes_, &all);
    if (err == 0) {
      err = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (err != 0) return err;

    // Placed first: the source may sit at 0 or inside the handed-on range,
    // which the steps below overwrite.
    if (setup.standardOutput >= 0 && setup.standardOutput != STDOUT_FILENO) {
      err = posix_spawn_file_actions_adddup2(&actions_, setup.standardOutput, STDOUT_FILENO);
      if (err != 0) return err;
    }
    if (setup.closeStandardInput) {
      err = posix_spawn_file_actions_addclose(&actions_, STDIN_FILENO);
      if (err != 0) return err;
    }
    // The handed-on descriptors are placed at fixed numbers in the child. A
    // source sitting inside that range (or at 0 while standard input is
    // closed) could be overwritten before it is placed, so such a source is
    // moved above the range first.
    const int end = kFirstHandedOnDescriptor + static_cast<int>(setup.handedOn.size());
    for (std::size_t i = 0; i < setup.handedOn.size(); ++i) {
      int source = setup.handedOn[i];
      if (source < end) {
        source = fcntl(source, F_DUPFD_CLOEXEC, end);
        if (source < 0) return errno;
        temporaries_.push_back(source);
      }
      err = posix_spawn_file_actions_adddup2(&actions_, source,
                                             kFirstHandedOnDescriptor + static_cast<int>(i));
      if (err != 0) return err;
    }
    // Nothing else of the host reaches the program, not even descriptors that
    // were opened without close-on-exec.
    return posix_spawn_file_actions_addclosefrom_np(&actions_, end);
  }

  int spawn(const std::string& path, const std::vector<std::string>& argv, int* pid) {
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t child = -1;
    // glibc reports a failed exec as the result and has then collected the
    // child itself, so a failure leaves no process behind.
    int err = posix_spawn(&child, path.c_str(), &actions_, &attributes_, arguments.data(), environ);
    if (err == 0) *pid = static_cast<int>(child);
    return err;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actionsReady_ = false;
  bool attributesReady_ = false;
  std::vector<int> temporaries_;
};

}  // namespace

int createPipePair(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

int spawnProgram(const std::string& path, const std::vector<std::string>& argv,
                 const LaunchSetup& setup, int* pid) {
  if (argv.empty()) return EINVAL;
  SpawnRequest request;
  int err = request.prepare(setup);
  if (err != 0) return err;
  return request.spawn(path, argv, pid);
}

int spawnDetachedProgram(const std::string& path, const std::vector<std::string>& argv,
                         int* pid) {
  int child = -1;
  int err = spawnProgram(path, argv, LaunchSetup{}, &child);
  if (err != 0) return err;
  reapWhenEnded(child);
  *pid = child;
  return 0;
}

int openProcessDescriptor(int pid) {
#ifdef SYS_pidfd_open
  // pidfds are close-on-exec from the kernel already.
  long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd >= 0) return static_cast<int>(fd);
#endif
  (void)pid;
  return -1;
}

bool programHasEnded(int pid) {
  if (pid < 1) return true;
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the ended program to be collected by waitForProgram.
    int rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0) return info.si_pid != 0;
    if (errno != EINTR) return true;
  }
}

int waitForProgram(int pid, int* status) {
  if (pid < 1) return EINVAL;
  int raw = 0;
  for (;;) {
    pid_t rc = waitpid(static_cast<pid_t>(pid), &raw, 0);
    if (rc == static_cast<pid_t>(pid)) break;
    if (rc < 0 && errno == EINTR) continue;
    return rc < 0 ? errno : ECHILD;
  }
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return 0;
}

}  // namespace platform
