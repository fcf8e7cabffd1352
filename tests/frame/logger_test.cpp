/*
 * Drives the logger in a sandboxed home folder and judges it by the Kesto.log it leaves there. A
 * line passes from a level method into a small buffer and from there to the file, when the next
 * line no longer fits, when the logger is freed, or at once if a flag file asks for it; tests of
 * buffered lines therefore free the logger before they read. Levels are off until setVerbosity is
 * called, so that call comes before any line that should appear. The later tests hold or squat the
 * buffer lock and the file lock, and use child processes to show that lines are neither torn nor
 * held up.
 */
#include "frame/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/process_semaphore_lock.h"
#include "frame/semaphore_lock.h"
#include "platform/users.h"
#include "support/child_process.h"
#include "support/other_users.h"
#include "support/test_env.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Day and month are capture groups, so in a longer pattern that starts with this one the first
// group of its own is number 3.
const char kTimeStamp[] =
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}";

// Reports that nobody is at the console, so results do not depend on who is logged in on the test
// machine.
bool noConsoleUser(platform::UserId*) { return false; }

std::string logsDir() { return naxtest::homeDir() + "/Library/Logs"; }

std::vector<std::string> fileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(naxtest::readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> logLines() { return fileLines(naxtest::logFilePath()); }

// The message part of a line ("... [LEVEL] component - message").
std::string messageOf(const std::string& line) {
  std::string::size_type dash = line.find(" - ");
  return dash == std::string::npos ? "" : line.substr(dash + 3);
}

// Looks at the entry itself and not at the target of a link. 07777 keeps the permission and
// special bits and drops the file type; 0 stands for an entry that cannot be examined.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A message that makes an INFO line of "NAXNative" exactly `length` long:
// 24 characters of time stamp and 20 of "\t[INFO] NAXNative - ".
std::string messageForLineOf(std::size_t length, char fill) {
  // For 300 this gives 256 fill characters, as 24 + 20 + 256 = 300. The length must be at least
  // 44, since the subtraction is unsigned and would wrap around.
  return std::string(length - 44, fill);
}

using naxtest::startChild;
using naxtest::waitChild;

std::vector<std::string> messagesOf(const std::vector<std::string>& lines) {
  std::vector<std::string> messages;
  for (const std::string& line : lines) messages.push_back(messageOf(line));
  return messages;
}

// A home folder of its own below /tmp (which every user can reach, unlike the
// sandbox), owned by uid; removed with the object.
class HomeOf {
 public:
  // The path stays empty when the folder cannot be made or given to uid, so callers check path()
  // before they use it.
  explicit HomeOf(uid_t uid) {
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "/tmp/naxtest-home-XXXXXX");
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
    if (!path_.empty() && chown(path_.c_str(), uid, uid) != 0) path_.clear();
  }
  ~HomeOf() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // The destructor deletes the folder, so a copy would remove it while the other object still uses
  // it.
  HomeOf(const HomeOf&) = delete;
  HomeOf& operator=(const HomeOf&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setConsoleUserQueryForTesting(noConsoleUser); }
  // Freeing the logger first closes it while the test's settings still hold. The default timeout
  // is shared by the whole process, so tests that shorten it rely on this reset.
  void TearDown() override {
    Logger::freeInstance();
    SemaphoreLock::setDefaultTimeout(SemaphoreLock::kDefaultTimeout);
    platform::setConsoleUserQueryForTesting(nullptr);
  }
  // Without a component setVerbosity writes no lines of its own, so a test sees just the lines it
  // logs.
  static Logger* loggerAt(int verbosity, const char* component = nullptr) {
    Logger* logger = Logger::getInstance();
    logger->setVerbosity(verbosity, component);
    return logger;
  }
  // The file is empty because only its presence counts.
  static void flag(const std::string& name) { naxtest::writeFile(logsDir() + "/" + name, ""); }
};

TEST_F(LoggerTest, WritesTimeStampLevelComponentAndMessage) {
  loggerAt(4)->info("NAXNative", "hello %d %s", 42, "world");
  // A single short line stays in the buffer, so the file can be checked only after this.
  Logger::freeInstance();
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(std::string(kTimeStamp) + "\t\\[INFO\\] NAXNative - hello 42 world")))
      << lines[0];
  EXPECT_EQ(naxtest::readFile(naxtest::logFilePath()).back(), '\n');
}

