// Threads of one process logging at once: the buffer lock keeps every line
// whole and each thread's lines in order, with the shared file lock and with
// the file's own lock that stands in for it when a stranger holds its key.
// Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "frame/logger.h"
#include "frame/semaphore_lock.h"
#include "platform/users.h"
#include "support/other_users.h"
#include "support/test_env.h"

namespace {

constexpr int kThreads = 2;
constexpr int kLines = 400;

bool noConsoleUser(platform::UserId*) { return false; }

std::vector<std::string> logLines() {
  std::vector<std::string> lines;
  std::istringstream in(naxtest::readFile(naxtest::logFilePath()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string fillFor(int thread, int number) {
  return std::string(20 + (number * 53 + thread * 7) % 500, static_cast<char>('a' + thread));
}

void logFrom(int thread) {
  Logger* logger = Logger::getInstance();
  for (int i = 0; i < kLines; ++i) {
    logger->info("Thread", "t%d n%d %s", thread, i, fillFor(thread, i).c_str());
  }
}

// Every line whole, each thread's lines complete and in order.
void expectWholeOrderedLines() {
  const std::regex shape(
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}"
      "\t\\[INFO\\] Thread - t([0-9]) n([0-9]+) ([a-z]+)");
  std::vector<int> next(kThreads, 0);
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 120);
    int thread = std::stoi(m[1]);
    int number = std::stoi(m[2]);
    ASSERT_LT(thread, kThreads);
    EXPECT_EQ(number, next[thread]);
    next[thread] = number + 1;
    EXPECT_EQ(m[3].str(), fillFor(thread, number));
  }
}

// (buffered, shared key squatted by a stranger)
class LoggerConcurrencyTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  void SetUp() override { platform::setConsoleUserQueryForTesting(noConsoleUser); }
  void TearDown() override {
    Logger::freeInstance();
    platform::setConsoleUserQueryForTesting(nullptr);
    if (squatted_ >= 0) semctl(squatted_, 0, IPC_RMID);
  }
  int squatted_ = -1;
};

TEST_P(LoggerConcurrencyTest, ThreadsLoggingAtOnceNeverTearALine) {
  const auto [buffered, squatted] = GetParam();
  if (squatted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Before any thread exists: it forks the stranger.
    squatted_ = naxtest::squatSemaphoreSet(
        ftok(naxtest::homeDir().c_str(), kSharedLockProjectId), 0666);
    ASSERT_GE(squatted_, 0);
  }
  if (!buffered) naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.buffer", "");
  Logger::getInstance()->setVerbosity(4, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(logFrom, t);
  for (std::thread& thread : threads) thread.join();
  Logger::freeInstance();
  expectWholeOrderedLines();
}

INSTANTIATE_TEST_SUITE_P(
    Buffering, LoggerConcurrencyTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
      return std::string(std::get<0>(info.param) ? "Buffered" : "Unbuffered") +
             (std::get<1>(info.param) ? "OnTheFilesOwnLock" : "");
    });

// The listener thread logs while the host's thread sets the verbosity again.
TEST(LoggerVerbosityWhileLoggingTest, LevelFlagsMayChangeWhileAnotherThreadLogs) {
  platform::setConsoleUserQueryForTesting(noConsoleUser);
  Logger* logger = Logger::getInstance();
  logger->setVerbosity(4, nullptr);
  std::atomic<bool> stop{false};
  std::thread listener([logger, &stop] {
    int i = 0;
    while (!stop.load()) logger->debug("Thread", "debug %d", i++);
    logger->info("Thread", "done");
  });
  for (int round = 0; round < 200; ++round) logger->setVerbosity(4 + round % 3, nullptr);
  stop.store(true);
  listener.join();
  Logger::freeInstance();
  platform::setConsoleUserQueryForTesting(nullptr);
  std::vector<std::string> lines = logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\t[INFO] Thread - done"), std::string::npos);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.find("\t[DEBUG] Thread - debug ") != std::string::npos ||
                line.find("\t[INFO] Thread - done") != std::string::npos)
        << line;
  }
}

}  // namespace
