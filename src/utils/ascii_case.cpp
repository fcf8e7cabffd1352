/*
 * Compares byte by byte up to the word's NUL, folding only "A" to "Z".
 */
#include "utils/ascii_case.h"

namespace {
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool utilEqualsIgnoringCase(const std::string& text, const char* word) {
  std::string::size_type at = 0;
  for (; word[at] != '\0'; ++at) {
    if (at == text.size() || lowerAscii(text[at]) != lowerAscii(word[at])) return false;
  }
  // "yesterday" against "yes" ends the loop at 3 and fails here.
  return at == text.size();
}
