#include "deploy/listener_bodies.h"

#include <charconv>
#include <system_error>

#include "frame/logger.h"
#include "frame/xml_parser.h"
#include "platform/xml_document.h"
#include "platform/xml_text.h"
#include "utils/native_strings.h"

namespace {
constexpr const char* kComponent = "NAXNative";
}

std::string formatProgressValue(double value) {
  // "%lf" would follow the host's locale (a decimal comma under de_DE);
  // to_chars gives the same digits in the "C" locale's form, rounded alike.
  // The largest double has 309 integral digits.
  char text[400];
  std::to_chars_result made =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (made.ec != std::errc()) return std::string();
  return std::string(text, made.ptr);
}

std::string packetBodyText(const Packet& packet) {
  return platform::toXmlText(std::string(packetText(packet)));
}

bool createProgressBody(const Packet& packet, std::string* body) {
  // Written out as markup directly: the body is read back as a document when
  // the message is serialised, and a document built and serialised here
  // would only be parsed again.
  std::string markup = "<progress>";
  if (!platform::appendElementMarkup("payloadid", packetBodyText(packet), &markup) ||
      !platform::appendElementMarkup(
          "payload_progress", formatProgressValue(packet.m_data.payloadProgress), &markup) ||
      !platform::appendElementMarkup(
          "total_progress", formatProgressValue(packet.m_data.totalProgress), &markup)) {
    return false;
  }
  markup.append("</progress>");
  body->swap(markup);
  return true;
}

bool createCodeMessage(const Packet& packet, std::string* body, const std::string& rootXml,
                       const std::string& codeName, const char* codeValue) {
  std::string code;
  utilGetNativeStringFromArray(codeValue, &code);
  // The exit code is the engine's text too.
  code = platform::toXmlText(code);
  XMLParser document;
  XMLElement* root = nullptr;
  if (!document.initWithXMLString(rootXml) || !document.getRootNode(&root)) return false;
  if (!document.addChildToNode(codeName, code, root)) return false;
  if (packet.m_data.statusCode == exitConflictingProcessesRunning) {
    const std::string text(packetText(packet));
    Logger::getInstance()->trace(kComponent,
                                 "exitConflictingProcessesRunning rcvPacket.m_data.msgBuffer :%s\n",
                                 text.c_str());
    if (!document.addChildToNode("conflicting_process", packetBodyText(packet), root)) {
      return false;
    }
  }
  std::string made;
  if (!document.getXMLString(&made)) return false;
  Logger::getInstance()->info(kComponent, "Message created :%s\n", made.c_str());
  *body = std::move(made);
  return true;
}
