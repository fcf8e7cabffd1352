#include "commands/payload_list.h"

#include <array>
#include <string>
#include <vector>

#include "frame/command_replies.h"
#include "commands/db_string_list.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"

namespace {

// The children of a payload element, in the order of the record's fields.
constexpr std::array<const char*, 5> kRecordNames = {
    "payloadID", "payload_name", "payload_family", "payload_version", "payload_type"};

Logger* logger() { return Logger::getInstance(); }

char* xmlFailure() {
  logger()->fatal(kCommandComponent, "Error in generating xml");
  return fixedReply(kGenericErrorReply);
}

}  // namespace

char* productPayloadsReply(PayloadChildrenAdder addChildren) {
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
    return xmlFailure();
  }
  // Every element joins the document as soon as it is made, so that no
  // finished subtree is walked again to be moved into it; a failure drops the
  // whole document all the same.
  reply.attach(payloads);
  PayloadRow row;
  std::string value;
  for (const std::string& payloadID : payloadIDs) {
    result = row.read(applet->mdbSession, payloadID.c_str());
    if (result != kVoskOK) {
      logger()->fatal(kCommandComponent, "Error in getting Payload  for Payload-ID :%s  %d",
                      payloadID.c_str(), result);
      return fixedReply(kMdbErrorReply);
    }
    XMLElement* payload = reply.makeElement("payload");
    if (payload == nullptr) return xmlFailure();
    reply.attach(payload, payloads);
    const PayloadRecord& record = row.record();
    const std::array<const char*, 5> fields = payloadRecordTexts(record);
    for (std::size_t i = 0; i < kRecordNames.size(); ++i) {
      // One text reused for every field: a SQL NULL gives "".
      value.assign(fields[i] != nullptr ? fields[i] : "");
      reply.add(kRecordNames[i], value, payload);
    }
    char* errorReply = nullptr;
    if (addChildren != nullptr && !addChildren(payloadID, record, &reply, payload, &errorReply)) {
      return errorReply;
    }
  }
  std::string text;
  if (!reply.text(&text)) return xmlFailure();
  return duplicateReplyString(text.c_str());
}
