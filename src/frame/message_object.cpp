/*
 * Fills the record from the children of a command element: parse, one query for all ten names,
 * then one read per node. The nodes belong to the local parser, so every text is copied into the
 * record before the constructor returns.
 */
#include "frame/message_object.h"

#include <string>
#include <vector>

#include "frame/logger.h"
#include "frame/xml_parser.h"

namespace {
constexpr const char* kComponent = "MessageObject";
// The element whose children are the message's fields.
constexpr const char* kCommandPath = "//command";
}

MessageObject::MessageObject(const std::string& xml) {
  if (xml.empty()) return;
  XMLParser parser;
  if (!parser.initWithXMLString(xml)) {
    Logger::getInstance()->info(kComponent, "Unable to initialize MessageObject from XMLString");
    return;
  }
  // One query reads every field; the lines logged for missing ones are
  // those, in that order, of one query per field.
  enum Field { kMessage, kTargetID, kSourceID, kTargetType, kTargetVersion, kSourceVersion,
               kXmlData, kIsAsync, kEnableLog, kWindowID };
  // Same order as Field, whose values index both names and nodes: kXmlData is 6 and names[6] is
  // "xmlData". A field added to one list needs the same place in the other.
  const std::vector<std::string> names = {"message",       "targetID",      "sourceID",
                                          "targetType",    "targetVersion", "sourceVersion",
                                          "xmlData",       "isAsync",       "enableLog",
                                          "windowID"};
  const std::vector<XMLNode*> nodes = parser.getChildNodesForXQuery(kCommandPath, names);
  auto read = [&](Field field, std::string* value) {
    return parser.stringValueForQueriedNode(std::string(kCommandPath) + "/" + names[field],
                                            nodes[field], value);
  };
  read(kMessage, &message);
  read(kTargetID, &targetID);
  read(kSourceID, &sourceID);
  read(kTargetType, &targetType);
  read(kTargetVersion, &targetVersion);
  read(kSourceVersion, &sourceVersion);

  XMLNode* data = parser.queriedNode(std::string(kCommandPath) + "/" + names[kXmlData],
                                     nodes[kXmlData]);
  // A missing body is only warned about; the fields after it are still read.
  if (data != nullptr) {
    parser.getNodeFirstChildString(data, &xmlData);
  } else {
    Logger::getInstance()->warn(kComponent,
                                "Unable to fetch xmlData properly from the message string");
  }

  std::string flag;
  // Only the exact text counts, and each flag falls to its default otherwise: "TRUE" leaves
  // isAsync false, "FALSE" leaves enableLog true.
  if (read(kIsAsync, &flag)) isAsync = flag == "true";
  flag.clear();
  if (read(kEnableLog, &flag)) enableLog = flag != "false";
  read(kWindowID, &windowID);
}
