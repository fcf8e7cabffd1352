// The four functions the host calls. Nothing leaves them by exception: a
// failure inside becomes a reply or a log line.
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "frame/host_callback_holder.h"
#include "frame/host_interface.h"
#include "frame/load_data.h"
#include "frame/logger.h"
#include "frame/message_object.h"
#include "frame/nax_applet.h"
#include "frame/reply.h"

namespace {
constexpr const char* kComponent = "NAXNative";
}

extern "C" int initializeApplet(HostMessageCallback callback, const char* loadData) {
  try {
    Logger* logger = Logger::getInstance();
    logger->setVerbosity(4, kComponent);
    HostCallbackHolder::getInstance()->setCallback(callback);
    NaxApplet* applet = NaxApplet::getInstance();
    readLoadData(loadData, applet);
  } catch (...) {
    // Only memory exhaustion can get here; the host still gets its 1.
  }
  return 1;
}

extern "C" char* processMessage(const char* xml) {
  try {
    MessageObject msg(xml != nullptr ? std::string(xml) : std::string());
    return NaxApplet::getInstance()->executeMethod(&msg);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (...) {
    return duplicateReplyString(kGenericErrorReply);
  }
}

extern "C" int freeMemory(char* reply) {
  if (reply == nullptr) return 0;
  std::free(reply);
  return 1;
}

extern "C" int finalizeApplet(void) {
  NaxApplet::freeInstance();
  Logger::freeInstance();
  return 0;
}
