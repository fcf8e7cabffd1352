/*
 * Tests autorelease pools: objects handed to the open pool stay untouched until it closes, and
 * then the release callback runs for them. The callback appends the object's text to released_,
 * which it reaches through g_released because it is given only a raw pointer, so the vector
 * records the order of release. The fixture sets that pointer before a test and clears it after.
 */
#include "utils/autorelease_pools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string>* g_released = nullptr;

void recordRelease(void* object) { g_released->push_back(*static_cast<std::string*>(object)); }

class AutoreleasePoolsTest : public ::testing::Test {
 protected:
  void SetUp() override { g_released = &released_; }
  void TearDown() override { g_released = nullptr; }
  std::vector<std::string> released_;
};

TEST_F(AutoreleasePoolsTest, PoolReleasesWhatWasHandedToItAtClose) {
  std::string a = "a";
  std::string b = "b";
  int depth = platform::poolDepth();
  UtilAutoreleasePool pool = nullptr;
  utilOpenAutoreleasePool(&pool);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(platform::poolDepth(), depth + 1);
  platform::autorelease(&a, recordRelease);
  platform::autorelease(&b, recordRelease);
  EXPECT_TRUE(released_.empty());
  utilCloseAutoreleasePool(pool);
  EXPECT_EQ(platform::poolDepth(), depth);
  // Last in, first out: a went in before b, so b is released first.
  EXPECT_EQ(released_, (std::vector<std::string>{"b", "a"}));
}

TEST_F(AutoreleasePoolsTest, PoolsNestOnePerTurn) {
  std::string outerObject = "outer";
  UtilAutoreleasePool outer = nullptr;
  utilOpenAutoreleasePool(&outer);
  platform::autorelease(&outerObject, recordRelease);
  std::vector<std::string> turns = {"turn1", "turn2", "turn3"};
  for (std::string& turn : turns) {
    UtilAutoreleasePool pool = nullptr;
    utilOpenAutoreleasePool(&pool);
    platform::autorelease(&turn, recordRelease);
    utilCloseAutoreleasePool(pool);
    EXPECT_EQ(released_.back(), turn);
  }
  // Three closed pools gave three releases; outerObject still waits in the pool that is open.
  EXPECT_EQ(released_.size(), 3u);
  utilCloseAutoreleasePool(outer);
  EXPECT_EQ(released_, (std::vector<std::string>{"turn1", "turn2", "turn3", "outer"}));
  utilCloseAutoreleasePool(nullptr);
}

}  // namespace
