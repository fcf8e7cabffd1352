// Time in tests: waiting for something that another thread or process brings
// about (the condition is looked at every few milliseconds until it holds or
// the time is up), and how long a step took.
#pragma once

#include <chrono>
#include <thread>

namespace naxtest {

// True once holds() is; at the deadline the condition is looked at once more,
// so that a last step that came late still counts.
template <typename Predicate>
bool eventually(Predicate holds, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return holds();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Seconds on the steady clock since start.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace naxtest
