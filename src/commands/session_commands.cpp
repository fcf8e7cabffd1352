/*
 * Carries out the commands that start, end and query an install session, sharing their state
 * through the single NaxApplet instance. startApplet checks its arguments, opens the sessions and
 * makes the temporary folder; endApplet closes the sessions and deletes that folder. In between,
 * one command can open the payload database and another can close the media database, and a null
 * handle is what marks either as closed. The install-status query leaves the languages out when
 * the payload database is closed.
 */
#include "commands/session_commands.h"

#include <string>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "frame/reply_document.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "databases/payload_db.h"
#include "frame/logger.h"
#include "frame/message_object.h"
#include "frame/nax_applet.h"
#include "utils/ascii_case.h"
#include "utils/files.h"
#include "utils/native_strings.h"
#include "utils/temp_folder.h"

namespace {

constexpr int kPayloadDataDomain = 0;

Logger* logger() { return Logger::getInstance(); }

// Unknown text falls through to Install: "repair" gives kModeInstall, and startApplet then insists
// on media_path just as if "Install" had been sent.
int modeOf(const std::string& text) {
  if (utilEqualsIgnoringCase(text, "UnInstall")) return NaxApplet::kModeUnInstall;
  if (utilEqualsIgnoringCase(text, "Install")) return NaxApplet::kModeInstall;
  if (utilEqualsIgnoringCase(text, "ReInstall")) return NaxApplet::kModeReInstall;
  return NaxApplet::kModeInstall;
}

// The template of asynchronous messages: the command itself, answering back
// to its sender.
MessageObject swappedTemplate(const MessageObject& command) {
  // Starts from a full copy so that the fields not swapped here keep the command's values. A
  // command sent from A to B gives a template from B to A, each ID moving together with its
  // version.
  MessageObject reply = command;
  reply.targetID = command.sourceID;
  reply.targetVersion = command.sourceVersion;
  reply.sourceID = command.targetID;
  reply.sourceVersion = command.targetVersion;
  return reply;
}

// *value = the payload-database text of signature under key, or "" when there
// is none; lookups that fail leave it empty without a word.
void readInstallText(DBHandle* pdb, const std::string& signature, const char* key,
                     std::string* value) {
  // Callers tell "no text" by an empty string, so value has to be empty on entry: a failed lookup
  // does not write to it.
  char* text = nullptr;
  if (pdbGetPayloadData(pdb, signature.c_str(), kPayloadDataDomain, key, &text) == kVoskOK) {
    utilGetNativeStringFromArray(text, value);
  }
}

}  // namespace

char* startApplet(MessageObject* msg) {
  NaxApplet* applet = NaxApplet::getInstance();
  // Whatever the outcome of the call.
  applet->setReplyTemplate(swappedTemplate(*msg));

  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->fatal(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kInvalidArgumentsReply);
  }

  int mode = NaxApplet::kModeInstall;
  if (args.has("mode")) {
    std::string text;
    if (!args.read("mode", &text)) {
      logger()->fatal(kCommandComponent, "Error in fetching mode ...");
      return fixedReply(kInvalidArgumentsReply);
    }
    mode = modeOf(text);
  }
  // Stored before the remaining arguments are checked, so a call turned down below for a missing
  // media_path has already replaced the applet's mode.
  applet->currentMode = mode;

  // Which arguments are required depends on the mode asked for, before the
  // install status may switch it.
  std::string mediaPath;
  // An argument that is present but unreadable fails in every mode; an absent one fails only in
  // the mode that needs it. Install may omit media_signature, UnInstall may omit media_path, and
  // ReInstall may omit both, in which case openSessions gets two empty strings.
  if (args.has("media_path")) {
    if (!args.read("media_path", &mediaPath)) {
      logger()->fatal(kCommandComponent, "Error in fetching Media path ...");
      return fixedReply(kInvalidArgumentsReply);
    }
  } else if (mode == NaxApplet::kModeInstall) {
    return fixedReply(kInvalidArgumentsReply);
  }

  std::string signature;
  if (args.has("media_signature")) {
    if (!args.read("media_signature", &signature)) {
      logger()->fatal(kCommandComponent, "Error in fetching mediaSiganture ...");
      return fixedReply(kInvalidArgumentsReply);
    }
  } else if (mode == NaxApplet::kModeUnInstall) {
    return fixedReply(kInvalidArgumentsReply);
  }

  if (!applet->openSessions(mediaPath, signature)) return fixedReply(kFailedToOpenSessionReply);
  // Set only after the sessions have opened. nax_getSetupManifest later looks for setup.xml below
  // this path.
  utilGetNativeStringFromString(mediaPath, &applet->mediaPath);

  // Copied first because utilCreateTempFolder is handed the member itself to write to; the log
  // line names the folder held before the call.
  std::string previousFolder = applet->tempFolder;
  if (!utilCreateTempFolder(&applet->tempFolder)) {
    logger()->error(kCommandComponent, "Failed to create temporary folder %s ...",
                    previousFolder.c_str());
    return fixedReply(kInitializeErrorReply);
  }
  // The product comes from the applet and not from the argument, which may be absent, as in an
  // Install call without media_signature.
  return valueReply("media_signature", applet->currentProductID);
}

