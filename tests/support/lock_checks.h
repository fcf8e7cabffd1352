// Checks that every lock of the logger must pass, whatever it is built on:
// a held lock makes another opener wait its timeout and fail, and a waiter
// gets the lock once it is given back, also from another thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace naxtest {

// REQUIRES: holder and waiter are open on the same lock and neither holds it.
template <class Lock>
void expectAHeldLockMakesAnotherTimeOut(Lock& holder, Lock& waiter) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  const milliseconds before = waiter.timeout();
  waiter.setTimeout(milliseconds(150));
  ASSERT_TRUE(holder.lock());
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(waiter.lock());
  Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(140));
  EXPECT_LT(waited, milliseconds(2000));
  ASSERT_TRUE(holder.unlock());
  EXPECT_TRUE(waiter.lock());
  EXPECT_TRUE(waiter.unlock());
  waiter.setTimeout(before);
}

// REQUIRES: as above, and the waiter's timeout is well over 100 ms.
template <class Lock>
void expectAWaiterGetsTheLockOnceItIsGivenBack(Lock& holder, Lock& waiter) {
  ASSERT_TRUE(holder.lock());
  std::thread giveBack([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.unlock();
  });
  EXPECT_TRUE(waiter.lock());
  giveBack.join();
  EXPECT_TRUE(waiter.unlock());
}

}  // namespace naxtest
