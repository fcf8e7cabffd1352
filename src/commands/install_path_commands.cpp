#include "commands/install_path_commands.h"

#include <string>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "frame/reply_document.h"
#include "databases/db_result.h"
#include "databases/payload_db.h"
#include "databases/qmr_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "utils/folder_chooser.h"
#include "utils/native_strings.h"
#include "utils/special_folder_paths.h"
#include "utils/volumes.h"

namespace {

constexpr int kPayloadDataDomain = 0;
constexpr int kRlmDomain = 1;
constexpr const char* kInstallDirKey = "INSTALLDIR";
constexpr const char* kRlmConfigPathKey = "RLMConfigPath";
constexpr const char* kNoObjection = "0";
constexpr const char kGeneratingXmlLine[] = "Error in generating xml";
constexpr const char kMissingPayloadLine[] = "Error in fetching kXQ_PayloadID ...";

Logger* logger() { return Logger::getInstance(); }

std::string copyOf(const char* text) {
  std::string copy;
  utilGetNativeStringFromArray(text, &copy);
  return copy;
}

// is_system_path and, when asked, volumename of path. A volume that cannot be
// found leaves the flag at "true".
void addVolumeFacts(ReplyDocument* reply, const std::string& path, bool withVolumeName) {
  bool isSystem = true;
  NaxApplet::getInstance()->isSystemPath(path, &isSystem);
  reply->add("is_system_path", isSystem ? "true" : "false");
  if (!withVolumeName) return;
  std::string name;
  if (!utilGetVolumeNameOfPath(path, &name)) {
    logger()->warn(kCommandComponent, "Error in GetVolumeNameOfPath");
  }
  reply->add("volumename", name);
}

// The serialised reply; false after the ERROR line when it cannot be made (a
// text XML cannot carry, for one).
bool replyText(ReplyDocument* reply, std::string* text) {
  if (reply->text(text)) return true;
  logger()->error(kCommandComponent, kGeneratingXmlLine);
  return false;
}

// The reply of a path found: install_path, is_system_path and, when asked,
// volumename.
char* pathReply(const std::string& path, bool withVolumeName) {
  ReplyDocument reply;
  if (!reply.begin()) {
    logger()->error(kCommandComponent, kGeneratingXmlLine);
    return fixedReply(kGenericErrorReply);
  }
  reply.add("install_path", path);
  addVolumeFacts(&reply, path, withVolumeName);
  std::string text;
  if (!replyText(&reply, &text)) return fixedReply(kGenericErrorReply);
  return fixedReply(text.c_str());
}

// Reads payloadid for the three payload commands. False with *failure the
// reply to give (after the command's log line) when the argument document
// does not parse, payloadid is missing, or (refuseEmpty) it is empty.
bool readPayloadID(const MessageObject& msg, bool refuseEmpty, std::string* payloadID,
                   char** failure) {
  CommandArguments args;
  if (!args.load(msg)) {
    logger()->error(kCommandComponent, kArgumentsNotParsedLine);
    *failure = fixedReply(kGenericErrorReply);
    return false;
  }
  if (!args.read("payloadid", payloadID)) {
    logger()->error(kCommandComponent, kMissingPayloadLine);
    *failure = fixedReply(kInvalidArgumentsReply);
    return false;
  }
  if (refuseEmpty && payloadID->empty()) {
    logger()->error(
        kCommandComponent,
        "Error in fetching nax_getInstalledPathOfPayloadFromQMR payload ID is empty...");
    *failure = fixedReply(kInvalidArgumentsReply);
    return false;
  }
  return true;
}

// *value = a copy of the payload database's value of payloadID under key.
// False when the lookup fails (*result its code) or finds a NULL cell (*result
// 0): a missing value is a failed lookup.
bool storedPayloadValue(const std::string& payloadID, const char* key, std::string* value,
                        int* result) {
  char* stored = nullptr;
  *result = pdbGetPayloadData(NaxApplet::getInstance()->pdbSession, payloadID.c_str(),
                              kPayloadDataDomain, key, &stored);
  if (*result != kVoskOK || stored == nullptr) return false;
  *value = copyOf(stored);
  return true;
}

}  // namespace

bool NaxApplet::isSystemPath(const std::string& path, bool* isSystem) {
  // A failed lookup leaves the field empty, so the next test tries again.
  if (systemVolumePath.empty() && !utilGetSystemVolumePath(&systemVolumePath)) return false;
  std::string mountPoint;
  if (!utilGetVolumePathOfPath(path, &mountPoint)) return false;
  *isSystem = mountPoint == systemVolumePath;
  return true;
}

