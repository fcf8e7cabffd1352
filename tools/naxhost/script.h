// Command scripts of the host stand-in.
//
// One entry per line; blank lines and lines starting with "#" are skipped.
//   NAME [ARGUMENTS]   a command name, optionally followed on the same line by
//                      its argument document (normally <naxargs>...</naxargs>);
//                      the stand-in wraps it in a "command" document.
//   <command>...       a whole command document, sent as it is; it may run over
//                      several lines and ends with the line holding </command>.
//   @sleep MS          waits MS milliseconds (lets asynchronous messages arrive).
//   @wait-messages N S waits until N asynchronous messages have arrived in all,
//                      at most S seconds.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace naxhost {

struct ScriptEntry {
  enum class Kind { kCommand, kDocument, kSleep, kWaitMessages };
  Kind kind = Kind::kCommand;
  std::string name;       // kCommand: the command name
  std::string arguments;  // kCommand: the argument document, may be empty
  std::string document;   // kDocument: the whole text
  long number = 0;        // kSleep: milliseconds; kWaitMessages: count
  long seconds = 0;       // kWaitMessages: time limit
  int line = 0;           // where the entry starts, for messages
};

// Parses a script; false with *error set on a malformed entry.
bool parseScript(std::istream& in, std::vector<ScriptEntry>* entries, std::string* error);

// The "command" document sent for a kCommand entry.
std::string buildCommandDocument(const std::string& name, const std::string& arguments);

}  // namespace naxhost
