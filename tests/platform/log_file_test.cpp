/*
 * Exercises the folder, append and lock helpers of the platform layer on real entries in the
 * sandbox, where names are looked up relative to an open folder descriptor. A folder chain is
 * opened or made first, a log file is then opened inside it, and writes and locks work on that
 * file's descriptor. The checks look at the file system itself: mode bits, owners, content and the
 * device and inode behind a descriptor. Cases that hand an entry to another user need root and are
 * skipped otherwise.
 */
#include "platform/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/test_env.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct stat statOf(const std::string& path) {
  // lstat describes a link itself and not its target. The zeroed struct makes an absent path show
  // mode 0, which none of the expected modes equals.
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
unsigned modeOf(const std::string& path) { return statOf(path).st_mode & 07777; }

// The identity of the folder a descriptor stands for.
bool sameFolder(int fd, const std::string& path) {
  // An inode number is unique only within one file system, so the device is compared too. stat
  // follows links, so a path through a link matches the folder it leads to.
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Holds a descriptor of the sandbox folder for the length of one test; openForAppend resolves its
// names against it, while at() gives the full path of the same entry for direct checks.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::openRetrying(naxtest::sandboxDir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder_, 0);
  }
  void TearDown() override { platform::closeFile(folder_); }
  std::string at(const std::string& name) const { return naxtest::sandboxDir() + "/" + name; }
  int openForAppend(const char* name, const platform::FileOwner* owner, bool* created) {
    return platform::openForAppendIn(folder_, name, 0600, owner, created);
  }

  int folder_ = -1;
};

TEST_F(LogFileTest, PresentInSeesEveryKindOfEntry) {
  naxtest::writeFile(at("file"), "x");
  naxtest::makeDirs(at("folder"));
  // The target does not exist, so a lookup that followed the link would report the entry as
  // missing.
  ASSERT_EQ(symlink("/nonexistent/target", at("dangling").c_str()), 0);
  EXPECT_TRUE(platform::presentIn(folder_, "file"));
  EXPECT_TRUE(platform::presentIn(folder_, "folder"));
  EXPECT_TRUE(platform::presentIn(folder_, "dangling"));
  EXPECT_FALSE(platform::presentIn(folder_, "missing"));
  EXPECT_FALSE(platform::presentIn(-1, "file"));
}

TEST_F(LogFileTest, AFolderChainIsMadeWithTheExactModeWhateverTheUmask) {
  const platform::LinkRule follow = platform::LinkRule::kFollowOwn;
  // This umask strips more than the requested mode can bear: 0700 & ~0277 is 0500, a folder its
  // owner cannot write to. Getting 0700 therefore needs the mode to be set apart from the
  // creation. The umask belongs to the whole process, so it is put back before any assertion can
  // leave the test.
  mode_t old = umask(0277);
  int fd = platform::openFolderChain(naxtest::sandboxDir(), {"made", "below"}, 0700, nullptr,
                                     follow);
  umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(sameFolder(fd, at("made/below")));
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  platform::closeFile(fd);
  EXPECT_EQ(modeOf(at("made")), 0700u);
  EXPECT_EQ(modeOf(at("made/below")), 0700u);

  // 0755 differs from the 0700 asked for below, so a second call that reset the mode of an
  // existing folder would show.
  chmod(at("made").c_str(), 0755);
  fd = platform::openFolderChain(naxtest::sandboxDir(), {"made", "below"}, 0700, nullptr, follow);
  ASSERT_GE(fd, 0);
  platform::closeFile(fd);
  EXPECT_EQ(modeOf(at("made")), 0755u) << "an existing folder keeps its mode";

  // A plain file in the middle of the chain ends it with -1, and a missing base folder is an error
  // and is not created, unlike the names below it.
  naxtest::writeFile(at("file"), "");
  EXPECT_EQ(platform::openFolderChain(naxtest::sandboxDir(), {"file", "below"}, 0700, nullptr,
                                      follow),
            -1);
  EXPECT_EQ(platform::openFolderChain(at("missing"), {"below"}, 0700, nullptr, follow), -1);
  EXPECT_FALSE(naxtest::pathExists(at("missing")));
}

