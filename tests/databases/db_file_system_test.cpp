/*
 * Runs the fs helpers on real files in the test sandbox and checks both what they return and what
 * they leave on disk. Each test builds its files with the naxtest helpers, calls one helper and
 * then reads back existence, mode, owner or bytes. Refusals are checked twice, by the result and
 * by the absence of anything new. The branches that need root are skipped for other users, while
 * the refusals meant for ordinary users run inside runUnprivileged, which hands the outcome back
 * as text.
 */
#include "databases/db_file_system.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "databases/db_as_user.h"
#include "databases/db_fixtures.h"
#include "databases/db_result.h"
#include "support/test_env.h"

namespace {

using dbfixture::runningAsRoot;

// Plain concatenation, so the paths used here do not depend on fsJoinPath, which is itself under
// test. The name may hold slashes, as in "missing/child".
std::string sandbox(const std::string& name) { return naxtest::sandboxDir() + "/" + name; }

// Keeps the permission bits together with setuid, setgid and sticky, so a sticky folder reads as
// 01777. The value for a failed stat lies outside the mask 07777 and so can never equal an
// expected mode. Links are followed.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
  return st.st_mode & 07777;
}

TEST(FsPathTests, FollowLinksAndReportMissingPaths) {
  naxtest::writeFile(sandbox("file"), "x");
  naxtest::makeDirs(sandbox("dir"));
  ASSERT_EQ(symlink(sandbox("file").c_str(), sandbox("link-to-file").c_str()), 0);
  ASSERT_EQ(symlink(sandbox("dir").c_str(), sandbox("link-to-dir").c_str()), 0);
  // Nothing makes "nowhere", so this link exists while its target does not. A check that looked at
  // the link itself would call it existing.
  ASSERT_EQ(symlink(sandbox("nowhere").c_str(), sandbox("dangling").c_str()), 0);
  struct Case {
    const char* name;
    bool exists, file, dir;
  } cases[] = {
      {"file", true, true, false},
      {"dir", true, false, true},
      {"link-to-file", true, true, false},
      {"link-to-dir", true, false, true},
      {"dangling", false, false, false},
      {"missing", false, false, false},
      {"file/below-a-file", false, false, false},
  };
  for (const Case& c : cases) {
    std::string path = sandbox(c.name);
    EXPECT_EQ(fsPathExists(path), c.exists) << c.name;
    EXPECT_EQ(fsIsRegularFile(path), c.file) << c.name;
    EXPECT_EQ(fsIsDirectory(path), c.dir) << c.name;
  }
}

// Trailing slashes are dropped before the last part is removed, so "a/b/" gives "a" and not "a/b".
// A path without a slash, and the empty path, give ".", and a path of slashes alone stays "/".
TEST(FsGetParentPath, BehavesAsDirname) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/a/b", "/a"}, {"/a", "/"},     {"/", "/"},   {"b", "."},  {"", "."},
      {"a/b/", "a"},  {"/a//b", "/a"}, {"//a", "/"}, {"a/", "."}, {"///", "/"},
  };
  for (const Case& c : cases) {
    // A starting value that no case expects shows that the result is written even for "" and "/".
    std::string parent = "unchanged";
    EXPECT_TRUE(fsGetParentPath(c.path, &parent));
    EXPECT_EQ(parent, c.parent) << "'" << c.path << "'";
  }
}

// Slashes that meet at the seam become one: "/a/" and "//b" give "/a/b". An empty relative part
// adds no slash at all, while a slash at the end of the relative part is kept.
TEST(FsJoinPath, JoinsWithExactlyOneSlash) {
  struct Case {
    const char* base;
    const char* relative;
    const char* joined;
  } cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "//b", "/a/b"}, {"/a", "", "/a"},
      {"/a", "/", "/a/"},  {"/a", "b/", "/a/b/"},  {"/", "Library", "/Library"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(fsJoinPath(c.base, c.relative, &out));
    EXPECT_EQ(out, c.joined) << c.base << " + " << c.relative;
  }
}

TEST(FsJoinPath, RefusesInputsLongerThanTheLimitTogether) {
  std::string out = "untouched";
  // 1000 + 24 = 1024 characters is the longest accepted input, and the joined path is then 1000 +
  // 1 + 24 = 1025 long. One more character is refused and leaves the output as it was.
  EXPECT_TRUE(fsJoinPath(std::string(1000, 'a'), std::string(24, 'b'), &out));
  EXPECT_EQ(out.size(), 1025u);  // the slash is not counted against the limit
  out = "untouched";
  EXPECT_FALSE(fsJoinPath(std::string(1000, 'a'), std::string(25, 'b'), &out));
  EXPECT_EQ(out, "untouched");
}

