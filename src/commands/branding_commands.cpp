// nax_getMediaBranding and nax_getPayloadDependency.
#include "commands/branding_commands.h"

#include <string>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "commands/db_string_list.h"
#include "commands/dependency_rows.h"
#include "frame/reply_document.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "utils/ascii_case.h"
#include "utils/base64.h"
#include "utils/file_names.h"

namespace {

Logger* logger() { return Logger::getInstance(); }

// Logged by both handlers when args.load fails, before any argument is read.
constexpr const char* kArgumentsNotLoadedLine = "Could not create the xml object";

// The decoded resource in the temporary folder; false when the name would
// lead out of it or the text cannot be decoded or written.
bool saveBrandingFile(const std::string& data, const std::string& fileName, std::string* path) {
  // An empty name asks for a new UUID name; any other must be one plain name.
  if (!fileName.empty() && !utilIsPlainName(fileName)) return false;
  // With the terminating NUL, as the stored text is handed over.
  return utilSaveBase64DataAsFile(data.c_str(), static_cast<unsigned>(data.size() + 1),
                                  NaxApplet::getInstance()->tempFolder, fileName.c_str(), path);
}

}  // namespace

// Works in three stages: read the two required arguments, query the media database, then choose
// the form of the reply. The NeedAsFile and FileName arguments are read only after the query has
// succeeded, so a missing record is reported ahead of a bad NeedAsFile.
char* nax_getMediaBranding(MessageObject* msg) {
  NaxApplet* applet = NaxApplet::getInstance();
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->error(kCommandComponent, kArgumentsNotLoadedLine);
    return fixedReply(kGenericErrorReply);
  }
  std::string resourceType;
  if (!args.read("resourceType", &resourceType)) {
    logger()->error(kCommandComponent, "Resource type does not exits");
    return fixedReply(kGenericErrorReply);
  }
  std::string payloadID;
  if (!args.read("payloadid", &payloadID)) {
    logger()->error(kCommandComponent, "payload does not exits in args...");
    return fixedReply(kGenericErrorReply);
  }
  char* stored = nullptr;
  int result = mdbGetBrandingData(applet->mdbSession, payloadID.c_str(), resourceType.c_str(),
                                  &stored);
  // A missing row is an ordinary outcome with its own reply and only a debug line; it has to be
  // tested before the general check below, which would turn it into a database error.
  if (result == kVoskErrNotFound) {
    logger()->debug(kCommandComponent, "No media brading data for %s", payloadID.c_str());
    return fixedReply(kRecordNotFoundReply);
  }
  if (result != kVoskOK) {
    logger()->warn(kCommandComponent, "Error in getting mdbGetBrandingData %d", result);
    return fixedReply(kMdbErrorReply);
  }
  // The text belongs to the database session, so the handler works on its own copy. A null text
  // becomes an empty string here.
  const std::string data = copyDBText(stored);

  std::string needAsFile;
  // An absent NeedAsFile is fine and leaves needAsFile empty, which selects the inline reply. One
  // that is present but cannot be read is an error.
  if (args.has("NeedAsFile") && !args.read("NeedAsFile", &needAsFile)) {
    return fixedReply(kGenericErrorReply);
  }
  // For example, "YES" goes on to write a file, while "true" or an empty value returns the base64
  // text as it is stored.
  if (!utilEqualsIgnoringCase(needAsFile, "yes")) return valueReply("media", data);

  std::string fileName;
  // The result is not checked because FileName is optional: an empty fileName makes
  // saveBrandingFile ask for a new UUID name.
  args.read("FileName", &fileName);
  std::string path;
  if (!saveBrandingFile(data, fileName, &path)) {
    logger()->error(kCommandComponent, "Error in writing branding info to file");
    return fixedReply(kGenericErrorReply);
  }
  return valueReply("media_file", path);
}

char* nax_getPayloadDependency(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->error(kCommandComponent, kArgumentsNotLoadedLine);
    return fixedReply(kGenericErrorReply);
  }
  std::string payloadID;
  if (!args.read("payloadid", &payloadID)) {
    logger()->error(kCommandComponent, "payload does not exits in args...");
    // A missing payloadid gives the invalid-arguments reply here, whereas nax_getMediaBranding
    // answers the same case with the generic error.
    return fixedReply(kInvalidArgumentsReply);
  }
  NaxApplet* applet = NaxApplet::getInstance();
  // On success this points to an array without a separate count; the loop below stops at the first
  // row whose PayloadID is null.
  DependencyRecord* rows = nullptr;
  int result = mdbGetDependencyDataEx(applet->mdbSession, payloadID.c_str(), &rows);
  if (result == kVoskErrNotFound) {
    logger()->debug(kCommandComponent, "No record found while getting mdbGetDependencyDataEx %d",
                    result);
    return fixedReply(kRecordNotFoundReply);
  }
  if (result != kVoskOK) {
    logger()->error(kCommandComponent, "Error in getting mdbGetDependencyDataEx %d", result);
    return fixedReply(kMdbErrorReply);
  }
  ReplyDocument reply;
  XMLElement* payloads = nullptr;
  // The order matters: begin() must succeed before an element is made, and the short circuit keeps
  // makeElement from running after a failed begin().
  if (!reply.begin() || (payloads = reply.makeElement("payloads")) == nullptr) {
    logger()->error(kCommandComponent, "Error in generating xml");
    return fixedReply(kGenericErrorReply);
  }
  // Every row, whatever its type; the queried payload itself is not written.
  for (const DependencyRecord* row = rows; row != nullptr && row->PayloadID != nullptr; ++row) {
    addDependencyRow(&reply, *row, payloads);
  }
  // Attached without a parent argument, unlike the rows, which addDependencyRow hangs under
  // payloads. If the loop met no rows, the reply still carries an empty payloads element.
  reply.attach(payloads);
  std::string text;
  // Also the point where a field that could not be added to a row comes to light, since text()
  // then fails.
  if (!reply.text(&text)) {
    logger()->error(kCommandComponent, "Error in generating xml");
    return fixedReply(kGenericErrorReply);
  }
  return duplicateReplyString(text.c_str());
}