char* nax_getDefaultInstallPath(MessageObject*) {
  NaxApplet* applet = NaxApplet::getInstance();
  std::string path;
  if (applet->currentMode == NaxApplet::kModeInstall) {
    if (!utilGetProgramFilesPath(&path)) return fixedReply(kGenericErrorReply);
    return pathReply(path, false);
  }
  if (applet->pdbSession == nullptr) {
    logger()->fatal(kCommandComponent,
                    "Error in nax_getDefaultInstallPath, pdbSession is NULL(in not install "
                    "scenario), should have been detected in open session.");
    return fixedReply(kGenericErrorReply);
  }
  int result = 0;
  if (!storedPayloadValue(applet->currentProductID, kInstallDirKey, &path, &result)) {
    logger()->debug(kCommandComponent,
                    "Error in pdbGetPayloadData for key-\"INSTALLDIR\" and currentProductID-%s %d",
                    applet->currentProductID.c_str(), result);
    return fixedReply(kGenericErrorReply);
  }
  return pathReply(path, false);
}

char* nax_getRLMConfigPathofPayloadFromPDB(MessageObject* msg) {
  std::string payloadID;
  char* failure = nullptr;
  if (!readPayloadID(*msg, true, &payloadID, &failure)) return failure;
  NaxApplet* applet = NaxApplet::getInstance();
  if (applet->pdbSession == nullptr) {
    logger()->fatal(kCommandComponent, "Error in nax_getRLMConfigPathFromPDB, pdbSession is NULL");
    return fixedReply(kGenericErrorReply);
  }
  std::string path;
  int result = 0;
  if (!storedPayloadValue(payloadID, kRlmConfigPathKey, &path, &result)) {
    // The line names the session's product, not the payload asked for.
    logger()->debug(
        kCommandComponent,
        "Error in pdbGetPayloadData for key-\"RLMConfigPath\" and currentProductID-%s %d",
        applet->currentProductID.c_str(), result);
    return fixedReply(kGenericErrorReply);
  }
  return pathReply(path, true);
}

char* nax_getRLMConfigPathOfPayloadFromQMR(MessageObject* msg) {
  std::string payloadID;
  char* failure = nullptr;
  if (!readPayloadID(*msg, true, &payloadID, &failure)) return failure;

  DBHandle* qmr = nullptr;
  int result = qmrOpenSessionNoCreate(&qmr);
  if (result != kVoskOK || qmr == nullptr) {
    logger()->error(kCommandComponent, "Error qmrOpenSessionNoCreate %d", result);
    // A failed cache check hands the open QMR handle back with its code.
    if (qmr != nullptr) qmrCloseSession(qmr);
    return fixedReply(kGenericErrorReply);
  }
  char* stored = nullptr;
  result = qmrGetDomainData(qmr, kRlmDomain, payloadID.c_str(), kRlmConfigPathKey, &stored);
  if (result != kVoskOK || stored == nullptr) {
    logger()->error(kCommandComponent, "Error Failed to get RLMConfigPath %d or NULL", result);
    qmrCloseSession(qmr);
    return fixedReply(kGenericErrorReply);
  }
  // The value belongs to the session: copied before the close.
  std::string path = copyOf(stored);
  int closed = qmrCloseSession(qmr);
  if (closed != kVoskOK) logger()->error(kCommandComponent, "Error in qmrCloseSession %d", closed);
  return pathReply(path, true);
}

char* nax_getInstalledPathOfPayload(MessageObject* msg) {
  std::string payloadID;
  char* failure = nullptr;
  if (!readPayloadID(*msg, false, &payloadID, &failure)) return failure;
  if (NaxApplet::getInstance()->pdbSession == nullptr) {
    logger()->error(kCommandComponent,
                    "Error in nax_getInstalledPathOfPayload, pdbSession is NULL.");
    return fixedReply(kGenericErrorReply);
  }
  std::string path;
  int result = 0;
  if (!storedPayloadValue(payloadID, kInstallDirKey, &path, &result)) {
    logger()->warn(kCommandComponent,
                   "Install dir is NULL or pdbGetPayloadData error %d for key-INSTALLDIR and "
                   "payload id-%s",
                   result, payloadID.c_str());
    return fixedReply(kGenericErrorReply);
  }
  return pathReply(path, true);
}

char* nax_getInstallPath(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->error(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kGenericErrorReply);
  }
  std::string installPath;
  if (!args.read("installpath", &installPath)) {
    logger()->error(kCommandComponent, "install path does not exits in args...");
    return fixedReply(kInvalidArgumentsReply);
  }
  std::string chosen = installPath;
  std::string code = kNoObjection;
  utilBrowseForFolder(installPath, &chosen, &code);

  ReplyDocument reply;
  if (!reply.begin()) {
    logger()->error(kCommandComponent, kGeneratingXmlLine);
    return fixedReply(kGenericErrorReply);
  }
  reply.add("install_path", chosen);
  reply.add("browseErrorCode", code);
  if (code == kNoObjection) addVolumeFacts(&reply, chosen, true);
  std::string text;
  if (!replyText(&reply, &text)) return fixedReply(kGenericErrorReply);
  logger()->info(kCommandComponent, "nax_getInstallPath retValue %s", text.c_str());
  return fixedReply(text.c_str());
}
