/*
 * Checks that the string helpers succeed and fill an independent copy, with a null array giving
 * empty text.
 */
#include "utils/native_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NativeStringsTest, CopiesAreIndependentAndNullGivesEmpty) {
  std::string to = "old";
  EXPECT_TRUE(utilGetNativeStringFromArray(nullptr, &to));
  EXPECT_EQ(to, "");

  char buffer[] = "payload";
  EXPECT_TRUE(utilGetNativeStringFromArray(buffer, &to));
  buffer[0] = 'X';  // the owner changes or frees its text afterwards
  EXPECT_EQ(to, "payload");

  // The explicit length keeps the NUL and the "b" after it.
  const std::string withNul("a\0b", 3);
  EXPECT_TRUE(utilGetNativeStringFromString(withNul, &to));
  EXPECT_EQ(to, withNul);
}

}  // namespace