TEST(FsMakeDirectory, AsRootMakesOneFolderWithItsModeAndLeavesTheUmask) {
  if (!runningAsRoot()) GTEST_SKIP() << "folder creation is root only";
  // A umask of 077 would cut a plain mkdir with mode 0775 down to 0700, so the 0775 expected below
  // needs the mode to be set explicitly.
  mode_t previous = umask(077);
  int made = fsMakeDirectory(sandbox("new"));
  // The umask can only be read by setting it, so this one call both fetches the value left by
  // fsMakeDirectory and restores the old one. It comes before the checks so that the rest of the
  // process gets its umask back.
  mode_t during = umask(previous);
  EXPECT_EQ(made, kVoskOK);
  EXPECT_EQ(during, 077u) << "the umask must not be changed";
  EXPECT_EQ(modeOf(sandbox("new")), 0775u) << "the mode is set on the folder, not by the umask";

  naxtest::writeFile(sandbox("plain-file"), "x");
  EXPECT_EQ(fsMakeDirectory(sandbox("new")), kVoskOK) << "an existing folder";
  EXPECT_EQ(fsMakeDirectory(sandbox("plain-file")), kVoskErrIO) << "an existing file";
  EXPECT_EQ(fsMakeDirectory(sandbox("missing/child")), kVoskErrIO) << "a missing parent";
  // Only one level is made per call: the failed call for "missing/child" must not leave "missing"
  // behind.
  EXPECT_FALSE(fsPathExists(sandbox("missing")));
  // A name of 300 characters is past the 255 bytes that common file systems allow. It counts as a
  // bad argument, not as the I/O error of a missing parent.
  EXPECT_EQ(fsMakeDirectory(sandbox(std::string(300, 'n'))), kVoskErrInvalidArgument);
}

TEST(FsMakeDirectory, RefusesAUserThatIsNotRootWithoutTouchingAnything) {
  std::string parent = sandbox("writable");
  naxtest::makeDirs(parent);
  // With the parent writable for everyone, the refusal has to come from fsMakeDirectory itself and
  // not from the folder's permissions.
  chmod(parent.c_str(), 0777);
  std::string out = dbfixture::runUnprivileged(
      [&] { return std::to_string(fsMakeDirectory(parent + "/child")); });
  // The result code in decimal, since the lambda returns text. It is the code that mapSQLiteResult
  // gives for SQLITE_PERM.
  EXPECT_EQ(out, "11");
  EXPECT_FALSE(fsPathExists(parent + "/child"));
}

TEST(FsCopyFile, CopiesEveryByteWithTheSourceMode) {
  std::string content;
  // 7 and 256 share no factor, so the low byte runs through all 256 values before it repeats. The
  // content therefore holds zero bytes and newlines, which a copy treating it as text would
  // damage.
  for (int i = 0; i < 50000; ++i) content.push_back(static_cast<char>(i * 7));
  naxtest::writeFile(sandbox("source"), content);
  chmod(sandbox("source").c_str(), 0640);
  ASSERT_TRUE(fsCopyFile(sandbox("source"), sandbox("copy")));
  EXPECT_EQ(naxtest::readFile(sandbox("copy")), content);
  EXPECT_EQ(modeOf(sandbox("copy")), 0640u);

  // Four bytes over 50000: without truncation the old tail would still follow "tiny".
  naxtest::writeFile(sandbox("shorter"), "tiny");
  ASSERT_TRUE(fsCopyFile(sandbox("shorter"), sandbox("copy")));
  EXPECT_EQ(naxtest::readFile(sandbox("copy")), "tiny") << "an existing destination is truncated";
}

TEST(FsCopyFile, FailsWithoutWritingForAMissingSourceOrDestinationFolder) {
  EXPECT_FALSE(fsCopyFile(sandbox("missing"), sandbox("copy")));
  EXPECT_FALSE(fsPathExists(sandbox("copy")));
  naxtest::writeFile(sandbox("source"), "data");
  EXPECT_FALSE(fsCopyFile(sandbox("source"), sandbox("no-folder/copy")));
  EXPECT_FALSE(fsPathExists(sandbox("no-folder")));
}

