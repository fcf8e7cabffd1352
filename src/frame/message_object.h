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
