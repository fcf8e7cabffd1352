/*
 * Checks writing a file whole and removing a path, on real files in a work folder that SetUp makes
 * in the sandbox. The write tests compare bytes, mode and the number of entries, so a temporary
 * file left beside the target would be noticed, and use a second hard link to tell replacement
 * from rewriting. The removal tests check both what disappears and what must stay, such as the
 * targets of links. Log text is read to see which failures are reported and which pass silently.
 */
#include "utils/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_env.h"
#include "utils/log_lines.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utilstest::enableUnbufferedLogging();
    base_ = naxtest::sandboxDir() + "/work";
    naxtest::makeDirs(base_);
  }

  // Names only, in no fixed order, so the tests compare the count.
  std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string base_;
};

// --- utilWriteBytesToFile ---------------------------------------------------

TEST_F(FilesTest, WriteStoresExactBytesWithModeAndNoLeftovers) {
  // The explicit length 6 keeps the NULs in second and last place; built from the literal alone,
  // the string would end after a.
  const std::string binary("a\0b\xff\n\0", 6);
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {{"empty.bin", ""}, {"binary.bin", binary}, {"text.xml", "<deploy/>"}};
  for (const Case& c : cases) {
    std::string path = base_ + "/" + c.name;
    ASSERT_TRUE(utilWriteBytesToFile(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), path))
        << c.name;
    EXPECT_EQ(naxtest::readFile(path), c.bytes) << c.name;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, static_cast<fs::perms>(0644));
  }
  EXPECT_EQ(entriesOf(base_).size(), 3u);
  EXPECT_EQ(utilstest::logText().find("Native-Utils"), std::string::npos);
}

TEST_F(FilesTest, WriteReplacesExistingFileAsAWhole) {
  std::string path = base_ + "/deploy.xml";
  naxtest::writeFile(path, "old content that is longer than the new one");
  // A second name for the old file shows it was replaced, not rewritten in
  // place: a reader holding the old file still sees the old content whole.
  fs::create_hard_link(path, base_ + "/old-link");
  const std::string fresh = "new";
  ASSERT_TRUE(utilWriteBytesToFile(fresh.data(), 3, path));
  EXPECT_EQ(naxtest::readFile(path), "new");
  EXPECT_EQ(naxtest::readFile(base_ + "/old-link"), "old content that is longer than the new one");
  EXPECT_EQ(entriesOf(base_).size(), 2u);
}

// A session's file skips the disk flushes but is still replaced whole, with
// its mode, and leaves nothing else behind.
TEST_F(FilesTest, EveryDurabilityReplacesTheFileWhole) {
  for (platform::FileDurability durability :
       {platform::FileDurability::kSurvivesCrash, platform::FileDurability::kForThisSession}) {
    const std::string path = base_ + "/deploy.xml";
    naxtest::writeFile(path, "old content that is longer than the new one");
    fs::create_hard_link(path, base_ + "/old-link");
    std::string error;
    // Mode 0640 differs from the 0644 seen through utilWriteBytesToFile, so the check below shows
    // that the mode passed in is the one applied.
    ASSERT_TRUE(platform::writeFileReplacing(path, "new", 3, 0640, &error, durability)) << error;
    EXPECT_EQ(naxtest::readFile(path), "new");
    EXPECT_EQ(naxtest::readFile(base_ + "/old-link"), "old content that is longer than the new one");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, static_cast<fs::perms>(0640));
    EXPECT_EQ(entriesOf(base_).size(), 2u);
    EXPECT_FALSE(
        platform::writeFileReplacing(base_ + "/missing/file", "x", 1, 0644, &error, durability));
    // Both names go before the next round, since create_hard_link throws when old-link already
    // exists.
    fs::remove(base_ + "/old-link");
    fs::remove(path);
  }
}

TEST_F(FilesTest, WriteFailsWithoutTouchingAnything) {
  naxtest::makeDirs(base_ + "/folder/inside");
  naxtest::writeFile(base_ + "/kept", "kept");
  const char bytes[] = "data";
  struct Case {
    std::string path;
    const char* bytes;
    unsigned length;
  } cases[] = {
      {"", bytes, 4},                          // no path at all
      {base_ + "/missing/file", bytes, 4},     // folder does not exist
      {base_ + "/folder", bytes, 4},           // a folder stands there
      {base_ + "/folder/", bytes, 4},          // names a folder
      {base_ + "/kept", nullptr, 4},           // no bytes for a non-zero length
  };
  // No row may change the disk: afterwards base_ still holds just folder and kept, and folder just
  // inside. The row with null bytes names an existing file to show that its old content survives
  // the refusal.
  for (const Case& c : cases) {
    EXPECT_FALSE(utilWriteBytesToFile(c.bytes, c.length, c.path)) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(base_ + "/folder/inside"));
  EXPECT_EQ(naxtest::readFile(base_ + "/kept"), "kept");
  EXPECT_EQ(entriesOf(base_).size(), 2u);
  EXPECT_EQ(entriesOf(base_ + "/folder").size(), 1u);
  EXPECT_EQ(utilstest::logText().find("Native-Utils"), std::string::npos);
}

