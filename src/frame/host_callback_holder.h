// HostCallbackHolder: keeps the host's message callback for the life of the
// process; every asynchronous message goes through it.
//
// Thread: setCallback on the host's thread; the callback is read by the
// listener thread too, so it is held atomically.
#pragma once

#include <atomic>
#include <string>

#include "frame/host_interface.h"

class MessageObject;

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

  // Marks msg as an asynchronous message for the host's user interface
  // (isAsync true, targetType "appletSWF"; the marks stay in the caller's
  // record) and posts it with postToHost. Returns "<undefined/>".
  // Thread: any thread; the callback runs on the calling thread.
  std::string sendAsync(MessageObject& msg);

  // Serialises a copy of msg (MessageObject::toXMLString) and calls the stored
  // callback with the text (deliverToHost); without a callback nothing is
  // serialised or sent. Returns "".
  // Thread: any thread.
  std::string postToHost(MessageObject& msg);

  // The two halves of sendAsync, for a sender that must serialise while it
  // holds a lock and call the host without one (the deployment listener):
  // asyncMessageText marks msg as sendAsync does and returns its text;
  // deliverToHost calls the stored callback with text, synchronously, and
  // does nothing without one. The callback is read once per call, so a
  // replacement by a repeated initializeApplet takes effect from the next
  // message. Thread: any thread.
  static std::string asyncMessageText(MessageObject& msg);
  void deliverToHost(const std::string& text);

  HostCallbackHolder(const HostCallbackHolder&) = delete;
  HostCallbackHolder& operator=(const HostCallbackHolder&) = delete;

 private:
  HostCallbackHolder() = default;
  std::atomic<HostMessageCallback> callback_{nullptr};
};
