#include "frame/process_semaphore_lock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/lock_checks.h"

namespace {

using std::chrono::milliseconds;

// Every object in the process takes the one semaphore: one held makes the
// others wait, within their timeout, and a waiter gets it once it is given
// back, also when another thread gives it back.
TEST(ProcessSemaphoreLockTest, OneHolderInTheProcessAtATime) {
  ProcessSemaphoreLock holder;
  ProcessSemaphoreLock waiter;
  ASSERT_TRUE(holder.open());
  ASSERT_TRUE(waiter.open());
  naxtest::expectAHeldLockMakesAnotherTimeOut(holder, waiter);
  naxtest::expectAWaiterGetsTheLockOnceItIsGivenBack(holder, waiter);
  EXPECT_TRUE(waiter.unlock()) << "a second unlock changes nothing";
  EXPECT_TRUE(holder.lock()) << "and did not free it twice either";
  EXPECT_TRUE(holder.unlock());
}

TEST(ProcessSemaphoreLockTest, NotOpenFailsAndCloseOrDestructionGivesItBack) {
  ProcessSemaphoreLock never;
  EXPECT_FALSE(never.lock());
  EXPECT_TRUE(never.unlock());

  ProcessSemaphoreLock other;
  ASSERT_TRUE(other.open());
  other.setTimeout(milliseconds(100));
  {
    ProcessSemaphoreLock scoped;
    ASSERT_TRUE(scoped.open());
    ASSERT_TRUE(scoped.lock());
    EXPECT_FALSE(other.lock());
  }
  ASSERT_TRUE(other.lock());
  EXPECT_TRUE(other.close());
  EXPECT_FALSE(other.lock());
  ProcessSemaphoreLock next;
  ASSERT_TRUE(next.open());
  EXPECT_TRUE(next.lock()) << "close gave it back";
}

}  // namespace