// --- utilRemovePath ---------------------------------------------------------

TEST_F(FilesTest, RemoveTakesAWholeTree) {
  std::string tree = base_ + "/tmpfolder";
  naxtest::writeFile(tree + "/deploy.xml", "x");
  naxtest::writeFile(tree + "/icons/a/b/icon.png", "x");
  naxtest::writeFile(tree + "/.hidden", "x");
  naxtest::makeDirs(tree + "/empty");
  // Removing a file needs write permission on its folder, not on the file, so a read-only file
  // must not stop the removal.
  fs::permissions(tree + "/deploy.xml", fs::perms::owner_read);
  ASSERT_TRUE(utilRemovePath(tree));
  EXPECT_FALSE(naxtest::pathExists(tree));

  naxtest::writeFile(base_ + "/single", "x");
  ASSERT_TRUE(utilRemovePath(base_ + "/single"));
  EXPECT_FALSE(naxtest::pathExists(base_ + "/single"));
  EXPECT_EQ(utilstest::logText().find("Native-Utils"), std::string::npos);
}

TEST_F(FilesTest, RemoveNeverFollowsLinksOutOfTheTree) {
  std::string outside = base_ + "/outside";
  naxtest::writeFile(outside + "/precious.txt", "keep");
  std::string tree = base_ + "/tmpfolder";
  naxtest::makeDirs(tree + "/sub");
  fs::create_symlink(outside, tree + "/linkToFolder");
  fs::create_symlink(outside + "/precious.txt", tree + "/sub/linkToFile");
  // This link points at nothing, so a removal that asked about the target instead of the link
  // would find no entry and leave it behind.
  fs::create_symlink(base_ + "/nothing", tree + "/dangling");
  ASSERT_TRUE(utilRemovePath(tree));
  EXPECT_FALSE(naxtest::pathExists(tree));
  EXPECT_EQ(naxtest::readFile(outside + "/precious.txt"), "keep");

  // A link given as the path is removed itself; its target stays.
  fs::create_symlink(outside, base_ + "/link");
  ASSERT_TRUE(utilRemovePath(base_ + "/link"));
  EXPECT_FALSE(naxtest::pathExists(base_ + "/link"));
  EXPECT_EQ(naxtest::readFile(outside + "/precious.txt"), "keep");
}

TEST_F(FilesTest, RemoveOfMissingPathFailsWithInfoLine) {
  // A missing path is a failure, not a silent success, and the line names the step, here lstat,
  // followed by the path and the system's reason.
  EXPECT_FALSE(utilRemovePath(base_ + "/missing"));
  std::string log = utilstest::logText();
  EXPECT_NE(log.find(utilstest::utilsLine(
                "INFO", "NOTE Could not remove existing backup path. Error lstat " + base_ +
                            "/missing: No such file or directory.")),
            std::string::npos)
      << log;
}

TEST_F(FilesTest, RemoveRefusesPathsThatWouldReachBeyondTheFolder) {
  naxtest::writeFile(base_ + "/keep/sub/file", "x");
  std::string previous = fs::current_path().string();
  // With base_ as the working directory, keep and keep/sub name real folders, so they are refused
  // for being relative and not for being missing. The old directory is restored below so that
  // later tests are not affected.
  fs::current_path(base_);
  std::vector<std::string> refused = {
      "", "keep", "keep/sub", "./keep", "/", "//", base_ + "/keep/sub/..", base_ + "/keep/sub/.",
      base_ + "/keep/sub/../",
  };
  for (const std::string& path : refused) {
    EXPECT_FALSE(utilRemovePath(path)) << path;
  }
  fs::current_path(previous);
  EXPECT_EQ(naxtest::readFile(base_ + "/keep/sub/file"), "x");
  std::string log = utilstest::logText();
  // One line for each of the nine refused paths. The step named is remove, unlike the lstat of a
  // missing path, which tells a refusal from a failed lookup.
  EXPECT_EQ(utilstest::countOf(log, "[INFO] Native-Utils - NOTE Could not remove existing backup "
                                    "path. Error remove "),
            static_cast<int>(refused.size()))
      << log;
}

TEST_F(FilesTest, RemoveReportsWhatItCouldNotRemove) {
  if (geteuid() == 0) GTEST_SKIP() << "root may remove anything";
  std::string tree = base_ + "/tmpfolder";
  naxtest::writeFile(tree + "/locked/file", "x");
  naxtest::writeFile(tree + "/other", "x");
  // Without write permission the folder can be listed and entered, but its entries cannot be
  // unlinked. Root is not bound by these bits, hence the skip above.
  fs::permissions(tree + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(utilRemovePath(tree));
  // What could go went; what could not is named in the line.
  EXPECT_FALSE(naxtest::pathExists(tree + "/other"));
  EXPECT_TRUE(naxtest::pathExists(tree + "/locked/file"));
  std::string log = utilstest::logText();
  EXPECT_NE(log.find("Error unlink " + tree + "/locked/file: Permission denied."),
            std::string::npos)
      << log;
  // The write permission comes back so that the tree can be deleted after the test.
  fs::permissions(tree + "/locked", fs::perms::owner_all);
}

}  // namespace
