// nax_getLegacyPayloads, nax_getLegacyPayloadData, nax_getLegacyPayloadStatus
// and nax_getLegacyProxy.
#include "commands/legacy_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "frame/reply_document.h"
#include "databases/db_result.h"
#include "databases/vosk_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "frame/xml_parser.h"
#include "utils/file_names.h"
#include "utils/files.h"
#include "utils/folders.h"
#include "utils/special_folder_paths.h"

namespace {

constexpr const char* kInstallersFolder = "Installers";
constexpr const char* kSetupManifestName = "/setup.xml";
constexpr const char* kProxySuffix = ".proxy.xml";
constexpr const char* kPayloadIDMissingLine = "payload does not exist in args...";

Logger* logger() { return Logger::getInstance(); }

// The payloads and extentions folders of the current mode.
struct LegacyFolders {
  std::string payloads;
  std::string extentions;
};

// False when no folder may be read: outside UnInstall without a media path
// (the media folders would lie at the root of the file system), and in
// UnInstall for a legacy session value that is not one plain name (it comes
// from the payload database and would lead out of Installers). An empty
// session value keeps its place: the folders directly below Installers.
bool legacyFolders(LegacyFolders* folders) {
  NaxApplet* applet = NaxApplet::getInstance();
  if (applet->currentMode == NaxApplet::kModeUnInstall) {
    const std::string& session = applet->pdbLegacyUnInstallSessionValue;
    std::string orvex;
    if ((!session.empty() && !utilIsPlainName(session)) || !utilGetOrvexCommonPath(&orvex)) {
      return false;
    }
    const std::string root = orvex + "/" + kInstallersFolder + "/" + session;
    folders->payloads = root + "/payloads";
    folders->extentions = root + "/extentions";
    return true;
  }
  if (applet->mediaPath.empty()) return false;
  folders->payloads = applet->mediaPath + "/KT9/payloads";
  folders->extentions = applet->mediaPath + "/KT9/extentions";
  return true;
}

std::string proxyPath(const std::string& folder, const std::string& payloadID) {
  return folder + "/" + payloadID + "/" + payloadID + kProxySuffix;
}

// Appends the folder's sub-folder names, sorted byte by byte; a missing
// folder adds nothing. False when an existing folder cannot be listed.
bool appendSortedSubFolders(const std::string& folder, std::vector<std::string>* names) {
  if (!utilIsDirectory(folder)) return true;
  std::vector<std::string> found;
  if (!utilGetSubFolderList(folder, &found)) return false;
  // std::string orders by char_traits<char>, which compares bytes as unsigned.
  std::sort(found.begin(), found.end());
  names->insert(names->end(), found.begin(), found.end());
  return true;
}

char* replyNotMade() {
  logger()->fatal(kCommandComponent, "Error in generating xml");
  return fixedReply(kGenericErrorReply);
}

// Removes the first element the query selects, if there is one.
void deleteFirst(XMLParser* document, const char* query) {
  if (XMLNode* node = document->getNodeForXQuery(query)) document->deleteNode(node);
}

}  // namespace

char* nax_getLegacyProxy(MessageObject*) {
  logger()->trace(kCommandComponent, "nax_getLegacyProxy");
  LegacyFolders folders;
  const bool known = legacyFolders(&folders);
  const std::string path = folders.payloads + kSetupManifestName;
  if (known) logger()->trace(kCommandComponent, "%s", path.c_str());
  XMLParser manifest;
  std::string text;
  if (!known || !manifest.initWithXMLPath(path) || !manifest.getXMLString(&text)) {
    logger()->fatal(kCommandComponent, "Could not load setup manifest");
    return fixedReply(kGenericErrorReply);
  }
  return duplicateReplyString(text.c_str());
}

