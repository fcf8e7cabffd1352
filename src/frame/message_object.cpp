#include "frame/message_object.h"

#include "frame/logger.h"
#include "frame/xml_parser.h"

namespace {
constexpr const char* kComponent = "MessageObject";
}

MessageObject::MessageObject(const std::string& xml) {
  if (xml.empty()) return;
  XMLParser parser;
  if (!parser.initWithXMLString(xml)) {
    Logger::getInstance()->info(kComponent, "Unable to initialize MessageObject from XMLString");
    return;
  }
  parser.stringValueForXQuery("//command/message", &message);
  parser.stringValueForXQuery("//command/targetID", &targetID);
  parser.stringValueForXQuery("//command/sourceID", &sourceID);
  parser.stringValueForXQuery("//command/targetType", &targetType);
  parser.stringValueForXQuery("//command/targetVersion", &targetVersion);
  parser.stringValueForXQuery("//command/sourceVersion", &sourceVersion);

  XMLNode* data = parser.getNodeForXQuery("//command/xmlData");
  if (data != nullptr) {
    parser.getNodeFirstChildString(data, &xmlData);
  } else {
    Logger::getInstance()->warn(kComponent,
                                "Unable to fetch xmlData properly from the message string");
  }

  std::string flag;
  if (parser.stringValueForXQuery("//command/isAsync", &flag)) isAsync = flag == "true";
  flag.clear();
  if (parser.stringValueForXQuery("//command/enableLog", &flag)) enableLog = flag != "false";
  parser.stringValueForXQuery("//command/windowID", &windowID);
}
