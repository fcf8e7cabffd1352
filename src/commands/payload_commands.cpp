// nax_getPayloads and nax_getPayloadData: the product's payloads as the media
// database describes them.
#include <string>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "commands/db_string_list.h"
#include "commands/media_commands.h"
#include "commands/payload_list.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "frame/xml_parser.h"

namespace {

constexpr int kPayloadDataDomain = 0;
constexpr const char* kPayloadInfoKey = "PayloadInfo";

Logger* logger() { return Logger::getInstance(); }

}  // namespace

char* nax_getPayloads(MessageObject*) { return productPayloadsReply(nullptr); }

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
  if (!fragment.initWithXMLString("<result>" + copyDBText(value) + "</result>") ||
      !fragment.getXMLString(&text)) {
    return fixedReply(kGenericErrorReply);
  }
  return duplicateReplyString(text.c_str());
}
