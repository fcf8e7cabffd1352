/*
 * Checks the mapping from a folder domain and type to a path, and which folders the lookup
 * creates. Expected paths are built on the sandbox's root and home, so nothing is compared with
 * the machine's real folders. The tables cover known and unknown pairs; the later tests cover the
 * two fixed folders and a lookup blocked by a file.
 */
#include "utils/special_folder_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(SpecialFolderPathsTest, EveryDomainAndTypeMapsBelowRootOrHomeAndIsMade) {
  struct Case {
    short domain;
    OSType type;
    std::string expected;
  } cases[] = {
      {platform::kLocalDomain, platform::kApplicationsFolderType, "/Applications"},
      {platform::kLocalDomain, platform::kApplicationSupportFolderType,
       "/Library/Application Support"},
      {platform::kLocalDomain, platform::kSharedUserDataFolderType, "/Users/Shared"},
      {platform::kLocalDomain, 0x757469C4u, "/Applications/Utilities"},
      {platform::kLocalDomain, platform::kFontsFolderType, "/Library/Fonts"},
      {platform::kLocalDomain, platform::kDomainLibraryFolderType, "/Library"},
      {platform::kLocalDomain, platform::kPreferencesFolderType, "/Library/Preferences"},
      {platform::kLocalDomain, 0xC4736372u, "/Library/ScriptingAdditions"},
      {platform::kUserDomain, platform::kPreferencesFolderType, "/Library/Preferences"},
      {platform::kUserDomain, platform::kApplicationSupportFolderType,
       "/Library/Application Support"},
      {platform::kUserDomain, platform::kRootFolderType, ""},
  };
  for (const Case& c : cases) {
    // Both domains give "/Library/Preferences", so the base alone tells the local path from the
    // user's.
    std::string base =
        c.domain == platform::kLocalDomain ? naxtest::rootDir() : naxtest::homeDir();
    std::string path;
    ASSERT_TRUE(utilGetFolderPath(c.domain, c.type, &path)) << c.expected;
    EXPECT_EQ(path, base + c.expected);
    EXPECT_TRUE(fs::is_directory(path)) << path;
  }
}

// A type is valid per domain: the root folder type maps to the home folder for the user domain
// above but is refused for the local one here. Refusal has to leave the output as it was.
TEST(SpecialFolderPathsTest, UnknownDomainOrTypeLeavesOutputUntouched) {
  struct Case {
    short domain;
    OSType type;
  } cases[] = {
      {0, platform::kApplicationsFolderType},
      {-32766, platform::kApplicationsFolderType},
      {platform::kLocalDomain, platform::fourCharCode("zzzz")},
      {platform::kLocalDomain, platform::kRootFolderType},
  };
  for (const Case& c : cases) {
    std::string path = "untouched";
    EXPECT_FALSE(utilGetFolderPath(c.domain, c.type, &path)) << c.domain << " " << c.type;
    EXPECT_EQ(path, "untouched");
  }
}

TEST(SpecialFolderPathsTest, FixedFolders) {
  std::string orvex;
  ASSERT_TRUE(utilGetOrvexCommonPath(&orvex));
  EXPECT_EQ(orvex, naxtest::rootDir() + "/Library/Application Support/Orvex");
  // The lookup makes the Application Support folder but not the Orvex folder below it, so callers
  // cannot count on the returned path existing.
  EXPECT_FALSE(naxtest::pathExists(orvex));
  EXPECT_TRUE(fs::is_directory(naxtest::rootDir() + "/Library/Application Support"));

  std::string programs;
  ASSERT_TRUE(utilGetProgramFilesPath(&programs));
  EXPECT_EQ(programs, naxtest::rootDir() + "/Applications");
}

TEST(SpecialFolderPathsTest, FolderThatCannotBeMadeFails) {
  // A file where the Library folder belongs.
  naxtest::writeFile(naxtest::rootDir() + "/Library", "x");
  // One seeded string serves both failing calls, so a write by either shows in the check after
  // them.
  std::string path = "untouched";
  EXPECT_FALSE(utilGetOrvexCommonPath(&path));
  EXPECT_FALSE(utilGetFolderPath(platform::kLocalDomain, platform::kFontsFolderType, &path));
  EXPECT_EQ(path, "untouched");
  // "/Applications" does not lie below the blocked Library folder, so this lookup still works.
  EXPECT_TRUE(utilGetProgramFilesPath(&path));
}

}  // namespace
