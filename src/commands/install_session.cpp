// The install session's database sessions on the applet object: opening them
// at startApplet, the install status of a product, closing them at endApplet.
#include <cstdint>

#include "frame/command_replies.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "databases/payload_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "utils/native_strings.h"

namespace {

constexpr int kPayloadDataDomain = 0;
constexpr const char* kLegacySessionKey = "LegacySessionID";

Logger* logger() { return Logger::getInstance(); }

// The payload handle as the decimal number the TRACE line shows (0 for none).
std::uintmax_t handleNumber(const DBHandle* handle) {
  // %ju takes a std::uintmax_t, so the pointer is turned into an integer and widened before it
  // enters the variadic call.
  return static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace

// The media session comes first because it settles currentProductID, which the install status
// query on the payload session then needs. Sessions already open are reused. The call may rewrite
// currentMode, and on false a session opened before the failure stays open.
bool NaxApplet::openSessions(const std::string& mediaFolder, const std::string& productID) {
  if (mdbSession == nullptr) {
    // A media session that is already open keeps its media and product: a
    // repeated startApplet works on the first one.
    int result = mediaFolder.empty()
                     ? mdbOpenSessionNoCreate(&mdbSession)
                     : mdbOpenSessionWithMediaDBFolderPath(&mdbSession, mediaFolder.c_str());
    if (result != kVoskOK) {
      mdbSession = nullptr;
      logger()->fatal(kCommandComponent, "Error in mdbOpenSessionWithMediaDBFolderPath %d",
                      result);
      return false;
    }
    if (!productID.empty()) {
      // A product ID from the caller wins. Without one, install mode takes the first entry of the
      // media's list: A for a list of A and B. Other modes pick nothing and pass the check below
      // only with an ID set earlier.
      utilGetNativeStringFromString(productID, &currentProductID);
    } else if (currentMode == kModeInstall) {
      char** products = nullptr;
      result = mdbGetProductIDList(mdbSession, &products);
      if (result != kVoskOK) {
        logger()->fatal(kCommandComponent, "Error in mdbGetProductIDList %d", result);
        return false;
      }
      if (products != nullptr && products[0] != nullptr) {
        utilGetNativeStringFromArray(products[0], &currentProductID);
      }
    }
    if (currentProductID.empty()) {
      logger()->fatal(kCommandComponent, "error END OF mdbOpenSession -- NO currentProductID.");
      return false;
    }
  }

  if (pdbSession == nullptr) {
    int result = pdbOpenSessionNoCreate(&pdbSession);
    // A missing payload database is no failure here: the session stays null, the status query is
    // skipped and currentMode keeps its value.
    if (result == kVoskErrNotFound) {
      pdbSession = nullptr;
      logger()->fatal(kCommandComponent, "pdbOpenSession kVoskErrNotFound ... ");
    } else if (result != kVoskOK) {
      pdbSession = nullptr;
      logger()->fatal(kCommandComponent, "Error in pdbOpenSession %d", result);
      return false;
    }
  }
  logger()->trace(kCommandComponent, "##Current Mode  %d Pdb Session %ju", currentMode,
                  handleNumber(pdbSession));

  if (currentMode != kModeUnInstall && pdbSession != nullptr) {
    // The empty check in the media block runs only when that block opens a session; this one
    // covers a media session that was already open.
    if (currentProductID.empty()) {
      logger()->fatal(kCommandComponent,
                      "Error in trying to get the install status ... currentProductID is empty. "
                      "This case should not come.");
      return false;
    }
    int status = getInstallStatusOfTheMedia(currentProductID);
    logger()->trace(kCommandComponent, "##Install Status is :%d", status);
    if (status == -1) {
      logger()->fatal(kCommandComponent, "Error in getInstallStatusOfTheMedia ..");
      return false;
    }
    // With -1 ruled out, 1 selects reinstall and 0 selects install, so kModeReInstall from an
    // earlier call can fall back to kModeInstall.
    currentMode = status == 1 ? kModeReInstall : kModeInstall;
  }

  if (productID.empty() || currentMode != kModeUnInstall) return true;

  char* legacySession = nullptr;
  int result = pdbGetPayloadData(pdbSession, productID.c_str(), kPayloadDataDomain,
                                 kLegacySessionKey, &legacySession);
  if (result == kVoskErrNotFound) {
    logger()->info(kCommandComponent,
                   "Uninstall legacy session not found. pdbGetPayloadData kVoskErrNotFound ... ");
    // A product without a legacy session is a normal uninstall. The session value is not written
    // here; nax_getLegacyPayloads answers an empty one with an empty list.
    return true;
  }
  if (result != kVoskOK) {
    logger()->fatal(kCommandComponent, "Error in pdbGetPayloadData %d", result);
    return false;
  }
  utilGetNativeStringFromArray(legacySession, &pdbLegacyUnInstallSessionValue);
  if (pdbLegacyUnInstallSessionValue.empty()) {
    logger()->fatal(kCommandComponent,
                    "Error in uninstall mode pdbLegacyUnInstallSessionValue is empty");
    return false;
  }
  return true;
}

// Gives 1 when the query succeeds, 0 when it finds nothing or no session is open, and -1 for any
// other result.
int NaxApplet::getInstallStatusOfTheMedia(const std::string& productID) {
  logger()->trace(kCommandComponent, "ENTERED :getInstallStatusOfTheMedia ");
  if (pdbSession == nullptr) return 0;
  char** actions = nullptr;
  // Only whether rows exist counts; their columns are not read.
  int result = pdbGetUserActions(pdbSession, productID.c_str(), &actions);
  if (result == kVoskOK) return 1;
  if (result == kVoskErrNotFound) return 0;
  return -1;
}

// Each pointer is nulled after its close, so a second call closes nothing and openSessions can
// open anew. currentMode, currentProductID and the legacy session value keep their contents.
bool NaxApplet::closeSessions() {
  if (mdbSession != nullptr) {
    mdbCloseSession(mdbSession);
    mdbSession = nullptr;
  }
  if (pdbSession != nullptr) {
    pdbCloseSession(pdbSession);
    pdbSession = nullptr;
  }
  if (voskSession != nullptr) {
    // The payload close is the Vosk database's own close.
    pdbCloseSession(voskSession);
    voskSession = nullptr;
  }
  return true;
}
