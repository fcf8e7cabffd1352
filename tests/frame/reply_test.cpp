/*
 * Checks the two ways of building reply text: a C string copy that the caller must free, and a
 * one-element result document whose value XMLParser reads back unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/reply.h"
#include "frame/xml_parser.h"

namespace {

TEST(DuplicateReplyString, CopiesWithTerminator) {
  char* copy = duplicateReplyString("<success/>");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "<success/>");
  // The caller owns the copy and releases it with free, not delete[].
  std::free(copy);
}

TEST(CreateResultXML, BuildsOneElementDocument) {
  std::string out;
  EXPECT_TRUE(createResultXML("status", "1", &out));
  EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n  <status>1</status>\n</result>\n");
}

TEST(CreateResultXML, ValueWithMarkupCharactersRoundTrips) {
  const std::string value = "a < b & c ]]> \"d\"";
  std::string out;
  EXPECT_TRUE(createResultXML("success", value, &out));
  // The ">" of "]]>" is escaped, while quotes may stay literal in element text.
  EXPECT_NE(out.find("<success>a &lt; b &amp; c ]]&gt; \"d\"</success>"), std::string::npos) << out;
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(out));
  std::string back;
  ASSERT_TRUE(parser.stringValueForXQuery("//result/success", &back));
  EXPECT_EQ(back, value);
}

}  // namespace
