#include "platform/xml_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/xml_document.h"

namespace {

// U+FFFD in UTF-8.
const std::string R = "\xEF\xBF\xBD";

TEST(XmlText, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"caf\xE9", false},           // Latin-1
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\x80", false},              // lone continuation
      // Long ASCII runs before, between and after the bytes that decide.
      {"0123456789abcdef", true},
      {"0123456789\xC3\xA9" "abcdefghijklmnop\xF0\x9F\x98\x80", true},
      {"0123456789abcdef\xE9", false},
      {"01234567\xE2\x82", false},
      {"0123456789abcdefghijk\xED\xA0\x80" "qrstuvwxyz", false},
      // Control characters are UTF-8 all the same.
      {"a\x01\x1b\x7f", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid) << c.bytes;
  }
}

// Each text, whether XML carries it, and what toXmlText makes of it: one
// U+FFFD for each character XML cannot carry and for each maximal ill-formed
// subpart of the UTF-8.
struct TextCase {
  const char* label;
  std::string bytes;
  bool carried;
  std::string replaced;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

class XmlTextCases : public ::testing::TestWithParam<TextCase> {};

const TextCase kTextCases[] = {
    {"empty", "", true, ""},
    {"plain", "plain text", true, "plain text"},
    {"tab_line_feed_carriage_return", "a\tb\nc\rd", true, "a\tb\nc\rd"},
    {"markup_characters", "<&>\"'", true, "<&>\"'"},
    {"delete_and_c1_controls", "\x7F\xC2\x80\xC2\x9F", true, "\x7F\xC2\x80\xC2\x9F"},
    {"edges_of_the_ranges", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     true, "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"start_of_heading", "\x01", false, R},
    {"disk_prompt", "disk\tone\x01two", false, "disk\tone" + R + "two"},
    {"licence_text", "ab\x01" "cd\x0b" "ef", false, "ab" + R + "cd" + R + "ef"},
    {"escape", "proc\x1bname", false, "proc" + R + "name"},
    {"unit_separator", "\x1f", false, R},
    {"nul", std::string("a\0b", 3), false, "a" + R + "b"},
    {"every_control_but_three",
     std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15"
                 "\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f", 29),
     false,
     [] {
       std::string all;
       for (int i = 0; i < 29; ++i) all += R;
       return all;
     }()},
    {"u_fffe_and_u_ffff", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF", false, "a" + R + "b" + R},
    {"byte_ff_after_a_code", "0\xFF", false, "0" + R},
    {"latin_1", "caf\xE9", false, "caf" + R},
    // Surrogates, overlong forms and code points above U+10FFFF are refused
    // at their second byte: the first is its own subpart, every later byte
    // another.
    {"surrogate", "\xED\xA0\x80", false, R + R + R},
    {"overlong_two_bytes", "\xC0\xAF", false, R + R},
    {"overlong_three_bytes", "\xE0\x80\xAF", false, R + R + R},
    {"above_u_10ffff", "\xF4\x90\x80\x80", false, R + R + R + R},
    {"no_such_lead_byte", "\xF5\x80", false, R + R},
    {"lone_continuation", "\x80", false, R},
    // A sequence cut short is one subpart, however much of it there was.
    {"cut_at_the_end", "\xE2\x82", false, R},
    {"cut_by_a_letter", "\xE2\x82x\xF0\x9F\x98!", false, R + "x" + R + "!"},
    {"unicode_example",
     "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", false,
     "a" + R + R + R + "b" + R + "c" + R + R + "d"},
    // Controls inside and right at the end of long ASCII runs, and one just
    // before blanks (where the word-wise test borrows).
    {"control_in_a_long_run", "0123456789abcde\x01ghijklmnopqrstuv", false,
     "0123456789abcde" + R + "ghijklmnopqrstuv"},
    {"control_first_in_a_word", "\x1f       12345678", false, R + "       12345678"},
    {"delete_in_a_word", "~~~~~~~\x7F" "abcdefgh", true, "~~~~~~~\x7F" "abcdefgh"},
};

TEST_P(XmlTextCases, CarriedOrReplaced) {
  const TextCase& c = GetParam();
  EXPECT_EQ(platform::isXmlText(c.bytes), c.carried);
  const std::string replaced = platform::toXmlText(c.bytes);
  EXPECT_EQ(replaced, c.replaced);
  EXPECT_TRUE(platform::isXmlText(replaced));
}

// Elements take exactly the texts the check accepts, both ways of making one
// alike, and libxml2's own parser accepts the same texts between tags.
TEST_P(XmlTextCases, TheXmlLayerAndItsParserAgree) {
  const TextCase& c = GetParam();
  platform::XmlNode* element = platform::newElement("a", c.bytes);
  EXPECT_EQ(element != nullptr, c.carried);
  platform::releaseDetachedNode(element);
  std::string markup;
  EXPECT_EQ(platform::appendElementMarkup("a", c.bytes, &markup), c.carried);

  // Between tags as they stand (markup characters aside, which are markup
  // there), the parser takes the bytes when the check does.
  if (c.bytes.find_first_of("<&") != std::string::npos) return;
  std::string error;
  platform::XmlDocument* parsed = platform::parseXmlText("<a>" + c.bytes + "</a>", &error);
  EXPECT_EQ(parsed != nullptr, c.carried) << error;
  platform::freeXmlDocument(parsed);
}

INSTANTIATE_TEST_SUITE_P(Texts, XmlTextCases, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
