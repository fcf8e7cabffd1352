// Counts the asynchronous messages that reach a benchmark's host callback;
// the benchmark thread waits for a count (the callback runs on the listener
// thread).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <condition_variable>
#include <mutex>

namespace naxbench {

class Arrivals {
 public:
  void add() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++count_;
    arrived_.notify_all();
  }
  // True once count messages have arrived in all; false after 10 s.
  bool waitFor(long count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_for(hold, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  long count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  long count_ = 0;
};

// The process's one counter; never destroyed, since a listener may still post
// while the benchmark binary exits.
inline Arrivals& arrivals() {
  static Arrivals* instance = new Arrivals();
  return *instance;
}

// The length of the last message counted, so that a benchmark can show that
// it and its baseline deliver texts of the same size.
inline std::atomic<std::size_t>& lastMessageBytes() {
  static std::atomic<std::size_t> bytes{0};
  return bytes;
}

// A HostMessageCallback that counts.
inline void countMessage(const char* text) {
  lastMessageBytes().store(text != nullptr ? std::strlen(text) : 0);
  arrivals().add();
}

}  // namespace naxbench
