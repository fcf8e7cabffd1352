/*
 * Escapes text byte by byte; the caller's keep alone decides what passes, even for '%'.
 */
#include "platform/percent_encoding.h"

namespace platform {

std::string percentEncoded(const std::string& text, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would index kHex negatively.
    const auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      // 0xc3 gives 12, then 3: "%c3".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0f];
    }
  }
  return encoded;
}

}  // namespace platform
