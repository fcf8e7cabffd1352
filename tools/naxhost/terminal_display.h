// How the host stand-in shows the library's messages on a terminal, the way a
// user interface would: one line per payload that updates in place (payload
// id, a bar, per cent, total per cent), the disk prompt and the exit code as
// lines of their own; every other message as its document.
//
// Thread: not thread-safe; the caller serialises all output.
#pragma once

#include <cstdio>
#include <string>

namespace naxhost {

// "ID [#####               ]  25%  total  8%": a 20-character bar; fractions
// from 0 to 1, clamped, per cents rounded down.
std::string progressLine(const std::string& payloadID, double payloadFraction,
                         double totalFraction);

// What a message document is shown as: a progress update of one payload, or a
// finished line. kDocument: not one of those, shown as the document itself.
struct MessageLine {
  enum class Kind { kProgress, kLine, kDocument };
  Kind kind = Kind::kDocument;
  std::string payloadID;  // kProgress
  std::string text;       // kProgress and kLine: the line without its line feed
};
MessageLine describeMessage(const std::string& xml);

// A message as its document, the form of piped output and of --raw:
// "<~ message N:\n" DOCUMENT "\n" (a null document shows as "(null)").
void printMessageDocument(std::FILE* out, long number, const char* xml);

class TerminalDisplay {
 public:
  explicit TerminalDisplay(std::FILE* out) : out_(out) {}

  // Shows message number `number` (counted from 1), then flushes.
  void show(long number, const std::string& xml);

  // Ends an open progress line, so that other output starts on a line of its own.
  void endProgressLine();

 private:
  std::FILE* out_;
  bool progressOpen_ = false;
  std::string progressPayload_;
};

}  // namespace naxhost
