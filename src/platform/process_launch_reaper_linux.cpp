// The reaper of launched programs: one thread, alive only while it holds a
// process, that sleeps on the process descriptors (pidfd) of the programs it
// was given and collects each as soon as it ends. A pidfd names exactly one
// process, so a pid that the host has reaped and the kernel has reused is
// never waited for by mistake. Where pidfds are not available the thread looks
// at its processes every 100 ms instead. While it holds nothing, the reaper
// holds no descriptor either.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fifo.h"
#include "platform/process_launch.h"

namespace platform {
namespace {

constexpr int kFallbackPollMs = 100;

struct Child {
  int pid;
  int pidfd;  // -1 when none could be opened
};

// WNOHANG look at one child. True when it has been collected now, or can never
// be (someone else reaped it: ECHILD).
bool collect(const Child& child) {
  for (;;) {
    siginfo_t info{};
    int rc = child.pidfd >= 0 ? waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &info, WEXITED | WNOHANG)
                              : waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG);
    if (rc == 0) return info.si_pid != 0;
    if (errno == EINTR) continue;
    return true;
  }
}

class Reaper {
 public:
  static Reaper& instance() {
    static Reaper reaper;
    return reaper;
  }

  Reaper() = default;

  // At exit or unload the thread is stopped first, so no code of this library
  // runs afterwards; programs still running are left to the system.
  ~Reaper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      raiseWakeEvent(wakeFd_);
    }
    if (thread_.joinable()) thread_.join();
    for (const Child& child : children_) {
      if (child.pidfd >= 0) close(child.pidfd);
    }
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  void add(int pid) {
    Child child{pid, openProcessDescriptor(pid)};
    std::lock_guard<std::mutex> lock(mutex_);
    children_.push_back(child);
    if (threadActive_) {
      raiseWakeEvent(wakeFd_);
      return;
    }
    // The previous thread has left its loop (it cleared threadActive_ under
    // this lock and touches nothing afterwards), so joining it is quick.
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ < 0) wakeFd_ = createWakeEvent();
    try {
      thread_ = std::thread(&Reaper::run, this);
      threadActive_ = true;
    } catch (const std::system_error&) {
      // No thread now: what has ended already is collected here, the rest
      // with the next launch.
      if (wakeFd_ >= 0) close(wakeFd_);
      wakeFd_ = -1;
      collectEndedLocked();
    }
  }

  bool running(int pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Child& child : children_) {
      if (child.pid != pid) continue;
      if (child.pidfd >= 0) return waitReadable(child.pidfd, -1, 0) == WaitResult::kTimedOut;
      return !programHasEnded(pid);
    }
    return false;
  }

  int pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(children_.size());
  }

 private:
  void collectEndedLocked() {
    std::vector<Child> left;
    for (const Child& child : children_) {
      if (!collect(child)) {
        left.push_back(child);
      } else if (child.pidfd >= 0) {
        close(child.pidfd);
      }
    }
    children_.swap(left);
  }

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      bool everyOneHasFd = true;
      bool hasWake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        collectEndedLocked();
        if (children_.empty() || stopping_) {
          threadActive_ = false;
          if (wakeFd_ >= 0) close(wakeFd_);
          wakeFd_ = -1;
          return;
        }
        // Only this thread removes children and closes their pidfds, so the
        // descriptors stay valid while it waits without the lock.
        fds.clear();
        for (const Child& child : children_) {
          if (child.pidfd >= 0) {
            fds.push_back({child.pidfd, POLLIN, 0});
          } else {
            everyOneHasFd = false;
          }
        }
        hasWake = wakeFd_ >= 0;
        if (hasWake) {
          fds.push_back({wakeFd_, POLLIN, 0});
        } else {
          everyOneHasFd = false;
        }
      }
      int rc = poll(fds.data(), fds.size(), everyOneHasFd ? -1 : kFallbackPollMs);
      if (rc > 0 && hasWake && fds.back().revents != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) clearWakeEvent(wakeFd_);
      }
    }
  }

  std::mutex mutex_;
  std::vector<Child> children_;
  std::thread thread_;
  bool threadActive_ = false;
  bool stopping_ = false;
  int wakeFd_ = -1;  // while a thread runs; only the thread closes it
};

}  // namespace

void reapWhenEnded(int pid) { Reaper::instance().add(pid); }

bool reapedProcessRunning(int pid) { return Reaper::instance().running(pid); }

int reaperPendingCount() { return Reaper::instance().pending(); }

}  // namespace platform
