/*
 * Dispatches commands: a message's text is the key into the method table, and the handler found
 * there runs with a pool around it. The pool lives in the try block, so it is released before a
 * catch clause builds its error reply.
 */
#include "frame/applet.h"

#include <exception>
#include <new>

#include "frame/command_pool.h"
#include "frame/logger.h"
#include "frame/message_object.h"
#include "frame/reply.h"

namespace {

// Keeps the command's pool for exactly the handler call, also when the
// handler throws.
class CommandPool {
 public:
  CommandPool() : pool_(utilCreateAutoreleasePool()) {}
  ~CommandPool() { utilReleaseAutoreleasePool(pool_); }
  CommandPool(const CommandPool&) = delete;
  CommandPool& operator=(const CommandPool&) = delete;

 private:
  AutoreleasePoolHandle pool_;
};

}  // namespace

bool Applet::registerMethod(const char* name, MethodHandler handler) {
  // emplace ignores a name that is already present. A null name becomes the empty key, because
  // std::string cannot be built from a null pointer.
  methodTable.emplace(name ? name : "", handler);
  return true;
}

char* Applet::executeMethod(MessageObject* msg) {
  Logger* logger = Logger::getInstance();
  const char* component = appletName.c_str();
  auto found = methodTable.find(msg->message);
  if (found == methodTable.end()) {
    logger->fatal(component, "executeMethodWithMessage with %s. NO method found with this name.",
                  msg->message.c_str());
    return duplicateReplyString(kMethodNotFoundReply);
  }
  logger->trace(component, "executeMethod - %s.", msg->message.c_str());
  char* reply = nullptr;
  try {
    CommandPool pool;
    // The reply must not live in the pool, which is released when this block ends, before the
    // pointer is returned.
    reply = found->second(msg);
  } catch (const std::bad_alloc&) {
    // An error reply would need memory too. This clause must precede std::exception, the base
    // class of bad_alloc.
    return nullptr;
  } catch (const std::exception& e) {
    logger->fatal(component, "executeMethod - %s failed: %s", msg->message.c_str(), e.what());
    return duplicateReplyString(kGenericErrorReply);
  } catch (...) {
    logger->fatal(component, "executeMethod - %s failed", msg->message.c_str());
    return duplicateReplyString(kGenericErrorReply);
  }
  logger->trace(component, "end executeMethod - %s.", msg->message.c_str());
  return reply;
}