TEST_F(LoggerTest, TimeStampIsTheCtimeFormWithoutNewline) {
  // The clock may tick over during the call, so the stamp may match the second before or the
  // second after it.
  std::time_t before = std::time(nullptr);
  std::string stamp = Logger::getTimeStamp();
  std::time_t after = std::time(nullptr);
  char expectedBefore[32];
  char expectedAfter[32];
  std::tm local{};
  std::strftime(expectedBefore, sizeof expectedBefore, "%a %b %e %H:%M:%S %Y",
                localtime_r(&before, &local));
  std::strftime(expectedAfter, sizeof expectedAfter, "%a %b %e %H:%M:%S %Y",
                localtime_r(&after, &local));
  EXPECT_EQ(stamp.size(), 24u);
  EXPECT_TRUE(stamp == expectedBefore || stamp == expectedAfter) << stamp;
  EXPECT_TRUE(std::regex_match(stamp, std::regex(kTimeStamp))) << stamp;
}

// A level is written when the verbosity is greater than its threshold, not equal to it: 3 writes
// FATAL, ERROR and WARN but not INFO, and 0 writes nothing. The range from -1 to 7 goes past both
// ends. Each message names its verbosity, so one log can hold all the rounds and still be sorted
// out afterwards.
TEST_F(LoggerTest, VerbositySwitchesOnEveryLevelAboveItsThreshold) {
  const std::vector<std::pair<std::string, int>> thresholds = {
      {"FATAL", 0}, {"ERROR", 1}, {"WARN", 2}, {"INFO", 3}, {"DEBUG", 4}, {"TRACE", 5}};
  for (int verbosity = -1; verbosity <= 7; ++verbosity) {
    Logger* logger = loggerAt(verbosity);
    logger->fatal("C", "v%d FATAL", verbosity);
    logger->error("C", "v%d ERROR", verbosity);
    logger->warn("C", "v%d WARN", verbosity);
    logger->info("C", "v%d INFO", verbosity);
    logger->debug("C", "v%d DEBUG", verbosity);
    logger->trace("C", "v%d TRACE", verbosity);
    // Levels once on stay on, so each round needs a new logger or it would inherit nothing but
    // louder settings.
    Logger::freeInstance();
  }
  std::map<std::string, std::string> written;  // message -> level field
  for (const std::string& line : logLines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m,
                                 std::regex(std::string(kTimeStamp) + "\t\\[([A-Z]+)\\] C - (.*)")))
        << line;
    written[m[4]] = m[3];
  }
  for (int verbosity = -1; verbosity <= 7; ++verbosity) {
    for (const auto& [level, threshold] : thresholds) {
      std::string message = "v" + std::to_string(verbosity) + " " + level;
      bool expected = verbosity > threshold;
      // count is 1 only for a message that was written, so this catches both missing lines and
      // lines that should have been held back.
      EXPECT_EQ(written.count(message) == 1, expected) << message;
      if (expected && written.count(message)) {
        EXPECT_EQ(written[message], level);
      }
    }
  }
}

TEST_F(LoggerTest, LevelsStayOffUntilVerbosityIsSetAndAreNeverSwitchedOff) {
  // The fatal line is logged too early and is lost for good: raising the verbosity later does not
  // bring it back. Going from 6 down to 1 leaves TRACE on.
  Logger* logger = Logger::getInstance();
  logger->fatal("C", "before");
  logger->setVerbosity(6, nullptr);
  logger->setVerbosity(1, nullptr);
  logger->trace("C", "still on");
  Logger::freeInstance();
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(messageOf(lines[0]), "still on");
}

// The level switches belong to the instance, so a new one does not take over the 6 of the one
// before it.
TEST_F(LoggerTest, AFreshLoggerStartsWithEveryLevelOff) {
  loggerAt(6);
  Logger::freeInstance();
  Logger::getInstance()->fatal("C", "from the fresh logger");
  Logger::freeInstance();
  EXPECT_TRUE(logLines().empty());
}

TEST_F(LoggerTest, VerbosityLinesNeedAComponent) {
  // The first logger gets no component and must leave the log empty; only the second may add the
  // two lines.
  loggerAt(4);
  Logger::freeInstance();
  EXPECT_TRUE(logLines().empty());

  loggerAt(4, "NAXNative");
  Logger::freeInstance();
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\t[INFO] NAXNative - Build Version - 1.0.161.0"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\t[INFO] NAXNative - Logging Level verbosity Set  to 4"),
            std::string::npos)
      << lines[1];
}

