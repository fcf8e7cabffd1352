#include "commands/payload_install_state.h"

#include "frame/command_replies.h"
#include "databases/db_result.h"
#include "databases/payload_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"

bool readPayloadInstallState(const std::string& payloadID, int* state) {
  *state = 0;
  NaxApplet* applet = NaxApplet::getInstance();
  // A machine without a payload database, or one that does not know the
  // payload, has it not installed.
  if (applet->pdbSession == nullptr) return true;
  int result = pdbGetInstallState(applet->pdbSession, payloadID.c_str(), state);
  if (result == kVoskErrNotFound) {
    Logger::getInstance()->debug(kCommandComponent,
                                 "kVoskErrNotFound in getting pdbGetInstallState %d", result);
    *state = 0;
    return true;
  }
  if (result != kVoskOK) {
    Logger::getInstance()->warn(kCommandComponent, "Error in getting pdbGetInstallState %d",
                                result);
    return false;
  }
  return true;
}
