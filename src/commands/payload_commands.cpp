// nax_getPayloads and nax_getPayloadData: the product's payloads as the media
// database describes them.
#include <string>
#include <vector>

#include "commands/command_arguments.h"
#include "commands/command_replies.h"
#include "commands/db_string_list.h"
#include "commands/media_commands.h"
#include "commands/reply_document.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "frame/xml_parser.h"
#include "utils/native_strings.h"

namespace {

constexpr int kPayloadDataDomain = 0;
constexpr const char* kPayloadInfoKey = "PayloadInfo";

Logger* logger() { return Logger::getInstance(); }

std::string copyOf(const char* text) {
  std::string copy;
  utilGetNativeStringFromArray(text, &copy);
  return copy;
}

}  // namespace

char* nax_getPayloads(MessageObject*) {
  NaxApplet* applet = NaxApplet::getInstance();
  char** list = nullptr;
  int result = mdbGetProductPayloads(applet->mdbSession, applet->currentProductID.c_str(), &list);
  if (result == kVoskErrNotFound) {
    logger()->fatal(kCommandComponent, "No Payloads found %d", result);
    return fixedReply(kRecordNotFoundReply);
  }
  if (result != kVoskOK) {
    logger()->fatal(kCommandComponent, "Error in getting ProductPayloads %d", result);
    return fixedReply(kMdbErrorReply);
  }
  std::vector<std::string> payloadIDs;
  copyDBStringList(list, &payloadIDs);

  ReplyDocument reply;
  XMLElement* payloads = nullptr;
  if (!reply.begin() || (payloads = reply.makeElement("payloads")) == nullptr) {
    logger()->fatal(kCommandComponent, "Error in generating xml");
    return fixedReply(kGenericErrorReply);
  }
  for (const std::string& payloadID : payloadIDs) {
    PayloadRecord record;
    result = mdbGetPayload(applet->mdbSession, payloadID.c_str(), &record);
    if (result != kVoskOK) {
      // All or nothing: what was built so far goes with the reply document.
      logger()->fatal(kCommandComponent, "Error in getting Payload  for Payload-ID :%s  %d",
                      payloadID.c_str(), result);
      return fixedReply(kMdbErrorReply);
    }
    XMLElement* payload = reply.makeElement("payload");
    if (payload == nullptr) {
      logger()->fatal(kCommandComponent, "Error in generating xml");
      return fixedReply(kGenericErrorReply);
    }
    reply.add("payloadID", copyOf(record.PayloadID), payload);
    reply.add("payload_name", copyOf(record.payload_name), payload);
    reply.add("payload_family", copyOf(record.payload_family), payload);
    reply.add("payload_version", copyOf(record.payload_version), payload);
    reply.add("payload_type", copyOf(record.payload_type), payload);
    reply.attach(payload, payloads);
  }
  reply.attach(payloads);
  std::string text;
  if (!reply.text(&text)) {
    logger()->fatal(kCommandComponent, "Error in generating xml");
    return fixedReply(kGenericErrorReply);
  }
  return duplicateReplyString(text.c_str());
}

char* nax_getPayloadData(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->error(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kGenericErrorReply);
  }
  std::string payloadID;
  if (!args.read("payloadid", &payloadID)) {
    logger()->error(kCommandComponent, "payload does not exits in args...");
    return fixedReply(kGenericErrorReply);
  }
  NaxApplet* applet = NaxApplet::getInstance();
  char* value = nullptr;
  int result = mdbGetPayloadData(applet->mdbSession, payloadID.c_str(), kPayloadDataDomain,
                                 kPayloadInfoKey, &value);
  if (result != kVoskOK) {
    logger()->fatal(kCommandComponent, "Error in getting Payload %d", result);
    return fixedReply(kMdbErrorReply);
  }
  // The stored fragment becomes the content of the result root. A value that
  // is not well-formed inside an element is answered by the parser's own
  // DEBUG line and the generic error.
  XMLParser fragment;
  std::string text;
  if (!fragment.initWithXMLString("<result>" + copyOf(value) + "</result>") ||
      !fragment.getXMLString(&text)) {
    return fixedReply(kGenericErrorReply);
  }
  return duplicateReplyString(text.c_str());
}
