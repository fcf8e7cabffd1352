#include "platform/file_contents.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_env.h"

namespace {

TEST(ReadWholeFile, ReadsEveryByte) {
  std::string path = naxtest::sandboxDir() + "/data.bin";
  std::string content(200000, 'x');
  content[5] = '\0';
  content[199999] = '\xFF';
  naxtest::writeFile(path, content);
  std::string bytes = "old";
  std::string error;
  ASSERT_TRUE(platform::readWholeFile(path, &bytes, &error)) << error;
  EXPECT_EQ(bytes, content);

  std::string empty = naxtest::sandboxDir() + "/empty";
  naxtest::writeFile(empty, "");
  ASSERT_TRUE(platform::readWholeFile(empty, &bytes, &error));
  EXPECT_EQ(bytes, "");
}

TEST(ReadWholeFile, FailuresSayWhyAndLeaveTheOutputAlone) {
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {naxtest::sandboxDir() + "/missing", "No such file or directory"},
      {naxtest::sandboxDir(), "Is a directory"},
      {"", "empty path"},
  };
  for (const Case& c : cases) {
    std::string bytes = "untouched";
    std::string error;
    EXPECT_FALSE(platform::readWholeFile(c.path, &bytes, &error)) << c.path;
    EXPECT_EQ(bytes, "untouched");
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

}  // namespace
