// MessageObject: one message of the host protocol, parsed from and serialised
// to a "command" document. A plain record, copied freely.
#pragma once

#include <string>

class MessageObject {
 public:
  // Every field at its default: strings empty, isAsync false, enableLog true.
  MessageObject() = default;
  // Parsed from a "command" text. An empty text gives the defaults silently;
  // a text that does not parse gives the defaults and an INFO line.
  explicit MessageObject(const std::string& xml);
  MessageObject(const MessageObject&) = default;
  MessageObject& operator=(const MessageObject&) = default;

  // msg as a "command" document for the host: the children message, sourceID,
  // targetID, targetType, targetVersion, sourceVersion, isAsync, enableLog,
  // xmlData, windowID in that order whatever order msg was parsed from, texts
  // escaped, flags as "true"/"false". The body (xmlData) is embedded as the
  // root element of its own document; an empty body, or one that is not
  // well-formed XML, leaves xmlData empty. "<undefined/>" when the template
  // document cannot be loaded (after an INFO line) or the document cannot be
  // serialised.
  // Thread: any thread, while no other thread changes msg.
  static std::string toXMLString(const MessageObject& msg);

  std::string targetType;
  std::string targetID;
  std::string targetVersion;
  std::string sourceID;
  std::string sourceVersion;
  std::string message;
  std::string xmlData;
  bool isAsync = false;
  bool enableLog = true;
  std::string windowID;
};
