/*
 * Turns message documents into terminal output in which a payload's progress is redrawn in place
 * on one line. show lets describeMessage pick the form from the document's text, then prints it by
 * kind. progressOpen_ and progressPayload_ remember a progress line left without a line feed;
 * endProgressLine has to finish it before other output, or the two would share a line.
 */
#include "naxhost/terminal_display.h"

#include <algorithm>
#include <charconv>

#include "naxhost/xml_text.h"

namespace naxhost {
namespace {

constexpr int kBarWidth = 20;
// Back to the line's start first, clear to its end after: a shorter line
// leaves nothing of the longer one before it.
constexpr const char* kReturn = "\r";
constexpr const char* kClearToEnd = "\x1b[K";

// from_chars ignores the locale, so the decimal separator is a point everywhere, and ptr == end
// rejects text that goes on after the number, such as 0.5x.
bool parseFraction(const std::string& text, double* out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end;
}

// Rounded down, but not below a figure the engine meant exactly: 0.29 is
// 28.999999999999996 per cent in binary and shows as 29.
int percent(double fraction) {
  return static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0 + 1e-9);
}

std::string percentText(double fraction) {
  std::string digits = std::to_string(percent(fraction));
  // Pads to three digits so that the columns stay put: 8 gets two spaces, 100 gets none.
  return std::string(3 - std::min<std::size_t>(3, digits.size()), ' ') + digits + "%";
}

}  // namespace

std::string progressLine(const std::string& payloadID, double payloadFraction,
                         double totalFraction) {
  // Integer division rounds down: 25 per cent fills 25 * 20 / 100 = 5 cells and 99 fills 19, so
  // the bar is full only at 100.
  int filled = percent(payloadFraction) * kBarWidth / 100;
  return payloadID + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') +
         "] " + percentText(payloadFraction) + "  total " + percentText(totalFraction);
}

MessageLine describeMessage(const std::string& xml) {
  // Starts as kDocument, so a known message that lacks a needed element or has an unreadable
  // fraction is still shown, as its whole document.
  MessageLine line;
  std::string name, text, code;
  if (!elementText(xml, "message", &name)) return line;
  if (name == "naxui_progressUpdate") {
    std::string payload, total;
    double payloadFraction = 0, totalFraction = 0;
    if (elementText(xml, "payloadid", &line.payloadID) &&
        elementText(xml, "payload_progress", &payload) &&
        elementText(xml, "total_progress", &total) && parseFraction(payload, &payloadFraction) &&
        parseFraction(total, &totalFraction)) {
      line.kind = MessageLine::Kind::kProgress;
      line.text = progressLine(line.payloadID, payloadFraction, totalFraction);
    }
  } else if (name == "naxui_diskChangeMessage" && elementText(xml, "disk_message", &text)) {
    line.kind = MessageLine::Kind::kLine;
    line.text = "disk prompt: " + text;
  } else if (name == "naxui_exitMessage" && elementText(xml, "exit_code", &code)) {
    line.kind = MessageLine::Kind::kLine;
    line.text = "exit code: " + code;
    if (elementText(xml, "conflicting_process", &text)) {
      line.text += " (conflicting processes: " + text + ")";
    }
  }
  return line;
}

void printMessageDocument(std::FILE* out, long number, const char* xml) {
  std::fprintf(out, "<~ message %ld:\n%s\n", number, xml != nullptr ? xml : "(null)");
}

void TerminalDisplay::show(long number, const std::string& xml) {
  MessageLine line = describeMessage(xml);
  switch (line.kind) {
    case MessageLine::Kind::kProgress:
      // Only an update of the same payload overwrites the line; for another payload the old line
      // is ended and stays on screen.
      if (progressOpen_ && progressPayload_ == line.payloadID) {
        std::fputs(kReturn, out_);
      } else {
        endProgressLine();
      }
      std::fprintf(out_, "%s%s", line.text.c_str(), kClearToEnd);
      progressOpen_ = true;
      progressPayload_ = line.payloadID;
      break;
    case MessageLine::Kind::kLine:
      endProgressLine();
      std::fprintf(out_, "%s\n", line.text.c_str());
      break;
    case MessageLine::Kind::kDocument:
      endProgressLine();
      printMessageDocument(out_, number, xml.c_str());
      break;
  }
  // A progress line has no line feed, so a line-buffered stream could hold it back without this.
  std::fflush(out_);
}

void TerminalDisplay::endProgressLine() {
  if (!progressOpen_) return;
  std::fputc('\n', out_);
  progressOpen_ = false;
  progressPayload_.clear();
}

}  // namespace naxhost