char* endApplet(MessageObject*) {
  NaxApplet* applet = NaxApplet::getInstance();
  applet->closeSessions();
  // tempFolder keeps the path, so a second endApplet finds nothing to delete.
  // utilRemovePath refuses an empty or relative path.
  if (!utilRemovePath(applet->tempFolder)) {
    logger()->warn(kCommandComponent, "Could not delete the temp folder %s.",
                   applet->tempFolder.c_str());
  }
  return fixedReply(kSuccessReply);
}

char* nax_openPDBSession(MessageObject*) {
  NaxApplet* applet = NaxApplet::getInstance();
  // An open session is kept and counts as success, so repeated calls do not overwrite a live
  // handle.
  if (applet->pdbSession == nullptr) {
    int result = pdbOpenSessionNoCreate(&applet->pdbSession);
    if (result != kVoskOK) {
      // Other commands decide by a null test whether the payload database can be used, so a failed
      // open must not leave anything else in the handle.
      applet->pdbSession = nullptr;
      logger()->error(kCommandComponent, "Error in pdbOpenSessionNoCreate %d", result);
      return fixedReply(kGenericErrorReply);
    }
  }
  return fixedReply(applet->pdbSession != nullptr ? kSuccessReply : kGenericErrorReply);
}

char* nax_closeMDBSession(MessageObject*) {
  NaxApplet* applet = NaxApplet::getInstance();
  // Makes a repeated close harmless: the first call sets the handle to null, and the next one
  // answers here without passing it to mdbCloseSession again.
  if (applet->mdbSession == nullptr) return valueReply("success", "Mdb Session is already closed");
  int result = mdbCloseSession(applet->mdbSession);
  // The handle is gone whatever the close answered.
  applet->mdbSession = nullptr;
  logger()->trace(kCommandComponent, "return value from mdbCloseSession :%d", result);
  if (result != kVoskOK) return fixedReply(kGenericErrorReply);
  return valueReply("success", "Closed Mdb Session Sucessfully");
}

char* nax_getInstallStatusOfTheMedia(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->warn(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kGenericErrorReply);
  }
  std::string signature;
  // An empty signature is refused like a missing one, before any lookup is made with it.
  if (!args.read("media_signature", &signature) || signature.empty()) {
    logger()->warn(kCommandComponent, "Could not retrieve media signature from the arguments.");
    return fixedReply(kInvalidArgumentsReply);
  }

  NaxApplet* applet = NaxApplet::getInstance();
  int status = applet->getInstallStatusOfTheMedia(signature);
  // Any status other than 1 or 0, such as -1, becomes "ERROR". That text still travels in a normal
  // install_status element, so a caller has to look at the value and not just for an error reply.
  const char* statusText = status == 1 ? "YES" : status == 0 ? "NO" : "ERROR";
  std::string language;
  std::string languages;
  if (applet->pdbSession != nullptr) {
    readInstallText(applet->pdbSession, signature, "installLanguage", &language);
    readInstallText(applet->pdbSession, signature, "installedLanguages", &languages);
  }

  ReplyDocument reply;
  if (!reply.begin()) {
    logger()->error(kCommandComponent, "Error in generating xml");
    return fixedReply(kGenericErrorReply);
  }
  reply.add("install_status", statusText);
  // An empty text stands for no row, a failed lookup, a closed payload database or a stored empty
  // value alike; in all these cases the element is left out.
  if (!language.empty()) reply.add("install_language", language);
  if (!languages.empty()) reply.add("install_language_list", languages);
  std::string text;
  if (!reply.text(&text)) {
    logger()->error(kCommandComponent, "Error in generating xml");
    return fixedReply(kGenericErrorReply);
  }
  return duplicateReplyString(text.c_str());
}
