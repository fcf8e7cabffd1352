/*
 * Exercises the folder helpers on a real file tree: creating a path with its parents, telling
 * files from folders, and listing the folders directly inside another. SetUp creates base_ first;
 * each test then builds its entries below it, calls a helper and compares the outcome with the
 * file system and, in some tests, with the log text. Logging is part of what is checked: a failed
 * creation must be logged, whereas an existing folder or a failed listing must add no Native-Utils
 * line.
 */
#include "utils/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "utils/files.h"
#include "utils/log_lines.h"

namespace fs = std::filesystem;

namespace {

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utilstest::enableUnbufferedLogging();
    base_ = naxtest::sandboxDir() + "/work";
    naxtest::makeDirs(base_);
  }
  std::string base_;
};

// Follows links, since fs::status does. The mask keeps the set-id and sticky bits beside the rwx
// bits, so a comparison with 0755 also demands that those are clear.
fs::perms permissionsOf(const std::string& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

TEST_F(FoldersTest, CreateDirectoryMakesEveryParentWithModeIndependentOfUmask) {
  // Under this umask a plain mkdir with 0755 would give 0755 & ~077 = 0700, so the mode check
  // below fails unless the helper makes up for it.
  mode_t old = umask(077);
  std::string deep = base_ + "/a/b/c";
  bool made = utilCreateDirectory(deep);
  // Put back before the ASSERT, which returns from the test on failure and would leave the changed
  // umask to the rest of the process.
  umask(old);
  ASSERT_TRUE(made);
  // The parents are checked too: a helper that corrected only the last folder would leave a and
  // a/b at 0700.
  for (const std::string& folder : {base_ + "/a", base_ + "/a/b", deep}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(permissionsOf(folder), static_cast<fs::perms>(0755)) << folder;
  }
}

TEST_F(FoldersTest, CreateDirectoryOnExistingFolderSucceedsSilently) {
  std::string folder = base_ + "/exists";
  naxtest::makeDirs(folder);
  // Differs from the 0755 given to new folders, so a mode change on an existing folder would show.
  fs::permissions(folder, static_cast<fs::perms>(0700));
  EXPECT_TRUE(utilCreateDirectory(folder));
  EXPECT_TRUE(utilCreateDirectory(folder + "/"));
  // An existing folder keeps its mode: nothing was made.
  EXPECT_EQ(permissionsOf(folder), static_cast<fs::perms>(0700));
  EXPECT_EQ(utilstest::logText().find("Native-Utils"), std::string::npos);
}

TEST_F(FoldersTest, CreateDirectoryFailsAndLogsWhenSomethingIsInTheWay) {
  naxtest::writeFile(base_ + "/file", "x");
  // Three obstacles: a file at the target itself, a file where a parent should be, and an empty
  // path.
  struct Case {
    std::string path;
  } cases[] = {{base_ + "/file"}, {base_ + "/file/below"}, {""}};
  for (const Case& c : cases) {
    EXPECT_FALSE(utilCreateDirectory(c.path)) << c.path;
    std::string log = utilstest::logText();
    EXPECT_NE(log.find(utilstest::utilsLine("FATAL", "Error in creating Directory path " + c.path +
                                                         ".")),
              std::string::npos)
        << log;
  }
  std::string log = utilstest::logText();
  // The log gathers over the whole loop, so the count covers one reason line for each of the three
  // failures.
  EXPECT_EQ(utilstest::countOf(log, "[WARN] Native-Utils - Error is "), 3) << log;
  // The reason names the failing call and path.
  EXPECT_NE(log.find("Error is mkdir " + base_ + "/file: File exists."), std::string::npos) << log;
  EXPECT_EQ(naxtest::readFile(base_ + "/file"), "x");
}

TEST_F(FoldersTest, FileAndFolderTestsFollowLinks) {
  naxtest::writeFile(base_ + "/file", "x");
  naxtest::makeDirs(base_ + "/dir");
  fs::create_symlink(base_ + "/file", base_ + "/linkToFile");
  fs::create_symlink(base_ + "/dir", base_ + "/linkToDir");
  fs::create_symlink(base_ + "/nothing", base_ + "/dangling");
  // A dangling link and a path that runs through a file are neither file nor folder; both must
  // answer false.
  struct Case {
    std::string name;
    bool isFile;
    bool isDirectory;
  } cases[] = {
      {"/file", true, false},      {"/dir", false, true},      {"/linkToFile", true, false},
      {"/linkToDir", false, true}, {"/dangling", false, false}, {"/missing", false, false},
      {"/file/below", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utilIsFile(base_ + c.name), c.isFile) << c.name;
    EXPECT_EQ(utilIsDirectory(base_ + c.name), c.isDirectory) << c.name;
  }
  EXPECT_FALSE(utilIsFile(""));
  EXPECT_FALSE(utilIsDirectory(""));
}

TEST_F(FoldersTest, SubFolderListHoldsTopLevelFoldersAndLinksToFolders) {
  std::string folder = base_ + "/media";
  naxtest::makeDirs(folder + "/PayloadA/Inner");
  naxtest::makeDirs(folder + "/.hidden");
  naxtest::makeDirs(base_ + "/elsewhere");
  naxtest::writeFile(folder + "/file.xml", "x");
  fs::create_symlink(base_ + "/elsewhere", folder + "/linkToFolder");
  fs::create_symlink(folder + "/file.xml", folder + "/linkToFile");
  fs::create_symlink(base_ + "/nothing", folder + "/dangling");

  // The first entry is there to show that the helper appends behind what the caller already holds.
  std::vector<std::string> names = {"kept"};
  ASSERT_TRUE(utilGetSubFolderList(folder, &names));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "kept");
  std::vector<std::string> found(names.begin() + 1, names.end());
  // Directory order is unspecified, so the names are sorted; in byte order '.' comes before 'P'
  // and 'P' before 'l'.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{".hidden", "PayloadA", "linkToFolder"}));

  // Appends again, never clears.
  ASSERT_TRUE(utilGetSubFolderList(folder, &names));
  // One kept name plus three folders from each of two calls. The halves are then compared
  // unsorted, which relies on an unchanged folder being listed in the same order twice.
  EXPECT_EQ(names.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 4),
            std::vector<std::string>(names.begin() + 4, names.end()));
}

