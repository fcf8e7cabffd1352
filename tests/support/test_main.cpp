#include <gtest/gtest.h>
#include <unistd.h>

#include "frame/logger.h"
#include "support/test_env.h"

namespace {

// Tests may fork helper processes; only the process that made the sandbox
// removes it.
class SandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    owner_ = getpid();
    naxtest::createSandbox();
  }
  void TearDown() override {
    if (getpid() != owner_) return;
    // Closing the logger detaches from its semaphore sets; the last user
    // removes them, so test runs leave no sets behind.
    Logger::freeInstance();
    if (std::getenv("NAXTEST_KEEP_SANDBOX") == nullptr) naxtest::removeSandbox();
  }

 private:
  pid_t owner_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
  return RUN_ALL_TESTS();
}
