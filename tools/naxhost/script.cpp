/*
 * Turns a line-based script into a list of entries, and wraps a plain command in the XML document
 * that is sent for it. parseScript trims each line and picks the entry's kind from how it starts;
 * a document is gathered over further lines until isClosedDocument accepts it. Parsing stops at
 * the first malformed entry, and the entries found before it stay in the caller's vector.
 */
#include "naxhost/script.h"

#include <cstdlib>
#include <sstream>

#include "naxhost/xml_text.h"

namespace naxhost {
namespace {

std::string trim(const std::string& text) {
  std::string::size_type begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  std::string::size_type end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

bool parseNumber(const std::string& text, long* out) {
  // For an empty string strtol stops where *end is already '\0', so without this test a missing
  // number would read as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0) return false;
  *out = value;
  return true;
}

// A document is complete once it holds </command>, or when it is a lone
// self-closing <command .../> element.
bool isClosedDocument(const std::string& document) {
  if (document.find("</command>") != std::string::npos) return true;
  std::string text = trim(document);
  // The first '>' must also be the last character: <command a="1"/> closes itself, while
  // <command><x/> also ends in /> but has an earlier '>' and stays open.
  return text.size() >= 2 && text.compare(text.size() - 2, 2, "/>") == 0 &&
         text.find('>') == text.size() - 1;
}

}  // namespace

bool parseScript(std::istream& in, std::vector<ScriptEntry>* entries, std::string* error) {
  std::string raw;
  int lineNumber = 0;
  while (std::getline(in, raw)) {
    ++lineNumber;
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    ScriptEntry entry;
    entry.line = lineNumber;
    if (line.rfind("<command", 0) == 0) {
      entry.kind = ScriptEntry::Kind::kDocument;
      entry.document = line;
      while (!isClosedDocument(entry.document)) {
        if (!std::getline(in, raw)) {
          *error = "line " + std::to_string(entry.line) + ": command document is not closed";
          return false;
        }
        ++lineNumber;
        // The untrimmed line is added, which keeps indentation; blank lines and lines starting
        // with # inside a document belong to it.
        entry.document += "\n" + raw;
      }
    } else if (line[0] == '@') {
      std::istringstream words(line);
      std::string directive, first, second;
      words >> directive >> first >> second;
      if (directive == "@sleep" && parseNumber(first, &entry.number)) {
        entry.kind = ScriptEntry::Kind::kSleep;
      } else if (directive == "@wait-messages" && parseNumber(first, &entry.number) &&
                 parseNumber(second, &entry.seconds)) {
        entry.kind = ScriptEntry::Kind::kWaitMessages;
      } else {
        *error = "line " + std::to_string(lineNumber) + ": unknown directive: " + line;
        return false;
      }
    } else {
      // With no blank in the line, npos makes substr take the whole line as the name.
      std::string::size_type blank = line.find_first_of(" \t");
      entry.kind = ScriptEntry::Kind::kCommand;
      entry.name = line.substr(0, blank);
      if (blank != std::string::npos) entry.arguments = trim(line.substr(blank));
    }
    entries->push_back(entry);
  }
  return true;
}

// The name is escaped as plain text, but the arguments go in as they are: they are XML already,
// and escaping would turn their tags into text.
std::string buildCommandDocument(const std::string& name, const std::string& arguments) {
  return "<command>"
         "<targetType>applet</targetType>"
         "<targetID>NAXNative</targetID>"
         "<targetVersion>1.0</targetVersion>"
         "<sourceID>naxhost</sourceID>"
         "<sourceVersion>1.0</sourceVersion>"
         "<message>" + escapeXmlText(name) + "</message>"
         "<xmlData>" + arguments + "</xmlData>"
         "<isAsync>false</isAsync>"
         "<enableLog>true</enableLog>"
         "<windowID>naxhost</windowID>"
         "</command>";
}

}  // namespace naxhost
