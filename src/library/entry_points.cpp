// The four functions the host calls. Nothing leaves them by exception: a
// failure inside becomes a reply or a log line.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "deploy/listener_thread.h"
#include "deploy/pipes/channel_wake.h"
#include "frame/host_callback_holder.h"
#include "frame/host_interface.h"
#include "frame/load_data.h"
#include "frame/logger.h"
#include "frame/message_object.h"
#include "frame/nax_applet.h"
#include "frame/reply.h"
#include "library/command_table.h"

namespace {
constexpr const char* kComponent = "NAXNative";
// How long finalizeApplet waits for a running deployment listener to end.
constexpr int kListenerStopWaitMs = 2000;
}

extern "C" int initializeApplet(HostMessageCallback callback, const char* loadData) {
  try {
    Logger* logger = Logger::getInstance();
    logger->setVerbosity(4, kComponent);
    HostCallbackHolder::getInstance()->setCallback(callback);
    NaxApplet* applet = appletWithCommands();
    readLoadData(loadData, applet);
  } catch (...) {
    // Only memory exhaustion can get here; the host still gets its 1.
  }
  return 1;
}

extern "C" char* processMessage(const char* xml) {
  try {
    MessageObject msg(xml != nullptr ? std::string(xml) : std::string());
    return appletWithCommands()->executeMethod(&msg);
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
  try {
    // The deployment listener uses the applet and the logger: it is stopped
    // (woken wherever it waits) before they go, and waited for a bounded time.
    if (!stopDEListenThread(std::chrono::milliseconds(kListenerStopWaitMs))) {
      Logger::getInstance()->warn(kComponent,
                                  "Deployment listener did not end within %d ms; it ends on its own",
                                  kListenerStopWaitMs);
    }
  } catch (...) {
    // Only memory exhaustion can get here. A listener may then still be
    // using the applet and the logger, so both are left as they are.
    return 0;
  }
  // No descriptor of ours outlives the library's use (a listener left to end
  // on its own keeps the wake until it has ended).
  naxpipes::releaseChannelWake();
  NaxApplet::freeInstance();
  Logger::freeInstance();
  return 0;
}