TEST(FsCopyFile, FailsForASourceTheUserCannotRead) {
  std::string folder = sandbox("shared");
  naxtest::makeDirs(folder);
  // Everyone may write in the folder, so only the unreadable source can stop the copy. Root reads
  // a file of mode 0000 anyway, hence the unprivileged run.
  chmod(folder.c_str(), 0777);
  naxtest::writeFile(folder + "/secret", "data");
  chmod((folder + "/secret").c_str(), 0000);
  std::string out = dbfixture::runUnprivileged([&] {
    return std::string(fsCopyFile(folder + "/secret", folder + "/copy") ? "copied" : "refused");
  });
  EXPECT_EQ(out, "refused");
  EXPECT_FALSE(fsPathExists(folder + "/copy"));
}

TEST(FsFixPermissions, SetsTheNormalAndWideModes) {
  struct Case {
    bool wide;
    unsigned folderMode, fileMode;
  } cases[] = {{false, 0755, 0644}, {true, 01777, 0666}};
  for (const Case& c : cases) {
    std::string folder = sandbox(c.wide ? "wide" : "normal");
    naxtest::writeFile(folder + "/db.db", "x");
    // Both start modes differ from every expected mode, so a call that changed nothing would fail
    // the checks.
    chmod(folder.c_str(), 0700);
    chmod((folder + "/db.db").c_str(), 0600);
    EXPECT_EQ(fsFixPermissions(folder, "db.db", c.wide), kVoskOK);
    EXPECT_EQ(modeOf(folder), c.folderMode) << (c.wide ? "wide" : "normal");
    EXPECT_EQ(modeOf(folder + "/db.db"), c.fileMode) << (c.wide ? "wide" : "normal");
  }
}

// A missing database file is no error, and it is not created: the folder still goes from 0700 to
// 0755.
TEST(FsFixPermissions, TreatsTheFolderWhenTheFileIsMissing) {
  std::string folder = sandbox("only-folder");
  naxtest::makeDirs(folder);
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(fsFixPermissions(folder, "missing.db", false), kVoskOK);
  EXPECT_EQ(modeOf(folder), 0755u);
  EXPECT_FALSE(fsPathExists(folder + "/missing.db"));
}

TEST(FsFixPermissions, AsRootGivesTheFilesToRootAndTheAdministratorsGroup) {
  if (!runningAsRoot()) GTEST_SKIP() << "changing owners is root only";
  std::string folder = sandbox("owned");
  naxtest::writeFile(folder + "/db.db", "x");
  // Files made by root already belong to user 0, so they are first given away. Otherwise the owner
  // check would pass without any change.
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((folder + "/db.db").c_str(), 65534, 65534), 0);
  fsFixPermissions(folder, "db.db", false);
  for (const std::string& path : {folder, folder + "/db.db"}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << path;
    EXPECT_EQ(st.st_gid, fsAdminGroupId()) << path;
  }
}

// The cache folder is writable by every user: a link planted there must not
// make root change the owner or mode of what it points to.
TEST(FsFixPermissions, NeverFollowsASymbolicLink) {
  std::string folder = sandbox("planted");
  naxtest::makeDirs(folder);
  naxtest::writeFile(sandbox("victim"), "x");
  chmod(sandbox("victim").c_str(), 0600);
  // The link stands where the database file is expected. A chmod that followed it would turn the
  // victim's 0600 into the wide 0666, which the comparison of modes below would show.
  ASSERT_EQ(symlink(sandbox("victim").c_str(), (folder + "/cache.db").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(sandbox("victim").c_str(), &before), 0);
  fsFixPermissions(folder, "cache.db", true);
  struct stat after {};
  ASSERT_EQ(stat(sandbox("victim").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(modeOf(folder), 01777u) << "the folder itself is still treated";
}

// The group database decides when it knows "admin", and 80, the id of that group on macOS, is the
// fallback.
TEST(FsAdminGroupId, IsTheAdminGroupOrEighty) {
  group* admin = getgrnam("admin");
  EXPECT_EQ(fsAdminGroupId(), admin != nullptr ? admin->gr_gid : 80u);
}

TEST(FsGetOrvexSupportPath, NamesTheFolderBelowTheMachineRootWithoutMakingIt) {
  std::string expected = naxtest::rootDir() + "/Library/Application Support/Orvex";
  std::string out;
  ASSERT_TRUE(fsGetOrvexSupportPath(&out));
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(fsPathExists(naxtest::rootDir() + "/Library")) << "nothing is created";

  // The same call is made with the parent folders present, so the answer must not depend on
  // whether they exist.
  naxtest::makeDirs(naxtest::rootDir() + "/Library/Application Support");
  ASSERT_TRUE(fsGetOrvexSupportPath(&out));
  EXPECT_EQ(out, expected);
}

}  // namespace
