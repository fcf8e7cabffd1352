// nax_getPayloadStatus and nax_getDependentsWithConstraint: what the machine's
// payload database records about a payload.
#include <string>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "commands/media_commands.h"
#include "commands/payload_install_state.h"
#include "databases/db_result.h"
#include "databases/payload_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "utils/native_strings.h"

namespace {
Logger* logger() { return Logger::getInstance(); }
}  // namespace

// Each failure leaves with its own reply before payload_status is built, so the 0 that state
// starts with is not reported for a read that failed. A payloadid that cannot be read gets the
// generic error, while a failed state read gets the media-database error text.
char* nax_getPayloadStatus(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->warn(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kGenericErrorReply);
  }
  std::string payloadID;
  if (!args.read("payloadid", &payloadID)) {
    logger()->warn(kCommandComponent, "payload does not exits in args...");
    return fixedReply(kGenericErrorReply);
  }
  int state = 0;
  if (!readPayloadInstallState(payloadID, &state)) return fixedReply(kMdbErrorReply);
  return valueReply("payload_status", std::to_string(state));
}

// Finds the payloads that depend on payloadid through the dependency type given in constraint,
// which arrives as text and is turned into a number for the lookup. A constraint of "1" asks for
// the Upgrades type, the same lookup that nax_getPayloadsInfo makes for upgradedPayloadID.
char* nax_getDependentsWithConstraint(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->warn(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kGenericErrorReply);
  }
  logger()->trace(kCommandComponent, "Input XML is :%s", msg->xmlData.c_str());
  std::string payloadID;
  if (!args.read("payloadid", &payloadID)) {
    logger()->warn(kCommandComponent, "payload does not exits in args...");
    return fixedReply(kGenericErrorReply);
  }
  std::string constraint;
  if (!args.read("constraint", &constraint)) {
    logger()->warn(kCommandComponent, "constraint for the payload does not exits in args...");
    return fixedReply(kGenericErrorReply);
  }
  NaxApplet* applet = NaxApplet::getInstance();
  char** dependents = nullptr;
  // The session handle is passed on without a test: without an open payload-database session the
  // lookup fails, and the call ends in the generic error reply.
  int result = pdbGetReverseDependencyList(applet->pdbSession, payloadID.c_str(),
                                           CommandArguments::toNumber(constraint), &dependents);
  // Must be tested before the general failure check, because not-found also differs from kVoskOK
  // and would otherwise be answered with the generic error.
  if (result == kVoskErrNotFound) {
    logger()->debug(kCommandComponent, "Records don't exist in the pdb");
    return fixedReply(kRecordNotFoundReply);
  }
  if (result != kVoskOK) {
    logger()->debug(kCommandComponent,
                    "Failed to get reverse dependency constraints from pdb ,error:%d", result);
    return fixedReply(kGenericErrorReply);
  }
  // Only the first dependent is reported; one without a value is the empty ID.
  std::string first;
  // A successful lookup that gives no list leaves first empty, so the caller gets a normal reply
  // with an empty payloadid, not an error.
  if (dependents != nullptr) utilGetNativeStringFromArray(dependents[0], &first);
  return valueReply("payloadid", first);
}