// A link on the way is followed only when the rule allows it and its owner is
// the effective user or root; a refused link makes nothing where it points.
TEST_F(LogFileTest, ALinkInAFolderChainIsFollowedOnlyWhenOwnAndAllowed) {
  struct Case {
    const char* name;
    bool linkFirst;  // else the second name is the link
    uid_t owner;
    platform::LinkRule rule;
    bool followed;
  };
  const uid_t self = geteuid();
  const Case cases[] = {
      {"own link, followed", true, self, platform::LinkRule::kFollowOwn, true},
      {"own link further down", false, self, platform::LinkRule::kFollowOwn, true},
      {"own link, refused by rule", true, self, platform::LinkRule::kRefuse, false},
      {"root's link", true, 0, platform::LinkRule::kFollowOwn, true},
      {"a stranger's link", true, 65534, platform::LinkRule::kFollowOwn, false},
      {"a stranger's link further down", false, 65534, platform::LinkRule::kFollowOwn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root, the three cases whose owner is the user itself still run; as root, self is 0
    // and the case of root's link is one more own link.
    if (c.owner != self && geteuid() != 0) continue;  // only root can plant it
    // The index of the case, taken from its address, gives each one its own folders (chain-0,
    // chain-1 and so on), so no link or Logs folder of an earlier case is in the way.
    const std::string base = at(std::string("chain-") + std::to_string(&c - cases));
    const std::string target = base + "-target";
    naxtest::makeDirs(base + "/first");
    naxtest::makeDirs(target);
    const std::string link = c.linkFirst ? base + "/Library" : base + "/first/Library";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link and leaves the target's owner alone; the rule under
    // test looks at the link.
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
    std::vector<std::string> names = c.linkFirst ? std::vector<std::string>{"Library", "Logs"}
                                                 : std::vector<std::string>{"first", "Library", "Logs"};
    int fd = platform::openFolderChain(base, names, 0700, nullptr, c.rule);
    EXPECT_EQ(fd >= 0, c.followed);
    // Logs is the last name of either chain and would be made behind the link, so its presence in
    // the target tells whether the link was followed.
    EXPECT_EQ(naxtest::pathExists(target + "/Logs"), c.followed);
    if (fd >= 0) {
      EXPECT_TRUE(sameFolder(fd, target + "/Logs"));
    }
    platform::closeFile(fd);
  }
}

TEST_F(LogFileTest, OpenForAppendCreatesWithTheExactModeOrAppends) {
  const std::string path = at("log");
  bool created = false;
  // Under this umask a plain create would give 0600 & ~0277, which is 0400.
  mode_t old = umask(0277);
  int fd = openForAppend("log", nullptr, &created);
  umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(created);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(platform::writeAll(fd, "one\n", 4));
  platform::closeFile(fd);

  // The second open asks for 0600 again; the mode must stay 0644 and the new line must land after
  // the old one.
  chmod(path.c_str(), 0644);
  fd = openForAppend("log", nullptr, &created);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(created);
  EXPECT_TRUE(platform::writeAll(fd, "two\n", 4));
  platform::closeFile(fd);
  EXPECT_EQ(naxtest::readFile(path), "one\ntwo\n");
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(platform::openForAppendIn(-1, "log", 0600, nullptr, &created), -1);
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
    EXPECT_EQ(openForAppend(name, nullptr, &created), -1);
  }
  // The link was opened for append by name, so the target's unchanged text shows that the open did
  // not go through it.
  EXPECT_EQ(naxtest::readFile(at("target")), "precious\n");
}

TEST_F(LogFileTest, WriteAllWritesEverythingOrFails) {
  EXPECT_FALSE(platform::writeAll(-1, "x", 1));
  std::string big(1 << 20, 'b');
  bool created = false;
  int fd = openForAppend("big", nullptr, &created);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::writeAll(fd, big.data(), big.size()));
  platform::closeFile(fd);
  EXPECT_EQ(naxtest::readFile(at("big")).size(), big.size());
}

