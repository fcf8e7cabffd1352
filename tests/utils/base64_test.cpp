/*
 * Checks the Base64 decoder first on text in memory, then through the calls that write the result
 * to a file. One table pairs each text with its bytes, or with no value where the decoder must
 * refuse it, and single tests cover partial output and the end of the input. The file tests work
 * in a session folder that SetUp names but does not make, and compare the return value, the files
 * on disk and the log.
 */
#include "utils/base64.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "utils/log_lines.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::optional<std::string>;  // no value: the text is refused

struct DecodeCase {
  const char* label;
  std::string text;
  Bytes bytes;
};

// The flag starts false, so a decoder that never set it would count as a refusal. Bytes from the
// groups before a refusal are dropped here; the tests of partial output call the decoder directly.
Bytes decode(const std::string& text) {
  std::string bytes;
  bool ok = false;
  utilDecodeBase64(text.data(), text.data() + text.size(), &bytes, &ok);
  if (!ok) return std::nullopt;
  return bytes;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheBytesOrRefuses) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(decode(c.text), c.bytes);
}

const std::string kLongText(
    "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsuIE1hbnkgaGFuZHMgbWFrZSBsaWdodCB3b3JrLiBNYW55IGhhbmRz"
    "IG1ha2UgbGlnaHQgd29yay4=");
const std::string kLongBytes(
    "Many hands make light work. Many hands make light work. Many hands make light work.");

// 76 characters are 19 whole groups, so a break falls between groups. The 112 characters of
// kLongText become a line of 76 and one of 36, both ended by CR LF.
std::string withLineBreaks(const std::string& text) {
  std::string broken;
  for (std::size_t at = 0; at < text.size(); at += 76) broken += text.substr(at, 76) + "\r\n";
  return broken;
}