// Flag files raise the verbosity; any kind of entry counts, even a link that
// points nowhere.
TEST_F(LoggerTest, FlagFilesRaiseTheVerbosity) {
  // Starting from 4, wox.debug raises the verbosity to 5 and wox.trace to 6; with both present the
  // higher one wins.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> danglingLinks;
    std::vector<std::string> folders;
    int verbosity;
  };
  const Case cases[] = {
      {"none", {}, {}, {}, 4},
      {"debug", {"wox.debug"}, {}, {}, 5},
      {"trace", {"wox.trace"}, {}, {}, 6},
      {"both", {"wox.trace", "wox.debug"}, {}, {}, 6},
      {"dangling trace link", {}, {"wox.trace"}, {}, 6},
      {"dangling debug link", {}, {"wox.debug"}, {}, 5},
      {"folder named wox.debug", {}, {}, {"wox.debug"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    naxtest::makeDirs(logsDir());
    for (const std::string& name : c.files) flag(name);
    for (const std::string& name : c.danglingLinks) {
      ASSERT_EQ(symlink("/nonexistent/target", (logsDir() + "/" + name).c_str()), 0);
    }
    for (const std::string& name : c.folders) naxtest::makeDirs(logsDir() + "/" + name);

    Logger* logger = loggerAt(4, "NAXNative");
    logger->debug("C", "debug line");
    logger->trace("C", "trace line");
    Logger::freeInstance();

    std::vector<std::string> messages;
    for (const std::string& line : logLines()) messages.push_back(messageOf(line));
    std::vector<std::string> expected = {
        "Build Version - 1.0.161.0",
        "Logging Level verbosity Set  to " + std::to_string(c.verbosity)};
    // DEBUG needs more than 4 and TRACE more than 5, so at 5 only the debug line follows the two
    // verbosity lines.
    if (c.verbosity >= 5) expected.push_back("debug line");
    if (c.verbosity >= 6) expected.push_back("trace line");
    EXPECT_EQ(messages, expected);

    // The log is appended to and the flags act by being there, so both must go before the next
    // case. unlink removes files and links without following them but fails on a folder, which is
    // then left to rmdir.
    std::remove(naxtest::logFilePath().c_str());
    for (const char* name : {"wox.trace", "wox.debug"}) {
      std::string path = logsDir() + "/" + name;
      if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    }
  }
}

TEST_F(LoggerTest, BufferFlagWritesEveryLineAtOnce) {
  naxtest::makeDirs(logsDir());
  // A link to nowhere is enough to turn buffering off. The log is then read while the logger is
  // still alive, which shows that nothing was waiting for freeInstance.
  ASSERT_EQ(symlink("/nonexistent/target", (logsDir() + "/wox.buffer").c_str()), 0);
  Logger* logger = loggerAt(4);
  for (int i = 0; i < 3; ++i) {
    logger->info("C", "line %d", i);
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(messageOf(lines.back()), "line " + std::to_string(i));
  }
}

// Three lines of 300 characters fit the 1 KB buffer (903 + 300 + 3 > 1023
// only for the fourth); the fourth goes out with them, in order.
TEST_F(LoggerTest, LinesAreBufferedUntilOneNoLongerFits) {
  Logger* logger = loggerAt(4);
  std::vector<std::string> messages;
  for (char fill : {'a', 'b', 'c', 'd'}) messages.push_back(messageForLineOf(300, fill));
  // Passing the text through "%s" keeps it from being read as a format string.
  for (int i = 0; i < 3; ++i) logger->info("NAXNative", "%s", messages[i].c_str());
  EXPECT_EQ(naxtest::readFile(naxtest::logFilePath()), "");

  // This line does not fit any more, so the buffer is written out ahead of it and all four lines
  // are in the file without freeing the logger.
  logger->info("NAXNative", "%s", messages[3].c_str());
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].size(), 300u);
    EXPECT_EQ(messageOf(lines[i]), messages[i]);
  }
}

TEST_F(LoggerTest, FreeInstanceWritesOutTheBuffer) {
  // The result tells whether there was a logger to free: false before the first use, true once,
  // then false again.
  EXPECT_FALSE(Logger::freeInstance());
  loggerAt(4)->warn("C", "buffered");
  EXPECT_EQ(naxtest::readFile(naxtest::logFilePath()), "");
  EXPECT_TRUE(Logger::freeInstance());
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(messageOf(lines[0]), "buffered");
  EXPECT_FALSE(Logger::freeInstance());
}

