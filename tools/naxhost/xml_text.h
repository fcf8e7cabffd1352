// Escaping of text placed inside the documents the host stand-in builds.
#pragma once

#include <string>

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

}  // namespace naxhost
