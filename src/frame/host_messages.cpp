/*
 * Marks, serialises and delivers messages to the host. sendAsync chains all three steps, while
 * asyncMessageText and deliverToHost let a caller separate them.
 */
#include "frame/host_callback_holder.h"
#include "frame/message_object.h"

namespace {

constexpr const char* kUserInterfaceTarget = "appletSWF";

void markAsync(MessageObject& msg) {
  msg.isAsync = true;
  msg.targetType = kUserInterfaceTarget;
}

}  // namespace

std::string HostCallbackHolder::sendAsync(MessageObject& msg) {
  markAsync(msg);
  postToHost(msg);
  return "<undefined/>";
}

std::string HostCallbackHolder::postToHost(MessageObject& msg) {
  if (callback() == nullptr) return std::string();
  deliverToHost(MessageObject::toXMLString(msg));
  return std::string();
}

std::string HostCallbackHolder::asyncMessageText(MessageObject& msg) {
  markAsync(msg);
  return MessageObject::toXMLString(msg);
}

void HostCallbackHolder::deliverToHost(const std::string& text) {
  // Read into a local so that the pointer tested is the one called, even if another thread
  // replaces the callback in between.
  HostMessageCallback send = callback();
  if (send != nullptr) send(text.c_str());
}