// The limit covers the whole line, not just the message. After the 44 characters in front, 979 of
// the 2000 x are left: 44 + 979 = 1023, and the newline makes 1024.
TEST_F(LoggerTest, LongMessagesAreCutToALineOf1023Characters) {
  Logger* logger = loggerAt(4);
  std::string longMessage(2000, 'x');
  logger->info("NAXNative", "%s", longMessage.c_str());
  std::string content = naxtest::readFile(naxtest::logFilePath());
  ASSERT_EQ(content.size(), 1024u)
      << "a line of 1023 does not fit beside the buffer: written at once";
  EXPECT_EQ(content.find('\n'), 1023u);
  EXPECT_EQ(content.back(), '\n');
}

TEST_F(LoggerTest, BytesOutsideAsciiPassUnchanged) {
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, so \x9fe would be read as one escape. The bytes ff and 80 are not valid UTF-8 and
  // must come through as well.
  loggerAt(4)->info("C", "%s",
                    "Gr\xc3\xbc\xc3\x9f"
                    "e \xff\x80 end");
  Logger::freeInstance();
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(messageOf(lines[0]),
            "Gr\xc3\xbc\xc3\x9f"
            "e \xff\x80 end");
}

// Made with exact modes whatever the umask; nobody but the owner has access.
TEST_F(LoggerTest, CreatesTheFileWithMode0600AndFoldersWith0700) {
  // Under this umask a plain create would turn 0600 into 0400 and 0700 into 0500, so the exact
  // modes show that the umask has no say. It is put back straight away so that it affects nothing
  // else. getInstance alone makes the folders and the file.
  mode_t old = umask(0277);
  Logger::getInstance();
  umask(old);
  EXPECT_EQ(modeOf(naxtest::homeDir() + "/Library"), 0700u);
  EXPECT_EQ(modeOf(logsDir()), 0700u);
  EXPECT_EQ(modeOf(naxtest::logFilePath()), 0600u);
}

TEST_F(LoggerTest, AnExistingFileKeepsItsModeAndContent) {
  // Folder and file get wider modes than the logger would choose, so a change of mode would be
  // noticed.
  naxtest::makeDirs(logsDir());
  chmod((naxtest::homeDir() + "/Library").c_str(), 0755);
  naxtest::writeFile(naxtest::logFilePath(), "earlier line\n");
  chmod(naxtest::logFilePath().c_str(), 0644);
  loggerAt(4)->info("C", "appended");
  Logger::freeInstance();
  EXPECT_EQ(modeOf(naxtest::logFilePath()), 0644u);
  EXPECT_EQ(modeOf(naxtest::homeDir() + "/Library"), 0755u);
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_EQ(messageOf(lines[1]), "appended");
}

// The longest path is "<home>/Library/Logs/wox.buffer" (home + 24): with a
// home of 999 bytes everything fits 1023, with 1000 logging is off.
TEST_F(LoggerTest, AHomeWhosePathsDoNotFitTurnsLoggingOff) {
  for (std::size_t length : {999u, 1000u}) {
    SCOPED_TRACE(length);
    std::string home = naxtest::sandboxDir() + "/h" + std::to_string(length);
    while (length - home.size() > 201) home += "/" + std::string(200, 'd');
    // The loop adds pieces of 201 bytes, since a single name may not be too long for the file
    // system, and leaves 1 to 201 bytes. With 500 to go it stops at 98, which becomes "/" and 97
    // letters. A rest of 1 goes onto the last name instead, because a lone "/" would be a trailing
    // slash.
    std::size_t left = length - home.size();
    home += left >= 2 ? "/" + std::string(left - 1, 'd') : std::string(left, 'e');
    ASSERT_EQ(home.size(), length);
    ASSERT_NE(home.back(), '/');
    naxtest::makeDirs(home);
    setenv("HOME", home.c_str(), 1);
    loggerAt(4)->fatal("C", "long home");
    Logger::freeInstance();
    // The fixture does not restore HOME, so it is done here, before any check can end the test.
    setenv("HOME", naxtest::homeDir().c_str(), 1);

    std::string logFile = home + "/Library/Logs/Kesto.log";
    if (length == 999) {
      std::vector<std::string> lines = fileLines(logFile);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(messageOf(lines[0]), "long home");
    } else {
      // One byte too many and not even the first folder is made.
      EXPECT_FALSE(naxtest::pathExists(home + "/Library"));
    }
  }
}

