#include "frame/nax_applet.h"

namespace {
// No lock: initializeApplet makes the applet on the host's thread before any
// other thread exists.
NaxApplet* g_instance = nullptr;
}  // namespace

NaxApplet::NaxApplet() { appletName = "NAXNative"; }

NaxApplet::~NaxApplet() = default;

NaxApplet* NaxApplet::getInstance() {
  if (g_instance != nullptr) return g_instance;
  g_instance = new NaxApplet();
  return g_instance;
}

void NaxApplet::freeInstance() {
  NaxApplet* applet = g_instance;
  g_instance = nullptr;
  delete applet;
}

void NaxApplet::setReplyTemplate(const MessageObject& message) {
  std::lock_guard<std::mutex> hold(replyTemplateLock_);
  replyTemplate = message;
}

MessageObject NaxApplet::copyReplyTemplate() const {
  std::lock_guard<std::mutex> hold(replyTemplateLock_);
  return replyTemplate;
}
