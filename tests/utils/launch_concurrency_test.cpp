// The reaper under load from several threads: programs launched at the same
// time from different threads, ending while others are being launched (so
// that the reaper's thread ends and starts again meanwhile), are all
// collected, and children the library did not launch keep their status.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_launch.h"
#include "utils/launch_children.h"

extern char** environ;

namespace {

TEST(LaunchConcurrencyTest, ProgramsLaunchedFromSeveralThreadsAreAllReaped) {
  pid_t own = -1;
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>("sleep 0.5; exit 5"), nullptr};
  ASSERT_EQ(posix_spawn(&own, "/bin/sh", nullptr, nullptr, argv, environ), 0);

  constexpr int kThreads = 4;
  constexpr int kLaunchesEach = 20;
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &started] {
      for (int i = 0; i < kLaunchesEach; ++i) {
        // Some end at once, some a little later, so the reaper's thread runs
        // out of work and is started again while launches go on.
        const char* body = (i + t) % 3 == 0 ? "sleep 0.05" : "exit 0";
        int pid = -1;
        if (platform::spawnDetachedProgram("/bin/sh", {"/bin/sh", "-c", body}, &pid) == 0) {
          ++started;
        }
        if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(started.load(), kThreads * kLaunchesEach);

  int status = 0;
  ASSERT_EQ(waitpid(own, &status, 0), own) << "the reaper took a child that was not its own";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_TRUE(launchtest::noChildLeft());
}

}  // namespace
