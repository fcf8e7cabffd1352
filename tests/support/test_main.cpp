#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "deploy/listener_thread.h"
#include "deploy/pipes/ipc_channel.h"
#include "frame/host_callback_holder.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "support/test_env.h"

extern char** environ;

namespace {

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment() {
  Environment variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string::size_type equals = text.find('=');
    if (equals == std::string::npos) continue;
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return variables;
}

void restoreEnvironment(const Environment& saved) {
  for (const auto& [name, value] : currentEnvironment()) {
    if (saved.count(name) == 0) unsetenv(name.c_str());
  }
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

// Every test starts as it would in a process of its own: a fresh sandbox
// (HOME and NAXNATIVE_ROOT), the environment the binary started with, and
// none of the library's process-wide objects (the applet, the logger, the
// host's callback, the deployment listener and its channel) left over from
// the test before. So a binary run whole gives the same results as each of
// its tests run alone.
class FreshStartPerTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    owner_ = getpid();
    startEnvironment_ = currentEnvironment();
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    restoreEnvironment(startEnvironment_);
    naxtest::createSandbox();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    // Tests may fork helper processes; only the process that made the
    // sandbox cleans up after a test.
    if (getpid() != owner_) return;
    stopDEListenThread(std::chrono::seconds(2));
    IPC_Terminate_Channel();
    HostCallbackHolder::getInstance()->setCallback(nullptr);
    NaxApplet::freeInstance();
    // Closing the logger detaches from its semaphore sets; the last user
    // removes them, so test runs leave no sets behind.
    Logger::freeInstance();
    if (std::getenv("NAXTEST_KEEP_SANDBOX") == nullptr) naxtest::removeSandbox();
    restoreEnvironment(startEnvironment_);
  }

 private:
  pid_t owner_ = 0;
  Environment startEnvironment_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStartPerTest);
  return RUN_ALL_TESTS();
}
