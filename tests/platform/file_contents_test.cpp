/*
 * Reads real files made in the test sandbox and checks that their content comes back byte for byte
 * up to and including the size limit. Refused paths go through one table, where a refusal must
 * return false, leave the output string as it was, and give an error holding both the path and the
 * reason.
 */
#include "platform/file_contents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_env.h"

namespace {

TEST(ReadWholeFile, ReadsEveryByte) {
  std::string path = naxtest::sandboxDir() + "/data.bin";
  std::string content(200000, 'x');
  // Handled as a C string, the content would end at this NUL after 5 bytes; the 0xFF is the very
  // last byte, so a lost tail shows too.
  content[5] = '\0';
  content[199999] = '\xFF';
  naxtest::writeFile(path, content);
  std::string bytes = "old";
  std::string error;
  ASSERT_TRUE(platform::readWholeFile(path, &bytes, &error)) << error;
  EXPECT_EQ(bytes, content);

  std::string empty = naxtest::sandboxDir() + "/empty";
  naxtest::writeFile(empty, "");
  // bytes still holds the 200000 bytes of the first read, so an empty result shows that the output
  // is replaced and not appended to.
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
      // Opening these could block (a FIFO without a writer) or act on a
      // device; reading them could never end.
      {naxtest::sandboxDir() + "/fifo", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {naxtest::sandboxDir() + "/zero-link", "not a regular file"},
      {naxtest::sandboxDir() + "/huge", "larger than the reader's limit"},
  };
  ASSERT_EQ(::mkfifo((naxtest::sandboxDir() + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (naxtest::sandboxDir() + "/zero-link").c_str()), 0);
  naxtest::writeFile(naxtest::sandboxDir() + "/huge", "");
  // Growing the empty file by truncate sets its size one byte past the limit without writing that
  // much data.
  ASSERT_EQ(::truncate((naxtest::sandboxDir() + "/huge").c_str(),
                       platform::kMaxReadableFileSize + 1),
            0);
  for (const Case& c : cases) {
    std::string bytes = "untouched";
    std::string error;
    EXPECT_FALSE(platform::readWholeFile(c.path, &bytes, &error)) << c.path;
    EXPECT_EQ(bytes, "untouched");
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

TEST(ReadWholeFile, AFileOfExactlyTheLimitIsRead) {
  std::string path = naxtest::sandboxDir() + "/limit";
  naxtest::writeFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), platform::kMaxReadableFileSize), 0);
  std::string bytes;
  std::string error;
  ASSERT_TRUE(platform::readWholeFile(path, &bytes, &error)) << error;
  EXPECT_EQ(bytes.size(), platform::kMaxReadableFileSize);
}

}  // namespace