TEST_F(FoldersTest, SubFolderListOfEmptyFolderOrLinkToFolder) {
  naxtest::makeDirs(base_ + "/empty");
  std::vector<std::string> names = {"kept"};
  EXPECT_TRUE(utilGetSubFolderList(base_ + "/empty", &names));
  EXPECT_EQ(names, std::vector<std::string>{"kept"});

  naxtest::makeDirs(base_ + "/real/sub");
  fs::create_symlink(base_ + "/real", base_ + "/link");
  names.clear();
  EXPECT_TRUE(utilGetSubFolderList(base_ + "/link", &names));
  EXPECT_EQ(names, std::vector<std::string>{"sub"});
}

TEST_F(FoldersTest, SubFolderListFailsWithoutTouchingTheList) {
  naxtest::writeFile(base_ + "/file", "x");
  naxtest::makeDirs(base_ + "/locked/sub");
  fs::permissions(base_ + "/locked", fs::perms::none);
  std::vector<std::string> cases = {base_ + "/file", base_ + "/missing", ""};
  // Root reads any folder, so the unreadable case holds only for other users.
  if (geteuid() != 0) cases.push_back(base_ + "/locked");
  for (const std::string& path : cases) {
    std::vector<std::string> names = {"kept"};
    EXPECT_FALSE(utilGetSubFolderList(path, &names)) << path;
    EXPECT_EQ(names, std::vector<std::string>{"kept"}) << path;
  }
  // Owner rights come back because a user other than root could not remove the tree below a locked
  // folder.
  fs::permissions(base_ + "/locked", fs::perms::owner_all);
  EXPECT_EQ(utilstest::logText().find("Native-Utils"), std::string::npos);
}

}  // namespace
