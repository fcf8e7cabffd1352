// HostCallbackHolder: keeps the host's message callback for the life of the
// process; every asynchronous message goes through it.
//
// Thread: setCallback on the host's thread; the callback is read by the
// listener thread too, so it is held atomically.
#pragma once

#include <atomic>

#include "frame/host_interface.h"

class HostCallbackHolder {
 public:
  // The holder, created with no callback on the first call; never destroyed.
  static HostCallbackHolder* getInstance();

  // Stores the callback, replacing any earlier one.
  void setCallback(HostMessageCallback callback) {
    callback_.store(callback, std::memory_order_release);
  }
  // The stored callback; null while none has been stored.
  HostMessageCallback callback() const { return callback_.load(std::memory_order_acquire); }

  HostCallbackHolder(const HostCallbackHolder&) = delete;
  HostCallbackHolder& operator=(const HostCallbackHolder&) = delete;

 private:
  HostCallbackHolder() = default;
  std::atomic<HostMessageCallback> callback_{nullptr};
};
