// nax_getPayloadsInfo and the five functions that each add one group of
// children to a payload's element.
#include "commands/payloads_info.h"

#include <string>
#include <vector>

#include "frame/command_replies.h"
#include "commands/db_string_list.h"
#include "commands/dependency_rows.h"
#include "commands/payload_install_state.h"
#include "commands/payload_list.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "databases/payload_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "utils/base64.h"

namespace {

constexpr int kPayloadDataDomain = 0;
// The payload database's dependency type "Upgrades".
constexpr int kUpgradesDependencyType = 1;
constexpr const char* kIconTypes[] = {"ProductIcon", "ProductIcon16", "ProductIcon24"};

Logger* logger() { return Logger::getInstance(); }

// Adds name with the payload's stored text under key when the payload
// database has a row with a value (an empty value too); any other outcome
// adds nothing and is no failure.
void addInstallText(const char* payloadID, const char* key, const char* name, ReplyDocument* reply,
                    XMLElement* payload) {
  char* value = nullptr;
  if (pdbGetPayloadData(NaxApplet::getInstance()->pdbSession, payloadID, kPayloadDataDomain, key,
                        &value) == kVoskOK &&
      value != nullptr) {
    reply->add(name, copyDBText(value), payload);
  }
}

// install_language, install_language_list and payload_status. False only
// when the install state cannot be read: *errorReply is then the reply.
bool _nax_getPayloadStatus(const char* payloadID, ReplyDocument* reply, XMLElement* payload,
                           char** errorReply) {
  int state = 0;
  if (!readPayloadInstallState(payloadID, &state)) {
    *errorReply = fixedReply(kMdbErrorReply);
    return false;
  }
  if (NaxApplet::getInstance()->pdbSession != nullptr) {
    addInstallText(payloadID, "installLanguage", "install_language", reply, payload);
    addInstallText(payloadID, "installedLanguages", "install_language_list", reply, payload);
  }
  reply->addNumber("payload_status", state, payload);
  return true;
}

// A child named resourceType holding the path of a new file, named by a new
// UUID, with the decoded resource; false (nothing added) when there is no
// such resource or it cannot be decoded or written.
bool _nax_getMediaBranding(const char* payloadID, const char* resourceType, ReplyDocument* reply,
                           XMLElement* payload) {
  NaxApplet* applet = NaxApplet::getInstance();
  char* stored = nullptr;
  int result = mdbGetBrandingData(applet->mdbSession, payloadID, resourceType, &stored);
  if (result != kVoskOK || stored == nullptr) {
    logger()->debug(kCommandComponent,
                    "Error In _nax_getMediaBranding for :%s: Vosk error:%d: or NULL data",
                    payloadID, result);
    return false;
  }
  const std::string data = copyDBText(stored);
  std::string path;
  // No name: every icon of every call gets a file of its own.
  if (!utilSaveBase64DataAsFile(data.c_str(), static_cast<unsigned>(data.size() + 1),
                                applet->tempFolder, nullptr, &path)) {
    logger()->debug(kCommandComponent,
                    "In _nax_getMediaBranding for :%s:, some error occured while creating the file",
                    payloadID);
    return false;
  }
  reply->add(resourceType, path, payload);
  return true;
}

// dependencyInfo > payloads with the rows that are neither "upgrade" nor
// "conflict" (children upgradesTo and conflictsWith report those); nothing
// for a payload without rows. False when the rows cannot be read.
bool _nax_getPayloadDependency(const char* payloadID, ReplyDocument* reply, XMLElement* payload) {
  DependencyRecord* rows = nullptr;
  int result = mdbGetDependencyDataEx(NaxApplet::getInstance()->mdbSession, payloadID, &rows);
  if (result == kVoskErrNotFound) {
    logger()->debug(kCommandComponent,
                    "No record found while getting mdbGetDependencyDataEx for payload %s",
                    payloadID);
    return true;
  }
  if (result != kVoskOK) {
    logger()->debug(kCommandComponent, "Error in getting mdbGetDependencyDataEx for payload %s",
                    payloadID);
    return false;
  }
  XMLElement* info = reply->makeElement("dependencyInfo");
  XMLElement* payloads = info != nullptr ? reply->makeElement("payloads") : nullptr;
  if (payloads == nullptr) {
    logger()->debug(kCommandComponent, "Error in generating xml");
    return false;
  }
  for (const DependencyRecord* row = rows; row != nullptr && row->PayloadID != nullptr; ++row) {
    // Exact and case-sensitive; a type without a value matches neither.
    const std::string type = copyDBText(row->type);
    if (row->type != nullptr && (type == "upgrade" || type == "conflict")) continue;
    addDependencyRow(reply, *row, payloads);
  }
  reply->attach(payloads, info);
  reply->attach(info, payload);
  return true;
}

// upgradedPayloadID: the first payload that the payload database records as
// depending on this one with the given type. False when the lookup fails
// (also without a payload-database session); nothing added then.
bool _nax_getDependentsWithConstraint(const char* payloadID, int type, ReplyDocument* reply,
                                      XMLElement* payload) {
  char** dependents = nullptr;
  int result = pdbGetReverseDependencyList(NaxApplet::getInstance()->pdbSession, payloadID, type,
                                           &dependents);
  if (result == kVoskErrNotFound) {
    logger()->debug(kCommandComponent,
                    "Dependecy constraint for payload :%s: withConstraint :%d: Records don't "
                    "exist in the pdb",
                    payloadID, type);
    return true;
  }
  if (result != kVoskOK) {
    logger()->debug(kCommandComponent,
                    "Dependecy constraint for payload :%s: withConstraint :%d: Error Occured in "
                    "PDB",
                    payloadID, type);
    return false;
  }
  // Only the first dependent counts.
  if (dependents != nullptr && dependents[0] != nullptr) {
    reply->add("upgradedPayloadID", copyDBText(dependents[0]), payload);
  }
  return true;
}

// *target = the first of the payload's targets of the dependency type (the
// media's text, "upgrade" or "conflict") whose install state in the payload
// database is 2; false, *target untouched, when there is none or no
// payload-database session.
bool _nax_getInstalledDependencyOfType(const char* payloadID, const char* type,
                                       std::string* target) {
  logger()->trace(kCommandComponent, "Checking Dependency for payload '%s' of '%s' type.",
                  payloadID, type);
  NaxApplet* applet = NaxApplet::getInstance();
  if (applet->pdbSession == nullptr) return false;
  char** list = nullptr;
  int result = mdbGetDependencyPayloadListOfType(applet->mdbSession, payloadID, type, &list);
  if (result != kVoskOK || list == nullptr) {
    logger()->trace(kCommandComponent,
                    "mdbGetDependencyPayloadListOfType returned err '%d' or out list is NULL.",
                    result);
    return false;
  }
  std::vector<std::string> targets;
  copyDBStringList(list, &targets);
  for (const std::string& candidate : targets) {
    int state = 0;
    // A target the payload database does not know, or cannot read, is passed over.
    if (pdbGetInstallState(applet->pdbSession, candidate.c_str(), &state) == kVoskOK &&
        state == 2) {
      *target = candidate;
      return true;
    }
  }
  return false;
}

bool addPayloadInfo(const std::string& entry, const PayloadRecord& record, ReplyDocument* reply,
                    XMLElement* payload, char** errorReply) {
  const std::string payloadID = copyDBText(record.PayloadID);
  if (!_nax_getPayloadStatus(payloadID.c_str(), reply, payload, errorReply)) return false;
  // A payload whose icons, dependencies or dependents cannot be read is
  // listed without them.
  for (const char* icon : kIconTypes) _nax_getMediaBranding(payloadID.c_str(), icon, reply, payload);
  _nax_getPayloadDependency(payloadID.c_str(), reply, payload);
  _nax_getDependentsWithConstraint(payloadID.c_str(), kUpgradesDependencyType, reply, payload);
  std::string target;
  if (_nax_getInstalledDependencyOfType(entry.c_str(), "upgrade", &target)) {
    reply->add("upgradesTo", target, payload);
  }
  target.clear();
  if (_nax_getInstalledDependencyOfType(entry.c_str(), "conflict", &target)) {
    reply->add("conflictsWith", target, payload);
  }
  return true;
}

}  // namespace

char* nax_getPayloadsInfo(MessageObject*) { return productPayloadsReply(addPayloadInfo); }
