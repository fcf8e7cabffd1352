// Percent-encoding, as file URIs and D-Bus addresses both write the bytes
// they cannot carry as they are: "%" and two hexadecimal digits.
//
// Thread: any thread; nothing is shared.
#pragma once

#include <string>

namespace platform {

// text with every byte for which keep is false written as "%xx" (lower-case
// hexadecimal digits, which both forms read as well as upper-case ones);
// every other byte stays as it is.
std::string percentEncoded(const std::string& text, bool (*keep)(unsigned char));

// True for the bytes that need no escape anywhere: ASCII letters and digits.
inline bool isAsciiLetterOrDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace platform
