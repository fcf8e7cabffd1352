/*
 * Checks the making of UUID texts and of the temporary folders named after them. The UUID tests
 * compare random values with a pattern and fixed bytes with exact text. The folder tests follow a
 * folder from creation through files written into it to its removal, and the fixture deletes
 * whatever is left.
 */
#include "utils/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "platform/uuid.h"
#include "support/test_env.h"
#include "utils/files.h"
#include "utils/log_lines.h"

namespace fs = std::filesystem;

namespace {

// The fixed 4 is the version digit and [89AB] holds the variant bits, the two places that are not
// random.
const std::regex kUuidForm("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(UuidTest, NewUuidsAreVersionFourUpperCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string uuid;
    ASSERT_TRUE(utilGetUUIDString(&uuid));
    ASSERT_TRUE(std::regex_match(uuid, kUuidForm)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

// Byte 6 keeps its low four bits below the version 4, and byte 8 keeps its low six bits below
// binary 10. 0xFF thus becomes 4F and BF, while 0xA5 becomes 45 in byte 6 and stays A5 in byte 8.
TEST(UuidTest, TextFromBytesSetsVersionAndVariantBits) {
  struct Case {
    unsigned char fill;
    const char* text;
  } cases[] = {
      {0x00, "00000000-0000-4000-8000-000000000000"},
      {0xFF, "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"},
      {0xA5, "A5A5A5A5-A5A5-45A5-A5A5-A5A5A5A5A5A5"},
  };
  for (const Case& c : cases) {
    unsigned char bytes[16];
    for (unsigned char& b : bytes) b = c.fill;
    EXPECT_EQ(platform::uuidTextFromBytes(bytes), c.text);
  }
  unsigned char counting[16];
  // Multiples of 17 give 00, 11, 22 up to FF, so a swapped or misplaced byte would show. Byte 6
  // turns from 66 into 46.
  for (int i = 0; i < 16; ++i) counting[i] = static_cast<unsigned char>(i * 17);
  EXPECT_EQ(platform::uuidTextFromBytes(counting), "00112233-4455-4677-8899-AABBCCDDEEFF");
}

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { utilstest::enableUnbufferedLogging(); }
  void TearDown() override {
    for (const std::string& folder : made_) {
      std::error_code ignored;
      // The error_code overload keeps a failed removal from throwing out of TearDown.
      fs::remove_all(folder, ignored);
    }
  }
  std::set<std::string> made_;
};

TEST_F(TempFolderTest, EachCallMakesANewFolderBelowTmp) {
  std::string first;
  std::string second;
  ASSERT_TRUE(utilCreateTempFolder(&first));
  // Recorded at once, so the folder is cleaned up even if a later assertion ends the test.
  made_.insert(first);
  ASSERT_TRUE(utilCreateTempFolder(&second));
  made_.insert(second);
  EXPECT_NE(first, second);
  for (const std::string& folder : {first, second}) {
    // Five characters of "/tmp/" and 36 of the UUID.
    ASSERT_EQ(folder.size(), 41u) << folder;
    EXPECT_EQ(folder.substr(0, 5), "/tmp/");
    EXPECT_TRUE(std::regex_match(folder.substr(5), kUuidForm)) << folder;
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
  // Success must leave no line from the utilities in the log.
  EXPECT_EQ(utilstest::logText().find("Native-Utils"), std::string::npos);
}

TEST_F(TempFolderTest, SessionFolderAndEverythingInItGoesAtTheEnd) {
  std::string folder;
  ASSERT_TRUE(utilCreateTempFolder(&folder));
  made_.insert(folder);
  std::string icon;
  ASSERT_TRUE(utilGetUUIDString(&icon));
  const std::string bytes = "png";
  ASSERT_TRUE(utilWriteBytesToFile(bytes.data(), 3, folder + "/" + icon));
  ASSERT_TRUE(utilWriteBytesToFile(bytes.data(), 3, folder + "/deploy.xml"));
  ASSERT_TRUE(utilRemovePath(folder));
  EXPECT_FALSE(naxtest::pathExists(folder));
}

}  // namespace