// A line that cannot get the file lock in time is dropped; buffered lines
// stay for the next batch, so nothing but that line is lost.
TEST_F(LoggerTest, ALineThatCannotGetTheFileLockIsDropped) {
  // Short enough to keep the test quick, long enough to measure that the logger really waited.
  SemaphoreLock::setDefaultTimeout(milliseconds(200));
  Logger* logger = loggerAt(4);
  SharedSemaphoreLock holder;
  ASSERT_TRUE(holder.open());

  std::vector<std::string> messages;
  for (char fill : {'a', 'b', 'c', 'd', 'e'}) messages.push_back(messageForLineOf(300, fill));
  // These three only go into the buffer, so they need no file lock yet.
  for (int i = 0; i < 3; ++i) logger->info("NAXNative", "%s", messages[i].c_str());

  // The fourth line forces the buffer out and so needs the file lock, which is held here. The
  // logger gives up after about 200 ms; the lower bound of 190 leaves room for clock rounding, and
  // the upper one shows that the wait is bounded.
  ASSERT_TRUE(holder.lock());
  Clock::time_point start = Clock::now();
  logger->info("NAXNative", "%s", messages[3].c_str());
  Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(190));
  EXPECT_LT(waited, milliseconds(2000));
  EXPECT_EQ(naxtest::readFile(naxtest::logFilePath()), "");
  ASSERT_TRUE(holder.unlock());

  // The buffer is still full with the first three lines, so the fifth forces it out again, this
  // time with the lock free. Only the fourth is missing.
  logger->info("NAXNative", "%s", messages[4].c_str());
  std::vector<std::string> got;
  for (const std::string& line : logLines()) got.push_back(messageOf(line));
  EXPECT_EQ(got, (std::vector<std::string>{messages[0], messages[1], messages[2], messages[4]}));
}

