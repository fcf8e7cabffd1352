// Text-level handling of the documents the host stand-in builds and receives.
// The library's documents are its own serialisation (no CDATA, no comments),
// so a search for an element's tags is enough here.
#pragma once

#include <string>
#include <string_view>

namespace naxhost {

// The text with &, < and > written as entity references.
inline std::string escapeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The text of the first <name>...</name> element of document, its entity
// references (&amp; &lt; &gt; &quot; &apos;) resolved; an empty element
// <name/> gives "". False when there is none.
bool elementText(std::string_view document, std::string_view name, std::string* out);

// True when the reply's root element is <error> (after an XML declaration
// and blanks, if any).
bool isErrorReply(std::string_view reply);

}  // namespace naxhost
