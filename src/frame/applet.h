// Applet: the generic applet - its name (the log component of dispatch), the
// load-data fields and the command table.
#pragma once

#include <map>
#include <string>

class MessageObject;

// A command handler: takes the message of the call, returns a reply string made
// by duplicateReplyString (null only when its memory cannot be allocated).
using MethodHandler = char* (*)(MessageObject* msg);

class Applet {
 public:
  Applet() = default;
  virtual ~Applet() = default;
  Applet(const Applet&) = delete;
  Applet& operator=(const Applet&) = delete;

  // Inserts name -> handler; a name already present keeps its first handler.
  // True always.
  bool registerMethod(const char* name, MethodHandler handler);

  // Runs the handler registered for msg->message (exact, case-sensitive) inside
  // an autorelease pool and returns its reply unchanged; an unknown name gets
  // "<error>Error method not found.</error>". A handler that throws gets the
  // generic error reply; nothing leaves this function by exception.
  char* executeMethod(MessageObject* msg);

  std::string appletName;
  std::string appletID;
  std::string appletVersion;
  std::string appletDIR;
  std::map<std::string, MethodHandler> methodTable;
};