// Another local user who makes the set of one of our keys first, with any
// mode, and holds its mutex, must neither make the logger wait nor lose its
// lines. The shared key then gives way to the log file's own lock, which is
// said once per process; the buffer lock has no key at all. The stranger's set
// is left as it is. Run with the logging process as root and as a user.
TEST_F(LoggerTest, AStrangersSetUnderOurKeysNeitherStallsNorSilencesTheLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  struct Case {
    const char* name;
    bool sharedKey;  // else the buffer lock's key
    unsigned mode;
    uid_t logger;
  };
  const Case cases[] = {
      {"shared key, 0666, root", true, 0666, 0},
      {"shared key, 0600, root", true, 0600, 0},
      {"shared key, 0666, user", true, 0666, naxtest::kOtherUid},
      {"shared key, 0600, user", true, 0600, naxtest::kOtherUid},
      {"buffer key, 0666, root", false, 0666, 0},
      {"buffer key, 0666, user", false, 0666, naxtest::kOtherUid},
      {"buffer key, 0600, user", false, 0600, naxtest::kOtherUid},
  };
  // The child must finish within nine tenths of this, 900 ms, so even one full wait for a lock
  // makes it fail with code 3.
  constexpr milliseconds kLockTimeout(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HomeOf home(c.logger);
    ASSERT_FALSE(home.path().empty());
    // The buffer lock's key depends on the child's process id, so the child has to exist before
    // the key can be squatted. It waits on this pipe until that is done.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = startChild([&] {
      // The child must close its own copy of the write end, or its read would never see the end of
      // the pipe.
      close(go[1]);
      // Groups are dropped before the user id, because after setuid the process no longer has the
      // right to change them.
      if (c.logger != 0 &&
          (setgroups(0, nullptr) != 0 || setgid(c.logger) != 0 || setuid(c.logger) != 0)) {
        return 99;
      }
      setenv("HOME", home.path().c_str(), 1);
      SemaphoreLock::setDefaultTimeout(kLockTimeout);
      char byte = 0;
      // Nothing is ever written to the pipe: read returns 0 once the parent closes its end, and
      // anything else is an error.
      if (read(go[0], &byte, 1) != 0) return 2;
      Clock::time_point start = Clock::now();
      Logger* logger = Logger::getInstance();
      logger->setVerbosity(4, "NAXNative");
      for (const char* word : {"one", "two", "three"}) logger->info("C", "%s", word);
      Logger::freeInstance();
      // A second logger in the same process meets the same squatted key but must not give the
      // notice again.
      Logger::getInstance()->setVerbosity(4, "NAXNative");
      Logger::getInstance()->info("C", "again");
      Logger::freeInstance();
      return Clock::now() - start < kLockTimeout * 9 / 10 ? 0 : 3;
    });
    close(go[0]);
    const key_t key = c.sharedKey ? ftok(home.path().c_str(), kSharedLockProjectId)
                                  : naxtest::processKeyOf(home.path(), child);
    const int squatted = naxtest::squatSemaphoreSet(key, c.mode);
    // Closing the last write end lets the child start, now that the key is taken.
    close(go[1]);
    EXPECT_EQ(waitChild(child), 0) << "the logger waited on the stranger's set";
    // Checked only after the child has been waited for, so that a failure leaves no process
    // behind.
    ASSERT_GE(squatted, 0);

    char notice[96];
    std::snprintf(notice, sizeof notice,
                  "Shared log lock %x is not ours; using the log file's own lock",
                  static_cast<unsigned>(key));
    std::vector<std::string> expected = {"Build Version - 1.0.161.0",
                                         "Logging Level verbosity Set  to 4"};
    // The notice comes right after the first two verbosity lines and only for the shared key. It
    // is missing from the second logger's lines, which follow below.
    if (c.sharedKey) expected.push_back(notice);
    for (const char* message : {"one", "two", "three", "Build Version - 1.0.161.0",
                                "Logging Level verbosity Set  to 4", "again"}) {
      expected.push_back(message);
    }
    std::vector<std::string> lines =
        fileLines(home.path() + "/Library/Logs/Kesto.log");
    EXPECT_EQ(messagesOf(lines), expected);
    if (c.sharedKey && lines.size() > 2) {
      EXPECT_NE(lines[2].find("\t[WARN] NAXNative - "), std::string::npos) << lines[2];
    }

    // The set must still have the stranger as owner and its old mode: the logger may neither
    // remove it nor take it over.
    semid_ds info{};
    EXPECT_EQ(semctl(squatted, 0, IPC_STAT, &info), 0);
    EXPECT_EQ(info.sem_perm.uid, naxtest::kStrangerUid);
    EXPECT_EQ(info.sem_perm.mode & 0777, c.mode);
    EXPECT_EQ(semctl(squatted, 1, GETVAL), 0) << "the stranger still holds it";
    // A semaphore set outlives the processes that used it and would stay on the machine.
    semctl(squatted, 0, IPC_RMID);
  }
}