// The label becomes the last part of the test's name, so it must be unique and hold only letters,
// digits and underscores. Rows such as underscore_is_zero take their expected bytes from decode
// itself, so they show that two texts decode alike: "Z_==" must give the same as "ZA==".
INSTANTIATE_TEST_SUITE_P(
    Base64, DecodeTest,
    ::testing::Values(
        // RFC 4648, section 10.
        DecodeCase{"rfc_empty", "", std::string("")},
        DecodeCase{"rfc_f", "Zg==", std::string("f")},
        DecodeCase{"rfc_fo", "Zm8=", std::string("fo")},
        DecodeCase{"rfc_foo", "Zm9v", std::string("foo")},
        DecodeCase{"rfc_foob", "Zm9vYg==", std::string("foob")},
        DecodeCase{"rfc_fooba", "Zm9vYmE=", std::string("fooba")},
        DecodeCase{"rfc_foobar", "Zm9vYmFy", std::string("foobar")},
        DecodeCase{"every_byte_value", "AAEC/f7/", std::string("\x00\x01\x02\xfd\xfe\xff", 6)},
        DecodeCase{"plus_and_slash", "+/+/", std::string("\xfb\xff\xbf")},
        // A pad does not end the text: the next group is decoded as well.
        DecodeCase{"group_after_double_pad", "Zg==Zm9v", std::string("ffoo")},
        DecodeCase{"group_after_single_pad", "Zm8=Zg==", std::string("fof")},
        // Characters between "9" and "z" outside the alphabet decode as "A".
        DecodeCase{"underscore_is_zero", "Z_==", decode("ZA==")},
        DecodeCase{"bracket_is_zero", "[m9v", decode("Am9v")},
        DecodeCase{"colon_and_at_are_zero", ":@9v", decode("AA9v")},
        // Punctuation below "0" other than "+" and "/" is skipped.
        DecodeCase{"minus_skipped", "Zm-9v", std::string("foo")},
        DecodeCase{"dot_skipped", "Z.m.9.v", std::string("foo")},
        DecodeCase{"blanks_and_tabs_skipped", " Zm 9v\t", std::string("foo")},
        DecodeCase{"only_skipped_bytes", " \r\n-.", std::string("")},
        DecodeCase{"line_breaks_every_76", withLineBreaks(kLongText), kLongBytes},
        DecodeCase{"without_line_breaks", kLongText, kLongBytes},
        // Bytes of 0x80 and above are skipped, never used as an index.
        DecodeCase{"high_bytes_skipped", "\xffZm\x80\xc3\xa9" "9v\xfe", std::string("foo")},
        // Refused.
        DecodeCase{"pad_third_not_fourth", "AB=C", std::nullopt},
        DecodeCase{"pad_first", "=ABC", std::nullopt},
        DecodeCase{"pad_second", "A=BC", std::nullopt},
        DecodeCase{"short_last_group_1", "Zm9vY", std::nullopt},
        DecodeCase{"short_last_group_3", "Zm9vYmE", std::nullopt},
        DecodeCase{"short_after_skipped", "Zm9v - Zg", std::nullopt},
        DecodeCase{"refused_group_after_good_ones", "Zm9vA=BC", std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.label; });

TEST(DecodeBase64, ARefusedTextKeepsTheBytesOfTheGroupsBefore) {
  // Output is appended: x is there already, the first group adds foo, and the group A=BC stops the
  // decoding, so the last Zm9v adds nothing. The flag starts true to show that a refusal clears
  // it.
  std::string bytes = "x";
  bool ok = true;
  const std::string text = "Zm9vA=BCZm9v";
  utilDecodeBase64(text.data(), text.data() + text.size(), &bytes, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(bytes, "xfoo");
}

TEST(DecodeBase64, NothingAtOrPastTheEndIsRead) {
  // The decoder is given the first six bytes only; a read past them would
  // complete the group.
  const char buffer[] = {'Z', 'm', '9', 'v', 'Z', 'm', '9', 'v'};
  std::string bytes;
  bool ok = true;
  // Six bytes hold one whole group and two characters of the next, which is a refusal. The foo
  // appended on the way is why bytes is cleared before the next call.
  utilDecodeBase64(buffer, buffer + 6, &bytes, &ok);
  EXPECT_FALSE(ok);
  bytes.clear();
  utilDecodeBase64(buffer, buffer + 4, &bytes, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(bytes, "foo");
  // An empty range is a valid text with no bytes, even when both pointers are null.
  utilDecodeBase64(nullptr, nullptr, &bytes, &ok);
  EXPECT_TRUE(ok);
}

// ---- Into files. ----

const std::regex kUuidName("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

class Base64FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utilstest::enableUnbufferedLogging();
    folder_ = naxtest::sandboxDir() + "/session";
  }
  // The error code keeps a missing folder from throwing here: the list is then empty, the same as
  // for an empty folder. A test that must tell the two apart checks the folder itself.
  std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::string folder_;
};

// The length may count the NUL: nul_counted passes 5 for four characters, while length_before_nul
// passes 4 and leaves YmFy unread. A zero length still succeeds and leaves an empty file.
TEST_F(Base64FileTest, DecodesUpToTheNulOrTheLengthWhicheverComesFirst) {
  struct Case {
    const char* label;
    std::string buffer;
    unsigned length;
    Bytes bytes;
  } cases[] = {
      {"nul_counted", std::string("Zm9v\0", 5), 5, std::string("foo")},
      {"nul_before_length", std::string("Zm9v\0Zm9v", 9), 9, std::string("foo")},
      {"length_before_nul", std::string("Zm9vYmFy\0", 9), 4, std::string("foo")},
      {"no_nul_at_all", std::string("Zm9vYmFy"), 8, std::string("foobar")},
      {"no_nul_short_group", std::string("Zm9vYmFy"), 6, std::nullopt},
      {"empty", std::string("\0", 1), 1, std::string("")},
      {"zero_length", std::string("Zm9v"), 0, std::string("")},
  };
  naxtest::makeDirs(folder_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = folder_ + "/" + c.label;
    // An exact copy on the heap, so that a read past the length is caught.
    std::vector<char> buffer(c.buffer.begin(), c.buffer.end());
    bool written = utilDecodeBase64ToFile(buffer.data(), c.length, path);
    EXPECT_EQ(written, c.bytes.has_value());
    if (c.bytes) {
      EXPECT_EQ(naxtest::readFile(path), *c.bytes);
      EXPECT_TRUE(fs::is_regular_file(path));
    } else {
      EXPECT_FALSE(naxtest::pathExists(path));
    }
  }
  // Of the seven rows only no_nul_short_group is refused, its six characters ending inside the
  // second group, so the line appears once.
  EXPECT_EQ(utilstest::countOf(utilstest::logText(),
                               utilstest::utilsLine("INFO", "Failed to decode from base 64.")),
            1);
}

TEST_F(Base64FileTest, AnEmptyNameGivesANewUuidFileOnEveryCall) {
  const std::string text = "Zm9v";
  std::string first;
  std::string second;
  // The length 5 is the four characters and the NUL of c_str. An empty and a null name both ask
  // for a generated one, and regex_match needs the whole file name to fit, so an extension would
  // fail below.
  ASSERT_TRUE(utilSaveBase64DataAsFile(text.c_str(), 5, folder_, "", &first));
  ASSERT_TRUE(utilSaveBase64DataAsFile(text.c_str(), 5, folder_, nullptr, &second));
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(fs::path(path).parent_path().string(), folder_);
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), kUuidName)) << path;
    EXPECT_EQ(naxtest::readFile(path), "foo");
  }
  EXPECT_EQ(filesIn(folder_).size(), 2u);
}

