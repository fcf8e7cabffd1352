#include "platform/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_env.h"

namespace {

struct stat statOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

unsigned modeOf(const std::string& path) { return statOf(path).st_mode & 07777; }

class LogFileTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return naxtest::sandboxDir() + "/" + name; }
};

TEST_F(LogFileTest, PathPresentSeesEveryKindOfEntry) {
  naxtest::writeFile(at("file"), "x");
  naxtest::makeDirs(at("folder"));
  ASSERT_EQ(symlink("/nonexistent/target", at("dangling").c_str()), 0);
  EXPECT_TRUE(platform::pathPresent(at("file")));
  EXPECT_TRUE(platform::pathPresent(at("folder")));
  EXPECT_TRUE(platform::pathPresent(at("dangling")));
  EXPECT_FALSE(platform::pathPresent(at("missing")));
}

TEST_F(LogFileTest, MakeFolderSetsTheExactModeWhateverTheUmask) {
  mode_t old = umask(0277);
  EXPECT_EQ(platform::makeFolder(at("made"), 0700, nullptr), platform::FolderResult::kMade);
  umask(old);
  EXPECT_EQ(modeOf(at("made")), 0700u);

  chmod(at("made").c_str(), 0755);
  EXPECT_EQ(platform::makeFolder(at("made"), 0700, nullptr), platform::FolderResult::kExisted);
  EXPECT_EQ(modeOf(at("made")), 0755u) << "an existing folder keeps its mode";

  EXPECT_EQ(platform::makeFolder(at("missing/child"), 0700, nullptr),
            platform::FolderResult::kFailed);
}

TEST_F(LogFileTest, OpenForAppendCreatesWithTheExactModeOrAppends) {
  const std::string path = at("log");
  bool created = false;
  mode_t old = umask(0277);
  int fd = platform::openForAppend(path, 0600, nullptr, &created);
  umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(created);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(platform::writeAll(fd, "one\n", 4));
  platform::closeFile(fd);

  chmod(path.c_str(), 0644);
  fd = platform::openForAppend(path, 0600, nullptr, &created);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(created);
  EXPECT_TRUE(platform::writeAll(fd, "two\n", 4));
  platform::closeFile(fd);
  EXPECT_EQ(naxtest::readFile(path), "one\ntwo\n");
  EXPECT_EQ(modeOf(path), 0644u);
}

// A link or a FIFO at the log file's place is refused: nothing is written
// through a link, and a FIFO without a reader does not hang the caller.
TEST_F(LogFileTest, OpenForAppendRefusesLinksAndSpecialFiles) {
  naxtest::writeFile(at("target"), "precious\n");
  ASSERT_EQ(symlink(at("target").c_str(), at("link").c_str()), 0);
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  naxtest::makeDirs(at("folder"));
  for (const char* name : {"link", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    bool created = true;
    EXPECT_EQ(platform::openForAppend(at(name), 0600, nullptr, &created), -1);
  }
  EXPECT_EQ(naxtest::readFile(at("target")), "precious\n");
}

TEST_F(LogFileTest, WriteAllWritesEverythingOrFails) {
  EXPECT_FALSE(platform::writeAll(-1, "x", 1));
  std::string big(1 << 20, 'b');
  bool created = false;
  int fd = platform::openForAppend(at("big"), 0600, nullptr, &created);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::writeAll(fd, big.data(), big.size()));
  platform::closeFile(fd);
  EXPECT_EQ(naxtest::readFile(at("big")).size(), big.size());
}

TEST_F(LogFileTest, NewFoldersAndFilesAreHandedToTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const platform::FileOwner owner{65534, 65534};
  ASSERT_EQ(platform::makeFolder(at("owned"), 0700, &owner), platform::FolderResult::kMade);
  EXPECT_EQ(statOf(at("owned")).st_uid, 65534u);
  EXPECT_EQ(statOf(at("owned")).st_gid, 65534u);
  EXPECT_EQ(modeOf(at("owned")), 0700u);

  bool created = false;
  int fd = platform::openForAppend(at("owned/log"), 0600, &owner, &created);
  ASSERT_GE(fd, 0);
  platform::closeFile(fd);
  EXPECT_EQ(statOf(at("owned/log")).st_uid, 65534u);
  EXPECT_EQ(modeOf(at("owned/log")), 0600u);

  // An existing file keeps its owner.
  naxtest::writeFile(at("mine"), "");
  fd = platform::openForAppend(at("mine"), 0600, &owner, &created);
  ASSERT_GE(fd, 0);
  platform::closeFile(fd);
  EXPECT_FALSE(created);
  EXPECT_EQ(statOf(at("mine")).st_uid, 0u);

  const platform::FileOwner userOnly{65534, platform::kNoGroupChange};
  ASSERT_EQ(platform::makeFolder(at("user-only"), 0700, &userOnly), platform::FolderResult::kMade);
  EXPECT_EQ(statOf(at("user-only")).st_uid, 65534u);
  EXPECT_EQ(statOf(at("user-only")).st_gid, getegid());
}

}  // namespace
