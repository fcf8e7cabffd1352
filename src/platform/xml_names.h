// XML names of the plainest kind, known without asking libxml2 (which checks
// every Unicode class of the name rules): ASCII letters, digits, "_", "-"
// and ".", starting with a letter or "_", no ":". Every such name is an XML
// name; other names are left to the full check. Internal to src/platform/.
#pragma once

#include <string_view>

namespace platform {

// What each byte may be in such a name: 2 also its first character, 1 only a
// later one, 0 neither. Looked up rather than compared, since every element
// made or read goes through here.
struct AsciiNameBytes {
  unsigned char kind[256];
  constexpr AsciiNameBytes() : kind() {
    for (int c = 'A'; c <= 'Z'; ++c) kind[c] = 2;
    for (int c = 'a'; c <= 'z'; ++c) kind[c] = 2;
    kind[static_cast<unsigned char>('_')] = 2;
    for (int c = '0'; c <= '9'; ++c) kind[c] = 1;
    kind[static_cast<unsigned char>('-')] = 1;
    kind[static_cast<unsigned char>('.')] = 1;
  }
};
inline constexpr AsciiNameBytes kAsciiNameBytes{};

inline bool isAsciiNameStart(char c) {
  return kAsciiNameBytes.kind[static_cast<unsigned char>(c)] == 2;
}

inline bool isAsciiNameChar(char c) {
  return kAsciiNameBytes.kind[static_cast<unsigned char>(c)] != 0;
}

inline bool isAsciiName(std::string_view name) {
  if (name.empty() || !isAsciiNameStart(name[0])) return false;
  for (char c : name) {
    if (!isAsciiNameChar(c)) return false;
  }
  return true;
}

}  // namespace platform