TEST_F(Base64FileTest, ANameUsedBeforeReplacesItsFile) {
  std::string path;
  ASSERT_TRUE(utilSaveBase64DataAsFile("Zm9vYmFy", 9, folder_, "icon.png", &path));
  EXPECT_EQ(path, folder_ + "/icon.png");
  // The second result is shorter than the first, so any part of foobar left behind the f would
  // show.
  ASSERT_TRUE(utilSaveBase64DataAsFile("Zg==", 5, folder_, "icon.png", &path));
  EXPECT_EQ(naxtest::readFile(path), "f");
  EXPECT_EQ(filesIn(folder_), std::vector<std::string>{"icon.png"});
}

TEST_F(Base64FileTest, ARefusedTextWritesNothingAndLeavesThePathAlone) {
  std::string path = "untouched";
  EXPECT_FALSE(utilSaveBase64DataAsFile("AB=C", 5, folder_, "bad", &path));
  EXPECT_EQ(path, "untouched");
  // The folder is made first, the file never.
  EXPECT_TRUE(fs::is_directory(folder_));
  EXPECT_TRUE(filesIn(folder_).empty());
  EXPECT_NE(utilstest::logText().find(
                utilstest::utilsLine("INFO", "Failed to decode from base 64.")),
            std::string::npos);
}

TEST_F(Base64FileTest, AFolderThatCannotBeMadeDecodesNothing) {
  naxtest::writeFile(naxtest::sandboxDir() + "/file", "x");
  struct Case {
    std::string folder;
  } cases[] = {{naxtest::sandboxDir() + "/file"}, {naxtest::sandboxDir() + "/file/below"}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string path = "untouched";
    EXPECT_FALSE(utilSaveBase64DataAsFile("Zm9v", 5, c.folder, "name", &path));
    EXPECT_EQ(path, "untouched");
  }
  // Nothing at the root of the file system either.
  EXPECT_FALSE(naxtest::pathExists("/name"));
  const std::string log = utilstest::logText();
  EXPECT_NE(log.find(utilstest::utilsLine("FATAL", "Error in creating Directory path .")),
            std::string::npos)
      << log;
  // The text is valid, so only the folder can cause the failure, and the absent line shows that
  // decoding was not reached.
  EXPECT_EQ(log.find("Failed to decode"), std::string::npos) << log;
}

}  // namespace