char* nax_getLegacyPayloadData(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->fatal(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kInvalidArgumentsReply);
  }
  std::string payloadID;
  if (!args.read("payloadid", &payloadID) || payloadID.empty()) {
    logger()->fatal(kCommandComponent, kPayloadIDMissingLine);
    return fixedReply(kInvalidArgumentsReply);
  }
  // An ID names a folder directly inside the payloads or extentions folder;
  // anything else names no payload.
  LegacyFolders folders;
  if (!utilIsPlainName(payloadID) || !legacyFolders(&folders)) {
    return fixedReply(kInvalidArgumentsReply);
  }
  std::string path = proxyPath(folders.payloads, payloadID);
  if (!utilIsFile(path)) path = proxyPath(folders.extentions, payloadID);
  if (!utilIsFile(path)) return fixedReply(kInvalidArgumentsReply);

  // The parser logs why a file does not load.
  XMLParser description;
  if (!description.initWithXMLPath(path)) return fixedReply(kGenericErrorReply);
  deleteFirst(&description, "//PayloadInfo/EULAFiles");
  deleteFirst(&description, "//PayloadInfo/Streams");
  std::string text;
  if (!description.getXMLString(&text)) return fixedReply(kGenericErrorReply);
  return duplicateReplyString(text.c_str());
}

char* nax_getLegacyPayloads(MessageObject*) {
  logger()->trace(kCommandComponent, "nax_getLegacyPayloads ...");
  NaxApplet* applet = NaxApplet::getInstance();
  if (applet->currentMode == NaxApplet::kModeUnInstall &&
      applet->pdbLegacyUnInstallSessionValue.empty()) {
    logger()->trace(kCommandComponent,
                    "In  uninstall scenario and no legacy session ... means no legacy payloads "
                    "are installed.");
    return valueReply("payloads", "");
  }
  std::vector<std::string> names;
  LegacyFolders folders;
  // Without a folder that may be read, the answer is that of missing folders.
  if (legacyFolders(&folders)) {
    if (!appendSortedSubFolders(folders.payloads, &names)) {
      logger()->fatal(kCommandComponent,
                      "Failed to retrieve utilGetSubFolderList - kLegacyPayloadsPath ...");
      return fixedReply(kGenericErrorReply);
    }
    if (!appendSortedSubFolders(folders.extentions, &names)) {
      logger()->fatal(kCommandComponent,
                      "Failed to retrieve utilGetSubFolderList - kLegacyExtentionsPath ...");
      return fixedReply(kGenericErrorReply);
    }
  }
  ReplyDocument reply;
  XMLElement* payloads = nullptr;
  if (!reply.begin() || (payloads = reply.makeElement("payloads")) == nullptr) {
    return replyNotMade();
  }
  for (const std::string& name : names) {
    XMLElement* payload = reply.makeElement("payload");
    if (payload == nullptr) return replyNotMade();
    reply.add("payloadID", name, payload);
    reply.attach(payload, payloads);
  }
  reply.attach(payloads);
  std::string text;
  // A folder name XML cannot carry fails the whole list.
  if (!reply.text(&text)) return replyNotMade();
  return duplicateReplyString(text.c_str());
}

char* nax_getLegacyPayloadStatus(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->fatal(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kInternalErrorReply);
  }
  std::string payloadID;
  if (!args.read("payloadid", &payloadID)) {
    logger()->fatal(kCommandComponent, kPayloadIDMissingLine);
    return fixedReply(kInvalidArgumentsReply);
  }
  NaxApplet* applet = NaxApplet::getInstance();
  if (applet->voskSession == nullptr) {
    int result = voskOpenSessionNoCreate(&applet->voskSession);
    if (result != kVoskOK) {
      // Left null, so that the next call tries again.
      applet->voskSession = nullptr;
      logger()->fatal(kCommandComponent, "Error in voskOpenSessionNoCreate %d", result);
      return fixedReply(kInternalErrorReply);
    }
  }
  int state = 0;
  int result = voskGetInstallState(applet->voskSession, applet->currentProductID.c_str(),
                                   payloadID.c_str(), &state);
  if (result == kVoskErrNotFound) {
    state = 0;
  } else if (result != kVoskOK) {
    logger()->fatal(kCommandComponent, "Error in voskGetInstallState %d", result);
    return fixedReply(kInternalErrorReply);
  }
  return valueReply("payload_status", std::to_string(state));
}
