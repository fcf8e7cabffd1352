#include "commands/payload_list.h"

#include <vector>

#include "frame/command_replies.h"
#include "commands/db_string_list.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"

namespace {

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
    if (payload == nullptr) return xmlFailure();
    reply.add("payloadID", copyDBText(record.PayloadID), payload);
    reply.add("payload_name", copyDBText(record.payload_name), payload);
    reply.add("payload_family", copyDBText(record.payload_family), payload);
    reply.add("payload_version", copyDBText(record.payload_version), payload);
    reply.add("payload_type", copyDBText(record.payload_type), payload);
    char* errorReply = nullptr;
    if (addChildren != nullptr && !addChildren(payloadID, record, &reply, payload, &errorReply)) {
      return errorReply;
    }
    reply.attach(payload, payloads);
  }
  reply.attach(payloads);
  std::string text;
  if (!reply.text(&text)) return xmlFailure();
  return duplicateReplyString(text.c_str());
}