// A link on the way to the log folder is followed only when the effective
// user (or root) owns it; one of anyone else's turns logging off, and nothing
// is made or written where it points.
TEST_F(LoggerTest, ALinkedLibraryIsFollowedOnlyWhenItIsOurOwn) {
  struct Case {
    const char* name;
    bool linkLogs;  // else ~/Library itself is the link
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"our own ~/Library link", false, geteuid(), true},
      {"our own Logs link", true, geteuid(), true},
      {"a stranger's ~/Library link", false, naxtest::kStrangerUid, false},
      {"a stranger's Logs link", true, naxtest::kStrangerUid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a link to another user takes root, so other accounts run only the cases with their
    // own links.
    if (c.linkOwner != geteuid() && geteuid() != 0) continue;  // only root can plant it
    // The index of the case gives each its own home, so no link or log is left over from the one
    // before.
    const std::string home = naxtest::sandboxDir() + "/home-" + std::to_string(&c - cases);
    const std::string elsewhere = home + "-elsewhere";
    naxtest::makeDirs(home);
    naxtest::makeDirs(elsewhere);
    const std::string link = c.linkLogs ? home + "/Library/Logs" : home + "/Library";
    if (c.linkLogs) naxtest::makeDirs(home + "/Library");
    ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and change the target
    // folder.
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    setenv("HOME", home.c_str(), 1);
    loggerAt(4)->fatal("C", "through the link");
    Logger::freeInstance();
    setenv("HOME", naxtest::homeDir().c_str(), 1);

    // A linked Library still gets a Logs folder made inside the target, while a linked Logs
    // receives the file directly.
    const std::string logFile = c.linkLogs ? elsewhere + "/Kesto.log" : elsewhere + "/Logs/Kesto.log";
    if (c.followed) {
      EXPECT_EQ(messagesOf(fileLines(logFile)), std::vector<std::string>{"through the link"});
    } else {
      EXPECT_FALSE(naxtest::pathExists(c.linkLogs ? logFile : elsewhere + "/Logs"));
      // The target must stay empty, so the link is refused before any folder or file is made
      // through it.
      EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
  }
}

TEST_F(LoggerTest, ALineThatCannotGetTheBufferLockIsDropped) {
  SemaphoreLock::setDefaultTimeout(milliseconds(200));
  naxtest::makeDirs(logsDir());
  // With buffering off a line is written as soon as it is logged, so the log can be read while the
  // logger is alive.
  flag("wox.buffer");
  Logger* logger = loggerAt(4);
  // This lock is shared within one process, so holding it here shuts out the logger of the same
  // process. The first line is given up after 200 ms; the second shows that one failed wait does
  // not turn the logger off.
  ProcessSemaphoreLock holder;
  ASSERT_TRUE(holder.open());
  ASSERT_TRUE(holder.lock());
  logger->info("C", "dropped");
  ASSERT_TRUE(holder.unlock());
  logger->info("C", "kept");
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(messageOf(lines[0]), "kept");
}

// Processes of one console user share the file: no line of one may be cut
// into by another, and each process's lines keep their order; also when a
// stranger holds the shared key and the file's own lock stands in for it.
TEST_F(LoggerTest, ProcessesLoggingAtOnceNeverInterleave) {
  constexpr int kProcesses = 4;
  constexpr int kLines = 300;
  struct Case {
    bool buffered;
    bool squatted;
  };
  // Both ways of writing are run with the shared lock and with the one that stands in for it.
  for (Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    const bool buffered = c.buffered;
    SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
    SCOPED_TRACE(c.squatted ? "shared key squatted" : "shared key ours");
    int squatted = -1;
    if (c.squatted) {
      if (geteuid() != 0) continue;  // only root can act as the stranger
      squatted = naxtest::squatSemaphoreSet(
          ftok(naxtest::homeDir().c_str(), kSharedLockProjectId), 0666);
      ASSERT_GE(squatted, 0);
    }
    // The number of lines is checked exactly below, so lines of the previous case must not remain.
    std::remove(naxtest::logFilePath().c_str());
    naxtest::makeDirs(logsDir());
    std::string bufferFlag = logsDir() + "/wox.buffer";
    // The flag must be there before the children start, since each of them makes its own logger.
    if (!buffered) flag("wox.buffer");

    // All children wait for the end of this pipe and are let go together when the parent closes
    // it, so that they really compete.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < kProcesses; ++child) {
      children.push_back(startChild([&, child] {
        close(start[1]);
        char byte = 0;
        if (read(start[0], &byte, 1) != 0) return 2;
        Logger* logger = Logger::getInstance();
        logger->setVerbosity(4, nullptr);
        for (int i = 0; i < kLines; ++i) {
          std::string fill(100 + (i * 37 + child * 11) % 800, static_cast<char>('a' + child));
          logger->info("Child", "c%d n%d %s", child, i, fill.c_str());
        }
        // _exit runs no exit handlers or destructors, so lines still in the buffer would be lost
        // without this.
        Logger::freeInstance();
        _exit(0);
      }));
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) ASSERT_EQ(waitChild(pid), 0);
    // Left in place, the flag would turn the next buffered case into an unbuffered one. When it
    // was never made, the call just fails.
    unlink(bufferFlag.c_str());

    // next holds the number expected from each child. Children may alternate in any way, but a
    // child's own numbers must rise by one; with the total of 1200 lines this also rules out gaps
    // and repeats.
    std::vector<int> next(kProcesses, 0);
    const std::regex shape(std::string(kTimeStamp) +
                           "\t\\[INFO\\] Child - c([0-9]) n([0-9]+) ([a-z]+)");
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kLines));
    for (const std::string& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 120);
      int child = std::stoi(m[3]);
      int number = std::stoi(m[4]);
      ASSERT_LT(child, kProcesses);
      EXPECT_EQ(number, next[child]) << "lines of process " << child << " out of order";
      next[child] = number + 1;
      std::string fill = m[5];
      EXPECT_EQ(fill, std::string(100 + (number * 37 + child * 11) % 800,
                                  static_cast<char>('a' + child)));
    }
    if (squatted >= 0) semctl(squatted, 0, IPC_RMID);
  }
}

}  // namespace
