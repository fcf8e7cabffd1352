// XML names of the plainest kind, known without asking libxml2 (which checks
// every Unicode class of the name rules): ASCII letters, digits, "_", "-"
// and ".", starting with a letter or "_", no ":". Every such name is an XML
// name; other names are left to the full check. Internal to src/platform/.
#pragma once

#include <string_view>

namespace platform {

inline bool isAsciiNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

inline bool isAsciiNameChar(char c) {
  return isAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

inline bool isAsciiName(std::string_view name) {
  if (name.empty() || !isAsciiNameStart(name[0])) return false;
  for (char c : name) {
    if (!isAsciiNameChar(c)) return false;
  }
  return true;
}

}  // namespace platform
