// Text as libxml2 writes it between tags: "<", ">" and "&" as entities, a
// carriage return as a character reference (so that reading it back keeps
// it), every other byte as it is. Internal to src/platform/.
#pragma once

#include <string>

namespace platform {

inline void appendEscapedText(const std::string& text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '\r':
        out->append("&#13;");
        break;
      default:
        out->push_back(c);
    }
  }
}

}  // namespace platform