// The file's own lock keeps out another process that opened the file, for as
// long as it is held; the wait for it is bounded.
TEST_F(LogFileTest, TheFilesOwnLockExcludesOtherOpenersWithinABound) {
  bool created = false;
  int fd = openForAppend("locked", nullptr, &created);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(platform::lockFileWithin(fd, milliseconds(100)));
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  // The child opens the file anew and does not use the parent's descriptor, so its lock request
  // competes with the parent's. It first reports over the pipe whether it waited its bound, then
  // waits again for the parent to let go.
  pid_t child = naxtest::startChild([&] {
    int own = platform::openForAppendIn(folder_, "locked", 0600, nullptr, &created);
    Clock::time_point start = Clock::now();
    bool got = platform::lockFileWithin(own, milliseconds(150));
    // The bound is 150 ms and 140 ms is accepted, which leaves 10 ms for timer rounding. 'w'
    // stands for a wait that ended without the lock, 'x' for anything else.
    char verdict = !got && Clock::now() - start >= milliseconds(140) ? 'w' : 'x';
    if (write(result[1], &verdict, 1) != 1) return 1;
    got = platform::lockFileWithin(own, milliseconds(5000));  // given back meanwhile
    return got && platform::unlockFile(own) ? 0 : 2;
  });
  char verdict = 0;
  // This read blocks until the first wait of the child is over, so the parent does not unlock too
  // early and spoil the verdict.
  ASSERT_EQ(read(result[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, 'w') << "the second opener did not wait its bound";
  // The lock is kept a little longer so that the child's second wait can begin while it is still
  // held.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(platform::unlockFile(fd));
  EXPECT_EQ(naxtest::waitChild(child), 0);
  platform::closeFile(fd);
  close(result[0]);
  close(result[1]);
  EXPECT_FALSE(platform::lockFileWithin(-1, milliseconds(10)));
  EXPECT_FALSE(platform::unlockFile(-1));
}

TEST_F(LogFileTest, NewFoldersAndFilesAreHandedToTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const platform::FileOwner owner{65534, 65534};
  // The same owner is given to the folder and then to the file made inside it; both must end up
  // with that owner and still have the exact mode.
  int owned = platform::openFolderChain(naxtest::sandboxDir(), {"owned"}, 0700, &owner,
                                        platform::LinkRule::kRefuse);
  ASSERT_GE(owned, 0);
  EXPECT_EQ(statOf(at("owned")).st_uid, 65534u);
  EXPECT_EQ(statOf(at("owned")).st_gid, 65534u);
  EXPECT_EQ(modeOf(at("owned")), 0700u);

  bool created = false;
  int fd = platform::openForAppendIn(owned, "log", 0600, &owner, &created);
  ASSERT_GE(fd, 0);
  platform::closeFile(fd);
  platform::closeFile(owned);
  EXPECT_EQ(statOf(at("owned/log")).st_uid, 65534u);
  EXPECT_EQ(modeOf(at("owned/log")), 0600u);

  // An existing file keeps its owner.
  naxtest::writeFile(at("mine"), "");
  // The file was made by root just before, so it must still belong to user 0 although an owner is
  // passed.
  fd = openForAppend("mine", &owner, &created);
  ASSERT_GE(fd, 0);
  platform::closeFile(fd);
  EXPECT_FALSE(created);
  EXPECT_EQ(statOf(at("mine")).st_uid, 0u);

  // With kNoGroupChange only the user is handed over, and the group stays the one the process
  // creates files with.
  const platform::FileOwner userOnly{65534, platform::kNoGroupChange};
  int userFolder = platform::openFolderChain(naxtest::sandboxDir(), {"user-only"}, 0700,
                                             &userOnly, platform::LinkRule::kRefuse);
  ASSERT_GE(userFolder, 0);
  platform::closeFile(userFolder);
  EXPECT_EQ(statOf(at("user-only")).st_uid, 65534u);
  EXPECT_EQ(statOf(at("user-only")).st_gid, getegid());
}

}  // namespace
