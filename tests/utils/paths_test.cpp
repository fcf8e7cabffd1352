/*
 * Checks how a parent folder is cut from a path and how the folder of the running program is
 * found. The first two tests are tables of plain text; the others depend on a real process. A
 * process cannot move itself into an app bundle, so the last test copies this executable into one,
 * runs the copy with a filter for the reporting test, and reads the answer from a file.
 */
#include "utils/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(ParentPathTest, DropsTheLastComponent) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/Applications/Host.app", "/Applications"},
      {"/tmp/a/b", "/tmp/a"},
      {"/tmp/a/b/", "/tmp/a"},
      {"/tmp/a//b", "/tmp/a"},
      {"/tmp", "/"},
      {"/tmp/", "/"},
      {"/", "/"},
      {"//", "/"},
      {"name", ""},
      {"name/", ""},
      {"a/b", "a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Seeded so that the rows expecting "" prove the output was written.
    std::string parent = "untouched";
    EXPECT_TRUE(utilGetZudPathFromKestoPath(c.path, &parent));
    EXPECT_EQ(parent, c.parent) << "path \"" << c.path << "\"";
  }
}

TEST(SelfPathTest, BundlePathRule) {
  struct Case {
    const char* bundle;
    const char* folder;
  } cases[] = {
      {"/Applications/Host.app", "/Applications"},
      {"/Users/Shared/Tools/Host.app", "/Users/Shared/Tools"},
      {"/Host.app", "/"},
      {"/opt/host/bin", "/opt/host/bin"},
      {"/Applications/Host.APP", "/Applications/Host.APP"},  // the test is case-sensitive
      {"/Applications/Host.application", "/Applications/Host.application"},
  };
  for (const Case& c : cases) {
    std::string folder;
    EXPECT_TRUE(utilGetSelfPathFromBundlePath(c.bundle, &folder));
    EXPECT_EQ(folder, c.folder) << c.bundle;
  }
  // An empty path fails and must not touch the output, unlike the parent path above, where ""
  // succeeds.
  std::string untouched = "untouched";
  EXPECT_FALSE(utilGetSelfPathFromBundlePath("", &untouched));
  EXPECT_EQ(untouched, "untouched");
}

TEST(SelfPathTest, IsTheFolderOfTheRunningExecutable) {
  std::string folder;
  ASSERT_TRUE(utilGetSelfPath(&folder));
  EXPECT_EQ(folder, fs::read_symlink("/proc/self/exe").parent_path().string());
}

// Run as a child of the next test from a copy of this executable: writes what
// utilGetSelfPath answers into the file named by the environment.
TEST(SelfPathChild, Report) {
  const char* out = std::getenv("NAXTEST_SELF_PATH_OUT");
  // In an ordinary run the variable is not set, so this test skips itself.
  if (out == nullptr) GTEST_SKIP() << "only run as the child of HostInsideAppBundle";
  std::string folder;
  ASSERT_TRUE(utilGetSelfPath(&folder));
  naxtest::writeFile(out, folder);
}

TEST(SelfPathTest, HostInsideAppBundleGivesTheFolderHoldingTheBundle) {
  std::string applications = naxtest::sandboxDir() + "/Applications";
  std::string bundle = applications + "/Host.app";
  naxtest::makeDirs(bundle);
  std::string host = bundle + "/Host";
  // It has to be a real copy: through a link, /proc/self/exe of the child would lead back to the
  // build folder.
  fs::copy_file(fs::read_symlink("/proc/self/exe"), host);
  std::string report = naxtest::sandboxDir() + "/self-path.txt";
  std::string command = "NAXTEST_SELF_PATH_OUT='" + report + "' '" + host +
                        "' --gtest_filter=SelfPathChild.Report >/dev/null 2>&1";
  // std::system waits for the child, so the report is complete when it is read.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(naxtest::readFile(report), applications);
}

}  // namespace
